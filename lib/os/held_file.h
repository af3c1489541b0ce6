// A file that one process holds for as long as something of its own lasts,
// with a short text saying what it holds, and that any other process of the
// installation can ask about without waiting.
//
// Holding is an exclusive flock on the file, so the kernel lets go when the
// holder ends, however it ends. The text is written once the file is held,
// so an asker that comes between the two may read the text of an earlier
// hold, or part of the new one: a caller that needs the text orders its own
// steps so that such an answer does no harm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/os/descriptor.h"

namespace yk::os {

// How long HoldFile waits for another holder to let go.
inline constexpr int64_t kHoldWaitMilliseconds = 10000;

// Takes the file at `path` (made owner-only when missing; a link is
// refused) and writes `text` (at most 256 bytes) into it. Askers are waited
// for; another holder for at most kHoldWaitMilliseconds, then EBUSY. 0, or
// an errno value with `held` left empty.
int HoldFile(const std::string& path, std::string_view text, UniqueDescriptor* held);

// Lets the file go (it stays, with its text, for the next holder).
void ReleaseFile(UniqueDescriptor* held);

// nullopt when nobody holds the file (or there is no file); otherwise the
// text of the hold, empty when it could not be read. An error other than a
// missing file counts as held with no text: the caller cannot tell, and
// holding is the side to err on.
std::optional<std::string> HeldFileText(const std::string& path);

}  // namespace yk::os
