/*
 * Finds a uid's login name by scanning the passwd text and fits it, or a fallback, into a
 * fixed-size field.
 */
#include "cmd/daemon/peer_user.h"

#include <cstring>
#include <fstream>

namespace yk::daemon {

std::string UserNameOf(uint32_t uid) {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  const std::string wanted = std::to_string(uid);
  while (std::getline(passwd, line)) {
    // name:password:uid:...
    const size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const size_t third = line.find(':', second + 1);
    if (third == std::string::npos) continue;
    // The whole uid field must match: in "root:x:0:0:" the colons at 4, 6 and 8 give one character
    // from 7.
    if (line.compare(second + 1, third - second - 1, wanted) == 0) return line.substr(0, first);
  }
  // Also reached when the file cannot be opened, as the first getline then fails.
  return {};
}

void FillUserId(uint32_t uid, char (&user_id)[12]) {
  std::string name = UserNameOf(uid);
  if (name.empty() || name.size() >= 20) name = "WINDOWS";
  std::memset(user_id, 0, sizeof user_id);
  // A name of 12 to 19 characters fills the field and leaves no terminating NUL.
  std::memcpy(user_id, name.data(), name.size() < sizeof user_id ? name.size() : sizeof user_id);
}

}  // namespace yk::daemon
