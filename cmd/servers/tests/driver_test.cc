// ykscript's command line, exit codes, log and window notification, with
// the real program against a queue manager of the test's own installation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"

namespace yk::testing {
namespace {

// A window of the test thread that keeps the WM_USER messages it gets.
class NotifiedWindow {
 public:
  NotifiedWindow() {
    os::RegisterWindowClass("ykscriptTestWindow", os::DefaultWindowProcedure);
    handle_ = os::CreateWindow("ykscriptTestWindow", "ykscript test");
  }
  ~NotifiedWindow() { os::DestroyWindow(handle_); }
  std::string Argument() const { return "/W=" + std::to_string(handle_); }
  // The wParam of the next WM_USER, waiting a while for it; nullopt when
  // none comes.
  std::optional<uint32_t> Next(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::optional<uint32_t> got;
    WaitUntil(
        [&] {
          os::WindowMessage message;
          while (os::PeekMessage(&message)) {
            if (message.window == handle_ && message.message == os::WM_USER && message.lParam == 0) {
              got = message.wParam;
              return true;
            }
          }
          return false;
        },
        wait);
    return got;
  }
  os::WindowHandle handle() const { return handle_; }

 private:
  os::WindowHandle handle_ = 0;
};

class DriverTest : public ScriptTest {};

TEST_F(DriverTest, UsageErrorsWriteNoLogAndPostNothing) {
  NotifiedWindow window;
  ASSERT_NE(window.handle(), 0u);
  const std::string file = Script("one.tst", "DEF QL(A)\n");
  const std::vector<std::vector<std::string>> usages = {
      {},
      {file, "/A", window.Argument(), "extra"},
      {"?x", window.Argument()},
  };
  for (const auto& args : usages) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(RunYkscript(args), 1);
  }
  EXPECT_FALSE(window.Next(std::chrono::milliseconds(300)).has_value());
  EXPECT_NE(access(LogPath().c_str(), F_OK), 0) << "no log is written";
}

TEST_F(DriverTest, ExitCodesAndTheirNotification) {
  PlayDefaultObjects();
  NotifiedWindow window;
  ASSERT_NE(window.handle(), 0u);

  EXPECT_EQ(Play("DEF QL(A)\n", {window.Argument()}), 0);
  EXPECT_EQ(window.Next(), std::optional<uint32_t>(0));

  EXPECT_EQ(Play("DEF QL(A) FOO\n", {"/w=" + std::to_string(window.handle())}), 1);
  EXPECT_EQ(window.Next(), std::optional<uint32_t>(1));

  const std::string missing = home() + "/no such file.tst";
  EXPECT_EQ(RunYkscript({missing, window.Argument()}), 255);
  EXPECT_EQ(window.Next(), std::optional<uint32_t>(0xFFFFFFFFu));
  EXPECT_NE(Log().find("\n*** Error - Open of command file '" + missing + "' failed\n"), std::string::npos)
      << Log();
  // A directory opens on Linux, but it is no command file.
  EXPECT_EQ(RunYkscript({home(), window.Argument()}), 255);
  EXPECT_EQ(window.Next(), std::optional<uint32_t>(0xFFFFFFFFu));
  EXPECT_NE(Log().find("\n*** Error - Open of command file '" + home() + "' failed\n"), std::string::npos)
      << Log();

  // A window that is no 32-bit decimal number gets nothing.
  for (const std::string bad : {"/W=", "/W=12x", "/W=4294967296", "/W=-1"}) {
    EXPECT_EQ(Play("* nothing to do\n", {bad}), 0) << bad;
  }
  EXPECT_FALSE(window.Next(std::chrono::milliseconds(300)).has_value());
}

// The log named as the command file is refused before it is read: read, it
// would grow by every line the run echoes into it, without end. The log
// keeps what it held. The file size limit only ends such a run early.
TEST_F(DriverTest, TheLogItselfIsNoCommandFile) {
  PlayDefaultObjects();
  ASSERT_EQ(Play("DEF QL(KEPT)\n"), 0) << Log();
  const std::string link = home() + "/log.tst";
  ASSERT_EQ(symlink(LogPath().c_str(), link.c_str()), 0);
  for (const std::string& file : {LogPath(), link}) {
    SCOPED_TRACE(file);
    Child child = Child::StartProgram(
        "/bin/sh", {"-c", "ulimit -f 4096; exec \"$0\" \"$1\" 2>/dev/null", ProgramDir() + "/ykscript", file});
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 255);
    const std::string log = Log();
    EXPECT_NE(log.find("ZYK3500: DEFINE QLOCAL KEPT was successful.\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("\n*** Error - Open of command file '" + file + "' failed\n"), std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(log.find("Input: "), log.rfind("Input: ")) << "only the first run's line";
  }
}

// A command file that opens but cannot be read (the program's own memory
// image, whose first page is never mapped) ends the run with exit code 1
// and a log that says why.
TEST_F(DriverTest, AnUnreadableCommandFileIsToldInTheLog) {
  EXPECT_EQ(RunYkscript({"/proc/self/mem"}), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("\n... Reading from command file '/proc/self/mem'...\n\n"
                     "\n*** Error - Read of command file failed at line 1\n"
                     "0 YKSC commands read.\n"),
            std::string::npos)
      << log;
}

TEST_F(DriverTest, LogIsRewrittenOrAppended) {
  PlayDefaultObjects();
  ASSERT_EQ(Play("DEF QL(A)\n"), 0);
  const std::string once = Log();
  EXPECT_EQ(once.rfind("\nYKSC - YK command script processor\n", 0), 0u) << once;
  ASSERT_EQ(Play("DEF QL(B)\n", {"/a"}), 0);
  EXPECT_EQ(Log(), once + once.substr(0, once.find("Input:")) + "Input: DEF QL(B)\n" +
                       "ZYK3500: DEFINE QLOCAL B was successful.\n1 YKSC commands read.\n"
                       "0 commands have a syntax error.\n0 commands cannot be processed.\n");
  ASSERT_EQ(Play("DEF QL(C)\n"), 0);
  EXPECT_EQ(Log().find("DEF QL(A)"), std::string::npos) << "rewritten without /A";
  struct stat info {};
  ASSERT_EQ(stat(LogPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DriverTest, LogThatCannotBeOpenedOrWritten) {
  ASSERT_EQ(mkdir(LogPath().c_str(), 0700), 0);
  EXPECT_EQ(Play("DEF QL(A)\n"), 254);
  ASSERT_EQ(rmdir(LogPath().c_str()), 0);

  // No room for a byte of the log: every write of it fails.
  const std::string script = Script("play.tst", "* nothing to do\n");
  Child child = Child::StartProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$1\"", ProgramDir() + "/ykscript", script});
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 1);
}

// A link planted at the log's name is not written through, wherever it
// leads: the run is refused as for a log that cannot be opened, and the
// file the link names keeps what it held.
TEST_F(DriverTest, ALinkAtTheLogsNameIsNotWrittenThrough) {
  const std::string target = home() + "/precious";
  WriteFile(target, "keep\n");
  ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/A"}}) {
    EXPECT_EQ(Play("DEF QL(A)\n", options), 254);
    EXPECT_EQ(ReadFile(target), "keep\n");
  }
}

