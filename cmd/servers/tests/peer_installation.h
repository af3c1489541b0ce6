// A second installation for tests of channels between two queue managers.
// It lies inside the test's own installation, so every process that runs
// for it ends with the test even when the test fails, and it is set up only
// through the real programs: ykrun creates and starts its queue manager with
// the default objects, ykscript defines and displays its objects, and
// yklistener takes the channels that come in on a port the system chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/yk_testing.h"

namespace yk::testing {

class PeerInstallation {
 public:
  // Makes `<parent_home>/peer`; the test's installation stays the current
  // one of this process.
  explicit PeerInstallation(const std::string& parent_home);
  // Ends every process of the installation and removes it with its shared
  // objects.
  ~PeerInstallation();
  PeerInstallation(const PeerInstallation&) = delete;
  PeerInstallation& operator=(const PeerInstallation&) = delete;

  const std::string& home() const { return home_; }

  // Runs a program of the build in the installation; its exit code, -1 when
  // it did not end within 60 s.
  int Run(const std::string& program, const std::vector<std::string>& args);
  // Creates and starts the queue manager `name` with its default objects
  // (ykrun start); it is the installation's default queue manager. False
  // after a test failure.
  bool StartQueueManager(const std::string& name);
  // Plays the command file `text` with ykscript; its exit code. Log() is
  // the "yksc.log" it wrote.
  int Play(const std::string& text);
  std::string Log() const;
  // Starts yklistener for TCP on a port the system chooses; the port, or 0
  // after a test failure. The listener ends with the installation.
  uint16_t StartListener();
  // The current depth of a local queue as DISPLAY reports it; -1 when the
  // report could not be read.
  int32_t QueueDepth(const std::string& queue);

 private:
  std::string home_;
  std::string qmgr_;
  Child listener_;
};

}  // namespace yk::testing
