// The kernel's name rules for queue and queue-manager names (48 characters,
// blank-padded). Name characters: "A"-"Z", "a"-"z", the digits, ".", "/",
// "_" and "%".
#pragma once

#include <cstdint>

namespace yk::kernel {

// The check of names given to connect and open: one or more name characters
// followed only by blanks.
bool IsValidName(const char* name48);

// The check of definitions: as IsValidName; an all-blank name is valid only
// when `allowBlank` (the queue-manager kind). Result 0 or 4008.
int32_t ValidateYKName(const char* name48, bool allowBlank);

// A generic name: blank-pads `name48` after a NUL in place; a trailing "*"
// (replaced by a blank) makes the name generic. Result 0 or 4008;
// `prefixLength` is 48 for a full name, else the position of the "*".
int32_t ValidateGenericName(char* name48, int* prefixLength);

}  // namespace yk::kernel
