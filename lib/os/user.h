// Users of the system: the name of a user id, for the daemon, which records
// the user of each calling process by the id its connection's peer
// credentials give.
//
// The name comes from the system's user database through getpwuid_r, so
// whatever the system is configured to consult (the password file, a
// directory service) answers; nothing here caches it. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace yk::os {

// The name of a user id. `text` is never empty: it is the login name when
// the user database has an entry for the id (`known` true), and the id in
// decimal otherwise (`known` false): when there is no entry, or the
// database cannot be read.
struct UserName {
  std::string text;
  bool known = false;
};
UserName UserNameOf(uint32_t uid);

// The effective user id of the calling process.
uint32_t EffectiveUserId();

}  // namespace yk::os
