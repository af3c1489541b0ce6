// Test support for ykscript: a queue manager of the test's own
// installation, ykscript started as the real program against it, and
// inquiries of what the scripts did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"

namespace yk::testing {

// Runs ProgramDir()/ykscript with `args`; its exit code (-1 when it did not
// end within the time-out).
int RunYkscript(const std::vector<std::string>& args);

// `ykrun channels <qmgr>` run as the real program: its exit code (-1 when
// it did not end within the time-out) and what it printed.
struct ChannelsOutput {
  int code = -1;
  std::string out;
};
ChannelsOutput YkrunChannels(const std::string& qmgr);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `text` to `path`; fails the test when it cannot.
void WriteFile(const std::string& path, const std::string& text);

// The calling thread's connection to the running queue manager, given up
// when the object goes.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  YKHCONN handle() const { return hconn_; }

  // lpiSPIInq1 of one attribute of the object of `kind` (kSelectorKind*)
  // and `name`: its reason, and the value.
  int32_t InquireText(uint32_t kind, const std::string& name, int32_t selector, size_t width, std::string* value);
  int32_t InquireInteger(uint32_t kind, const std::string& name, int32_t selector, int32_t* value);
  // Puts one message on a local queue; the reason.
  int32_t Put(const std::string& queue, const std::string& text);

 private:
  YKHCONN hconn_ = 0;
};

// Keeps the channel status table of the queue manager of `hconn` attached
// from this thread while the object lives, as a running administration
// program does (the daemon holds it too while it runs).
class StatusTableHold {
 public:
  explicit StatusTableHold(YKHCONN hconn);
  ~StatusTableHold();
  StatusTableHold(const StatusTableHold&) = delete;
  StatusTableHold& operator=(const StatusTableHold&) = delete;

 private:
  rrxWorkArea work_;
};

// A queue manager QM1 that runs; scripts run against it.
class ScriptTest : public QMgrTest {
 protected:
  void SetUp() override;
  // The queue manager's directory, with its trailing '/'.
  const std::string& directory() const { return directory_; }
  std::string LogPath() const { return directory_ + "yksc.log"; }
  std::string Log() const { return ReadFile(LogPath()); }
  // Writes `text` as a command file in the installation; its path.
  std::string Script(const std::string& name, const std::string& text);
  // Runs the command file `text`; the exit code.
  int Play(const std::string& text, const std::vector<std::string>& options = {});
  // Plays the shipped default objects; fails the test unless all of them
  // were defined.
  void PlayDefaultObjects();

 private:
  std::string directory_;
};

}  // namespace yk::testing
