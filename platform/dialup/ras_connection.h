// The dial-up library (libykdialup.so): the phone book of the installation
// and the dial-up connection object. On this platform the phone book is the
// owner-only text file "phonebook" in the data directory, one entry name a
// line (at most 256 characters; longer lines are cut); a missing file is an
// empty phone book.
//
// Dialing is not available on this platform: Open reports, from a thread
// of the object, the error kDialUpNotAvailable with a text saying so and
// then the disconnected state. A program that can dial (or a test) gives a
// subclass that overrides the dialing calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yk::dialup {

// The dialer's callback: the connection state (0-23 progress, 0x1000-0x1003
// paused, 0x2000 connected, 0x2001 disconnected) and an error number (0 for
// none). Called from a thread of the dial-up object.
using RasEventProc = void (*)(uint32_t state, uint32_t error);

// The error an Open reports where dialing is not available.
inline constexpr uint32_t kDialUpNotAvailable = 731;
// States of the dial.
inline constexpr uint32_t kRasStateConnected = 0x2000;
inline constexpr uint32_t kRasStateDisconnected = 0x2001;

class RasConnection {
 public:
  RasConnection() = default;
  // Joins the thread of a dial still reporting.
  virtual ~RasConnection();
  RasConnection(const RasConnection&) = delete;
  RasConnection& operator=(const RasConnection&) = delete;

  // Get(1) re-reads the phone book and gives its first entry name; Get(0)
  // the next one; null after the last (and from Get(1) for an empty phone
  // book). The text stays valid until the next Get. One thread at a time.
  const char* Get(int first);

  // Starts dialing `entry` and returns at once; `callback` receives the
  // states from a thread of the object. Here: the error
  // kDialUpNotAvailable, then kRasStateDisconnected. 0 when the dial was
  // started.
  virtual uint32_t Open(const char* entry, RasEventProc callback, uint32_t reserved);
  // Resumes a paused dial (states 0x1000-0x1003). Here: 0, nothing to
  // resume.
  virtual uint32_t Paused(uint32_t state);
  // Start and stop the watch over the dial (the GUI thread calls them).
  virtual uint32_t StartMonitor();
  virtual uint32_t StopMonitor();
  // Hangs up `entry`; waits until the dial's thread has stopped reporting.
  virtual uint32_t Close(const char* entry);

  // The text of the last error, a copy taken under the object's lock.
  std::string LastErrorText() const;

 protected:
  // For dialers: records the text of an error before reporting it.
  void SetLastErrorText(const std::string& text);
  // Joins the thread of the last Open (none: nothing).
  void JoinDialThread();
  // The thread that reports the states of the last Open.
  std::thread dial_thread_;

 private:
  std::vector<std::string> entries_;
  size_t next_ = 0;
  mutable std::mutex lock_;
  std::string last_error_text_;
};

// The entry names of the phone book, in file order.
std::vector<std::string> ReadPhoneBook();

}  // namespace yk::dialup
