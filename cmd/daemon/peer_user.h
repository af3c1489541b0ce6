// The user name of a calling process, from the user id that the RPC
// connection's peer credentials give. The daemon sends the kernel this name
// as the connection's user id instead of the name the client claims.
#pragma once

#include <cstdint>
#include <string>

namespace yk::daemon {

// The login name of `uid` from the system's user database ("/etc/passwd"),
// or an empty string when there is none.
std::string UserNameOf(uint32_t uid);

// The 12-character user-id field of a connection for `uid`: the first 12
// characters of its name, NUL-padded; "WINDOWS" when the name is unknown or
// longer than 19 characters (the rule the application library applies to
// its own user).
void FillUserId(uint32_t uid, char (&user_id)[12]);

}  // namespace yk::daemon
