#include "lib/os/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace yk::os {

uint32_t EffectiveUserId() { return static_cast<uint32_t>(::geteuid()); }

UserName UserNameOf(uint32_t uid) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  // An entry larger than the suggested size (long member lists of a
  // directory service) asks for a larger buffer; a megabyte is far beyond
  // any real entry, so a larger demand counts as unreadable.
  constexpr size_t kLargestBuffer = 1 << 20;
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int error = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE && buffer.size() < kLargestBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == EINTR) continue;
    if (error == 0 && result != nullptr && result->pw_name != nullptr && result->pw_name[0] != '\0')
      return {result->pw_name, true};
    return {std::to_string(uid), false};
  }
}

}  // namespace yk::os