// A file of every kind of line, its log compared byte for byte with the
// kept one (the command file's path stands as @SCRIPT@ there).
TEST_F(DriverTest, MixedFileLogEqualsTheGoldenLog) {
  PlayDefaultObjects();
  const std::string golden = std::string(YK_SOURCE_DIR) + "/cmd/servers/tests/golden/";
  const std::string script = home() + "/mixed.tst";
  WriteFile(script, ReadFile(golden + "mixed.tst"));
  EXPECT_EQ(RunYkscript({script}), 1);
  std::string log = Log();
  for (size_t at; (at = log.find(script)) != std::string::npos;) log.replace(at, script.size(), "@SCRIPT@");
  EXPECT_EQ(log, ReadFile(golden + "mixed.log"));
}

// The daemon killed under a queue manager that ran: ykscript says that the
// queue manager is not available, on standard error and in the queue
// manager's log, and ends with 253.
TEST_F(DriverTest, AQueueManagerWhoseDaemonWasKilledIsToldNotAvailable) {
  daemon_.Kill(SIGKILL);
  ASSERT_EQ(daemon_.Wait(), 128 + SIGKILL);
  const std::string file = Script("one.tst", "DEF QL(A)\n");
  const std::string errors = home() + "/errors.txt";
  Child child = Child::StartProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>\"$2\"", ProgramDir() + "/ykscript", file, errors});
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 253);
  const std::string said = "ZYK3556: The queue manager is not available. Return code = 2059.";
  EXPECT_EQ(ReadFile(errors), "ykscript: " + said + " No queue manager runs in installation " + home() +
                                 " (ykrun start NAME starts one there).\n");
  const std::string log = Log();
  EXPECT_NE(log.find("Queue Manager name - QM1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(said), std::string::npos) << log;
}

// However a PASSWORD value is written, broken or refused, none of its
// characters reaches the log or what ykscript prints; the lines that may
// hold the rest of a value left open are echoed as the mask, and the
// command after them runs and is echoed as written.
TEST_F(DriverTest, APasswordReachesNeitherTheLogNorTheConsole) {
  PlayDefaultObjects();
  const std::string head = "DEFINE CHANNEL(PW.C) CHLTYPE(SDR) CONNAME(H) XMITQ(T) REPLACE ";
  const std::string masked_rest = "ZYK3516: Primary keyword '************' not valid.";
  const struct {
    const char* what;
    std::string lines;  // the case's lines, each with its line end
    std::string echo;   // what the log echoes of them
    std::vector<std::string> messages;
  } cases[] = {
      {"written well, continued before its value", head + "PASSWORD( +\n 'Zq9Xw7Jk' )\n",
       "Input: " + head + "PASSWORD(************\nInput: ************)\n",
       {"ZYK3500: DEFINE CHANNEL PW.C was successful."}},
      {"a + inside quotes at the line end", head + "PASSWORD('Zq9+\nXw7Jk')\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3541: String '************' ended unexpectedly.", masked_rest}},
      {"a - inside quotes at the line end", head + "PASSWORD('Zq9-\nXw7Jk')\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3541: String '************' ended unexpectedly.", masked_rest}},
      {"quotes left open at the line end", head + "PASSWORD('Zq9\nXw7Jk')\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3541: String '************' ended unexpectedly.", masked_rest}},
      {"a doubled quote inside, then +", head + "PASSWORD('Zq''9+\nXw7Jk')\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3541: String '************' ended unexpectedly.", masked_rest}},
      {"going on over empty, comment and continued lines", head + "PASSWORD('Zq+\n\n* 9X\nw7+\nJk')\n",
       "Input: " + head + "PASSWORD(************\nInput: \nInput: ************\nInput: ************\n"
       "Input: ************\n",
       {"ZYK3541: String '************' ended unexpectedly.", "", "", masked_rest, masked_rest}},
      {"a + outside quotes", head + "PASSWORD(Zq9 +\n Xw7Jk)\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3507: '************' - right parenthesis expected."}},
      {"a - outside quotes", head + "PASSWORD(Zq9 -\nXw7Jk)\n",
       "Input: " + head + "PASSWORD(************\nInput: ************\n",
       {"ZYK3533: Character '************' not valid.", masked_rest}},
      {"refused before the keyword, the value going on",
       "DEFINE CHANNEL(PW.C) CHLTYPE(SDR) FOO PASSWORD(Zq9 +\nXw7Jk)\n",
       "Input: DEFINE CHANNEL(PW.C) CHLTYPE(SDR) FOO PASSWORD************\nInput: ************\n",
       {"ZYK3534: Keyword 'FOO' not valid.", masked_rest}},
      {"refused before the keyword, which is on the next line",
       "DEFINE CHANNEL(PW.C) CHLTYPE(SDR) FOO +\nPASSWORD(Zq9Xw7Jk)\n",
       "Input: DEFINE CHANNEL(PW.C) CHLTYPE(SDR) FOO +\nInput: PASSWORD************\n",
       {"ZYK3534: Keyword 'FOO' not valid.", "ZYK3516: Primary keyword 'PASSWORD' not valid."}},
      {"refused at the verb", "XDEFINE CHANNEL(PW.C) +\n  password(Zq9Xw7Jk)\n",
       "Input: XDEFINE CHANNEL(PW.C) +\nInput:   password************\n",
       {"ZYK3516: Primary keyword 'XDEFINE' not valid.", "ZYK3516: Primary keyword 'PASSWORD' not valid."}},
      {"refused at the keyword, its value on the next line",
       "DEFINE CHANNEL(PW.C) CHLTYPE(RCVR) PASSWORD +\n(Zq9Xw7Jk)\n",
       "Input: DEFINE CHANNEL(PW.C) CHLTYPE(RCVR) PASSWORD************\nInput: ************\n",
       {"ZYK3527: Keyword 'PASSWORD' not valid for this channel type", masked_rest}},
      {"run together with its keyword", head + "PaSsWoRdZq9Xw7Jk)\n", "Input: " + head + "PaSsWoRd************\n",
       {"ZYK3537: Keyword beginning '************' too long."}},
      {"too long", head + "PASSWORD(Zq9Xw7JkZq9Xw7Jk)\n", "Input: " + head + "PASSWORD(************\n",
       {"ZYK3547: String length '************' is not valid."}},
      {"a quote missing before the keyword", "DEFINE CHANNEL(PW.C) CHLTYPE(SDR) CONNAME('H) PASSWORD('Zq9Xw7Jk')\n",
       "Input: DEFINE CHANNEL(PW.C) CHLTYPE(SDR) CONNAME('H) PASSWORD************\n",
       {"ZYK3507: '************' - right parenthesis expected."}},
      {"commented out", "* " + head + "PASSWORD(Zq9Xw7Jk)\n", "Input: * " + head + "PASSWORD************\n", {""}},
      {"after a +, where nothing is read", head + "+ PASSWORD(Zq9Xw7Jk)\n BATCHSZ(5)\n",
       "Input: " + head + "+ PASSWORD************\nInput:  BATCHSZ(5)\n",
       {"ZYK3500: DEFINE CHANNEL PW.C was successful."}},
      {"its value after a +, where nothing is read", head + "PASSWORD +('Zq9Xw7Jk')\n('Zq9Xw7Jk')\n",
       "Input: " + head + "PASSWORD +************\nInput: (************)\n",
       {"ZYK3500: DEFINE CHANNEL PW.C was successful."}},
  };
  // Every pair of neighbouring characters of the password, in capitals.
  const std::string password = "ZQ9XW7JK";
  auto leaks = [&](std::string text) {
    for (size_t at; (at = text.find(home())) != std::string::npos;) text.erase(at, home().size());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    for (size_t i = 0; i + 1 < password.size(); ++i) {
      if (text.find(password.substr(i, 2)) != std::string::npos) return true;
    }
    return false;
  };
  const std::string after = "DEFINE QLOCAL(PW.AFTER) REPLACE\n";
  const std::string output = home() + "/output.txt";
  auto play = [&](const std::string& text) {
    const std::string file = Script("password.tst", text);
    Child child = Child::StartProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", ProgramDir() + "/ykscript",
                                                  file, output});
    return child.Wait(std::chrono::seconds(60));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int code = play(c.lines + after);
    EXPECT_EQ(code, c.messages.back().empty() || c.messages.back().starts_with("ZYK3500") ? 0 : 1);
    const std::string log = Log();
    EXPECT_FALSE(leaks(log)) << log;
    EXPECT_FALSE(leaks(ReadFile(output))) << ReadFile(output);
    // The log: the case's echo and messages, then the command after it.
    std::string messages;
    for (const std::string& message : c.messages) messages += (message.empty() ? " " : message) + "\n";
    std::string echoes;
    std::string said;
    for (size_t at = log.find("...\n\n") + 5; at < log.size();) {
      const size_t end = log.find('\n', at) + 1;
      const std::string line = log.substr(at, end - at);
      (line.starts_with("Input: ") ? echoes : said) += line;
      at = end;
    }
    EXPECT_EQ(echoes, c.echo + "Input: " + after) << log;
    EXPECT_TRUE(said.starts_with(messages + "ZYK3500: DEFINE QLOCAL PW.AFTER was successful.\n")) << log;
  }
  // A value left open at the end of the file.
  EXPECT_EQ(play(after + head + "password('Zq9Xw7Jk"), 1);
  EXPECT_FALSE(leaks(Log())) << Log();
  EXPECT_FALSE(leaks(ReadFile(output))) << ReadFile(output);
  EXPECT_NE(Log().find("Input: " + head + "password(************\n"
                       "ZYK3541: String '************' ended unexpectedly.\n"),
            std::string::npos)
      << Log();
}

class NoDaemonTest : public InstallationTest {};

TEST_F(NoDaemonTest, NoConnectionIs253) {
  NotifiedWindow window;
  const std::string file = home() + "/one.tst";
  WriteFile(file, "DEF QL(A)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunYkscript({file, window.Argument()}), 253);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Return code = 2059. No queue manager runs in installation " + home() + " "), std::string::npos)
      << said;
  EXPECT_EQ(window.Next(), std::optional<uint32_t>(0xFFFFFFFDu));
}

}  // namespace
}  // namespace yk::testing
