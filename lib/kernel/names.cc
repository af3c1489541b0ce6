/*
 * Checks 48-character name fields by scanning the leading run of name characters and accepting
 * only blanks after it.
 */
#include "lib/kernel/names.h"

#include "yk/ykqi.h"

namespace yk::kernel {

bool IsValidName(const char* name) {
  if (!YKIsNameCharacter(name[0])) return false;
  int i = 1;
  while (i < 48 && YKIsNameCharacter(name[i])) ++i;
  for (; i < 48; ++i)
    if (name[i] != ' ') return false;
  return true;
}

int32_t ValidateYKName(const char* name, bool allowBlank) {
  if (IsValidName(name)) return 0;
  for (int i = 0; i < 48; ++i)
    if (name[i] != ' ') return YKRCCF_OBJECT_NAME_ERROR;
  return allowBlank ? 0 : YKRCCF_OBJECT_NAME_ERROR;
}

int32_t ValidateGenericName(char* name, int* prefixLength) {
  YKBlankPadAfterNul(name, 48);
  // Also refuses an all-blank name, while a lone "*" passes with prefix length 0.
  if (name[0] == ' ') return YKRCCF_OBJECT_NAME_ERROR;
  int i = 0;
  while (i < 48 && YKIsNameCharacter(name[i])) ++i;
  if (i == 48) {
    *prefixLength = 48;
    return 0;
  }
  if (name[i] == '*') {
    *prefixLength = i;
    name[i] = ' ';
  } else if (name[i] == ' ') {
    *prefixLength = 48;
  } else {
    return YKRCCF_OBJECT_NAME_ERROR;
  }
  // "AB*" passes with prefix length 2; "A*B" fails here, after its "*" was blanked and
  // prefixLength set to 1.
  for (int j = i + 1; j < 48; ++j)
    if (name[j] != ' ') return YKRCCF_OBJECT_NAME_ERROR;
  return 0;
}

}  // namespace yk::kernel
