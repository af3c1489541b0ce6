// The forwarding library, loaded by name as the channel agent loads it: its
// forwarders reach the application library's entries, YKCONNX connects
// nothing, a failed connect leaves its marker handle, and every forwarded
// call is counted.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/library.h"
#include "lib/os/process.h"

namespace yk::testing {
namespace {

using ConnFn = void (*)(const char*, YKHCONN*, int32_t*, int32_t*);
using ConnxFn = void (*)(const char*, int32_t, YKHCONN*, int32_t*, int32_t*);
using OpenFn = void (*)(YKHCONN, YKOD*, int32_t, YKHOBJ*, int32_t*, int32_t*);
using GetFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKGMO*, int32_t, void*, int32_t*, int32_t*, int32_t*);
using PutFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using DiscFn = void (*)(YKHCONN*, int32_t*, int32_t*);
using SyncFn = void (*)(YKHCONN, int32_t*, int32_t*);
using CountFn = uint64_t (*)(int32_t);
using CloseFn = void (*)(YKHCONN, YKHOBJ*, int32_t, int32_t*, int32_t*);
using Put1Fn = void (*)(YKHCONN, YKOD*, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using InqFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, int32_t*, int32_t, char*, int32_t*,
                       int32_t*);
using SetFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, const int32_t*, int32_t, const char*,
                       int32_t*, int32_t*);

