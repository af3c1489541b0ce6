// Shared memory sections: named ones that live as long as one process has
// them open, and anonymous ones that travel to another process as a file
// descriptor.
//
// Named sections keep the lifetime a Windows section has: the first opener
// creates the section with zeroed contents and is told so (created()); later
// openers map the same memory; once the last process that has it open closes
// it or dies (SIGKILL included) the contents are gone, and the next opener is
// the creator of a new, zeroed section. Names belong to the installation
// (YKHOME); two installations never share a section.
//
// How: the section is a file in SharedObjectDir(). Every opener holds a
// shared flock on it for as long as it has it open; the kernel drops that
// lock when the process dies. Creation runs under an installation-wide lock
// file: an opener that can take an exclusive flock on the file knows that no
// one else has it open, so it truncates (zeroes) it and runs the caller's
// initialiser before anyone else can map it.
//
// A named section's file that another process of the user cuts short
// while this one maps it does not end this process with SIGBUS: the first
// touch past the cut gives the file its size back (what was cut off reads
// as zeros) and writes a line naming the section and the process to
// standard error; with no room left for the page, the process goes on with
// zeroed memory of its own in the section's place. To tell such a fault
// from others, the first named section a process maps installs a SIGBUS
// handler that passes every other SIGBUS on to the handler there before
// (or to the default action).
//
// All calls are thread-safe. A SharedSection is movable, not copyable, and
// unmaps and closes on destruction. Files are created owner-only (0600).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace yk::os {

class SharedSection {
 public:
  // Runs once, in the creating process, on the zeroed memory, before any
  // other process can open the section (e.g. to initialise a process-shared
  // mutex inside it).
  using Initializer = std::function<void(void* memory, size_t size)>;

  SharedSection() = default;
  SharedSection(SharedSection&& other) noexcept;
  SharedSection& operator=(SharedSection&& other) noexcept;
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;
  ~SharedSection();

  // Creates the section `name` of `size` bytes, or opens it when it exists.
  // `kind` separates name spaces of the platform layer ("section", "mutex",
  // "event"); product code uses the default. Opening an existing section
  // that is smaller than `size` fails with EINVAL; a larger one is mapped to
  // `size` bytes. On failure the object is empty and error() holds an errno
  // value.
  static SharedSection CreateOrOpen(std::string_view name, size_t size,
                                    const Initializer& init = nullptr,
                                    std::string_view kind = "section");

  // Opens an existing section only; ENOENT when nobody has it open.
  static SharedSection OpenExisting(std::string_view name, size_t size,
                                    std::string_view kind = "section");

  // An anonymous section (zeroed) whose descriptor can be handed to another
  // process (fd()); that process maps it with FromDescriptor.
  static SharedSection CreateAnonymous(size_t size);

  // Maps a descriptor received from another process. Takes ownership of
  // `fd` (closes it on failure too). Fails with EINVAL when the memory behind
  // `fd` is smaller than `size` or is not sealed against shrinking (as
  // CreateAnonymous seals it): a sender could otherwise shrink it under the
  // mapping and kill this process with SIGBUS.
  static SharedSection FromDescriptor(int fd, size_t size);

  explicit operator bool() const { return memory_ != nullptr; }
  // errno value of the failed create/open; 0 for a valid section.
  int error() const { return error_; }

  void* data() const { return memory_; }
  size_t size() const { return size_; }
  // True when this call created the section (its contents started zeroed).
  bool created() const { return created_; }
  // The descriptor behind the mapping (close-on-exec); owned by the section.
  // Pass it with a local RPC call or a process start to share the memory.
  int fd() const { return fd_; }

  // Unmaps and closes now; a named section whose last user this was is
  // removed. Safe to call twice.
  void Close();

 private:
  // Creates (init != nullptr; *init may be empty) or only opens.
  static SharedSection OpenNamed(std::string_view name, size_t size, const Initializer* init,
                                 std::string_view kind);
  // Maps an anonymous section's descriptor; takes ownership of `fd`.
  static SharedSection MapDescriptor(int fd, size_t size, bool created);

  void* memory_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  std::string path_;  // empty for anonymous sections
};

}  // namespace yk::os