class ForwardingTest : public QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    library_ = yk::os::Library::Load("ykmcaapi.dll");
    ASSERT_TRUE(library_) << library_.error_text();
  }
  template <typename Fn>
  Fn Entry(const char* name) {
    auto fn = reinterpret_cast<Fn>(library_.Symbol(name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  yk::os::Library library_;
};

TEST_F(ForwardingTest, ConnectXConnectsNothing) {
  YKHCONN hconn = 4242;
  int32_t cc = -1, rc = -1;
  Entry<ConnxFn>("YKCONNX")("QM1", 0, &hconn, &cc, &rc);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(hconn, 4242);
  Entry<ConnxFn>("zrtYKCONNX")("QM1", 0, &hconn, &cc, &rc);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(hconn, 4242);
}

TEST_F(ForwardingTest, FailedConnectLeavesTheMarkerHandle) {
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  Entry<ConnFn>("YKCONN")("", &hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_Q_MGR_NOT_AVAILABLE);
  EXPECT_EQ(hconn, 0x9999);
}

TEST_F(ForwardingTest, PutAndGetThroughTheForwarders) {
  ASSERT_TRUE(StartQueueManager());
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  // zrtYKCONN of the forwarding library reaches the application library's
  // YKCONN; a second connect on the thread sees that connection.
  Entry<ConnFn>("zrtYKCONN")("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  YKHCONN again = 0;
  Entry<ConnFn>("YKCONN")("", &again, &cc, &rc);
  EXPECT_EQ(rc, YKRC_ALREADY_CONNECTED);
  EXPECT_EQ(again, hconn);
  ASSERT_TRUE(DefineLocalQueue(hconn, "Q1"));

  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  YKHOBJ hobj = 0;
  Entry<OpenFn>("YKOPEN")(hconn, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  Entry<PutFn>("YKPUT")(hconn, hobj, &md, &pmo, 9, "forwarded", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  YKMD got = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  char buffer[32] = {};
  int32_t length = 0;
  Entry<GetFn>("YKGET")(hconn, hobj, &got, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::string(buffer, length), "forwarded");
  EXPECT_EQ(std::memcmp(got.msgId, md.msgId, sizeof md.msgId), 0);

  Entry<DiscFn>("YKDISC")(&hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK);
  EXPECT_EQ(hconn, -1);
}

// Every forwarded call counts, whether or not it reaches a queue manager;
// the counts reach the file YKMCAAPI_CALLS names when the library unloads.
TEST_F(ForwardingTest, CountsForwardedCallsAndWritesThemAtUnload) {
  const auto count = Entry<CountFn>("zrtForwardedCalls");
  constexpr int32_t kConnVerb = 0;
  constexpr int32_t kCmitVerb = 9;
  const uint64_t conns = count(kConnVerb);
  const uint64_t commits = count(kCmitVerb);
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  Entry<ConnFn>("YKCONN")("", &hconn, &cc, &rc);
  for (int i = 0; i < 2; ++i) Entry<SyncFn>("YKCMIT")(hconn, &cc, &rc);
  EXPECT_EQ(count(kConnVerb), conns + 1);
  EXPECT_EQ(count(kCmitVerb), commits + 2);
  EXPECT_EQ(count(-1), 0u);
  EXPECT_EQ(count(11), 0u);

  const std::string prefix = home() + "/calls";
  const std::string path = prefix + "." + std::to_string(yk::os::CurrentPid());
  // A link put in the place of the file that is written first is not
  // written through.
  const std::string victim = home() + "/victim";
  std::ofstream(victim) << "kept";
  std::filesystem::create_symlink(victim, path + ".part");
  ASSERT_EQ(setenv("YKMCAAPI_CALLS", prefix.c_str(), 1), 0);
  library_ = yk::os::Library();
  unsetenv("YKMCAAPI_CALLS");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".part")));
  std::string kept;
  std::getline(std::ifstream(victim), kept);
  EXPECT_EQ(kept, "kept");
  std::map<std::string, uint64_t> written;
  std::ifstream in(path);
  std::string verb;
  uint64_t calls = 0;
  while (in >> verb >> calls) written[verb] = calls;
  EXPECT_EQ(written.size(), 11u);
  EXPECT_EQ(written["YKCONN"], conns + 1);
  EXPECT_EQ(written["YKCMIT"], commits + 2);
}

// Calls every forwarder of the library at argv[1] (an absolute path) in a
// program whose directory holds no application library: each gives 2 and
// 2059 through the caller's codes, twice over (nothing is resolved later),
// and a connect leaves its marker handle. The exit code is the number of
// calls that did otherwise.
YK_CHILD_ROLE(forwarding_without_application_library) {
  yk::os::Library library = yk::os::Library::Load(argv[1]);
  if (!library) return 100;
  auto entry = [&library](const char* name) { return library.Symbol(name); };
  int failures = 0;
  for (int round = 0; round < 2; ++round) {
    YKHCONN hconn = 0;
    YKHOBJ hobj = 5;
    YKOD od = MakeDefaultYKOD();
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    YKGMO gmo = MakeDefaultYKGMO();
    int32_t selector = 1;
    int32_t integer = 0;
    char characters[8] = {};
    char buffer[8] = {};
    int32_t length = 0;
    std::vector<std::pair<const char*, std::function<void(int32_t*, int32_t*)>>> calls = {
        {"YKCONN", [&](int32_t* c, int32_t* r) { reinterpret_cast<ConnFn>(entry("YKCONN"))("QM1", &hconn, c, r); }},
        {"zrtYKCONN",
         [&](int32_t* c, int32_t* r) { reinterpret_cast<ConnFn>(entry("zrtYKCONN"))("QM1", &hconn, c, r); }},
        {"YKDISC", [&](int32_t* c, int32_t* r) { reinterpret_cast<DiscFn>(entry("YKDISC"))(&hconn, c, r); }},
        {"YKOPEN",
         [&](int32_t* c, int32_t* r) { reinterpret_cast<OpenFn>(entry("YKOPEN"))(hconn, &od, 0x10, &hobj, c, r); }},
        {"YKCLOSE", [&](int32_t* c, int32_t* r) { reinterpret_cast<CloseFn>(entry("YKCLOSE"))(hconn, &hobj, 0, c, r); }},
        {"YKGET",
         [&](int32_t* c, int32_t* r) {
           reinterpret_cast<GetFn>(entry("YKGET"))(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, c, r);
         }},
        {"YKPUT",
         [&](int32_t* c, int32_t* r) {
           reinterpret_cast<PutFn>(entry("YKPUT"))(hconn, hobj, &md, &pmo, 1, "x", c, r);
         }},
        {"YKPUT1",
         [&](int32_t* c, int32_t* r) {
           reinterpret_cast<Put1Fn>(entry("YKPUT1"))(hconn, &od, &md, &pmo, 1, "x", c, r);
         }},
        {"YKINQ",
         [&](int32_t* c, int32_t* r) {
           reinterpret_cast<InqFn>(entry("YKINQ"))(hconn, hobj, 1, &selector, 1, &integer, sizeof characters,
                                                   characters, c, r);
         }},
        {"YKSET",
         [&](int32_t* c, int32_t* r) {
           reinterpret_cast<SetFn>(entry("YKSET"))(hconn, hobj, 1, &selector, 1, &integer, 0, characters, c, r);
         }},
        {"YKCMIT", [&](int32_t* c, int32_t* r) { reinterpret_cast<SyncFn>(entry("YKCMIT"))(hconn, c, r); }},
        {"YKBACK", [&](int32_t* c, int32_t* r) { reinterpret_cast<SyncFn>(entry("YKBACK"))(hconn, c, r); }},
    };
    for (const auto& [name, call] : calls) {
      if (entry(name) == nullptr) {
        ++failures;
        continue;
      }
      int32_t cc = -1;
      int32_t rc = -1;
      call(&cc, &rc);
      if (cc != YKCC_FAILED || rc != YKRC_Q_MGR_NOT_AVAILABLE) {
        std::fprintf(stderr, "%s gave (%d,%d)\n", name, cc, rc);
        ++failures;
      }
      if (std::strcmp(name, "YKCONN") == 0 && hconn != 0x9999) {
        std::fprintf(stderr, "YKCONN left handle %d\n", hconn);
        ++failures;
      }
    }
  }
  return failures;
}

// Without the application library beside the program, the forwarders
// resolve nothing and call nothing: every verb fails as a queue manager
// that cannot be reached, and the process goes on.
TEST_F(ForwardingTest, WithoutTheApplicationLibraryEveryVerbFailsAsUnreachable) {
  // The program runs from a folder of its own, a hard link to this test
  // program; the forwarding library is loaded from where it was built.
  const std::string folder = home() + "/bare";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/ykmcaapi_test";
  std::error_code error;
  std::filesystem::create_hard_link(std::filesystem::read_symlink("/proc/self/exe"), program, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_FALSE(std::filesystem::exists(folder + "/libykapi.so"));
  Child child = Child::StartProgram(
      program, {"--yk-child=forwarding_without_application_library", library_.path()},
      {"YK_TEST_PARENT=" + std::to_string(yk::os::CurrentPid())});
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
}

// Loads each library at argv[1..] (absolute paths) and nothing else; the
// exit code tells whether the installation YKHOME names exists afterwards
// (1), or a library did not load (100).
YK_CHILD_ROLE(load_libraries_only) {
  for (int i = 1; i < argc; ++i) {
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == nullptr) return 100;
  }
  const char* home = std::getenv("YKHOME");
  return home != nullptr && std::filesystem::exists(home) ? 1 : 0;
}

// A program that links the forwarding library (a channel program asked for
// its usage, say) makes nothing of an installation by loading it: the
// application library it loads by name is found beside the program, and
// finding that folder does not open the installation.
TEST_F(ForwardingTest, LoadingItMakesNothingOfTheInstallation) {
  const std::string unmade = home() + "/unmade";
  Child child = Child::StartRole("load_libraries_only", {library_.path(), yk::os::Library::PathFor("ykapi")},
                                 {"YKHOME=" + unmade});
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
  EXPECT_FALSE(std::filesystem::exists(unmade));
}

}  // namespace
}  // namespace yk::testing
