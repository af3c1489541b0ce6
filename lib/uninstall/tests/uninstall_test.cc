// The uninstall hook as an uninstaller runs it: a test uninstaller (a child
// role) loads libykuninst.so from a scratch program directory and calls its
// exports, in a scratch installation "home" set with traps: links out of
// its trees to an "outside" folder and to a prefix-sharing sibling "home2".
// Every row snapshots everything outside the trees before and after (type,
// mode, size, content, link target): it must come through identical.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/library.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"

namespace yk::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kSharedLibrariesKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Yarkon for Windows\\2.1";

using Entry = int32_t (*)(uint32_t, uint32_t, uint32_t);

// argv[1] the hook's path, argv[2] "both" (UninstInitialize, then
// UninstUnInitialize) or "second" (UninstUnInitialize alone). Exit 1 when
// UninstInitialize gave -1. The hook is loaded as an uninstaller loads it,
// by the path given (relative or absolute).
YK_CHILD_ROLE(uninstaller) {
  void* hook = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (hook == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
    return 100;
  }
  const auto initialize = reinterpret_cast<Entry>(::dlsym(hook, "UninstInitialize"));
  const auto uninitialize = reinterpret_cast<Entry>(::dlsym(hook, "UninstUnInitialize"));
  if (initialize == nullptr || uninitialize == nullptr) return 101;
  int32_t result = 0;
  if (std::strcmp(argv[2], "both") == 0) result = initialize(1, 2, 3);
  std::printf("UninstInitialize=%d\n", result);
  std::printf("UninstUnInitialize=%d\n", uninitialize(1, 2, 3));
  std::fflush(stdout);
  return result == -1 ? 1 : 0;
}

// Makes the installation's registry, as its first program does, and sets
// the values: each argument "kind|key|name|value", kind S a string, X an
// expandable string, W a 32-bit number, - a deleted value.
YK_CHILD_ROLE(registry) {
  if (!os::RegistryKey::Open(kProductKey)) return 4;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> parts;
    std::stringstream in(argv[i]);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    if (parts.size() == 3) parts.emplace_back();
    if (parts.size() != 4) return 2;
    os::RegistryKey key = os::RegistryKey::Create(parts[1]);
    os::RegStatus status = os::RegStatus::Failed;
    if (parts[0] == "S") status = key.SetString(parts[2], parts[3]);
    if (parts[0] == "X") status = key.SetExpandString(parts[2], parts[3]);
    if (parts[0] == "W") status = key.SetDword(parts[2], static_cast<uint32_t>(std::stoul(parts[3])));
    if (parts[0] == "-") {
      status = key.DeleteValue(parts[2]);
      if (status == os::RegStatus::NotFound) status = os::RegStatus::Ok;
    }
    if (status != os::RegStatus::Ok) return 3;
  }
  return 0;
}

// Each argument "key|name": prints "name=<type number>:<text>" or
// "name=missing".
YK_CHILD_ROLE(show_registry) {
  for (int i = 1; i < argc; ++i) {
    const std::string spec = argv[i];
    const size_t bar = spec.find('|');
    const os::RegistryKey key = os::RegistryKey::Open(spec.substr(0, bar));
    const std::string name = spec.substr(bar + 1);
    const std::optional<os::RegValue> value = key ? key.QueryValue(name) : std::nullopt;
    if (!value) {
      std::printf("%s=missing\n", name.c_str());
      continue;
    }
    std::string text = value->bytes;
    if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    std::printf("%s=%u:%s\n", name.c_str(), static_cast<unsigned>(value->type), text.c_str());
  }
  std::fflush(stdout);
  return 0;
}

// Stand-ins for the administration program and the applet: a window each,
// published in the CommBuffer, that goes (and clears its field) on
// WM_CLOSE; the role ends with 0 once both went. With argv[2] "stale" the
// fields hold handles of no window and the role just holds the buffer.
// argv[1]: a file made once the fields are set.
YK_CHILD_ROLE(standin_programs) {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr) return 2;
  if (argc > 2 && std::strcmp(argv[2], "stale") == 0) {
    buffer->PanelWindow = 0x7777;
    buffer->TrayWindow = 0x7778;
    std::ofstream(argv[1]) << "ready";
    for (;;) os::SleepMilliseconds(1000);
  }
  static int open_windows = 2;
  static CommBuffer* published = buffer;
  os::RegisterWindowClass("stand-in", [](os::WindowHandle window, uint32_t message, uint32_t, int32_t) {
    if (message != os::WM_CLOSE) return 0;
    if (published->PanelWindow == window) published->PanelWindow = 0;
    if (published->TrayWindow == window) published->TrayWindow = 0;
    os::DestroyWindow(window);
    if (--open_windows == 0) os::PostQuitMessage(0);
    return 0;
  });
  buffer->PanelWindow = os::CreateWindow("stand-in", "Yarkon Properties");
  buffer->TrayWindow = os::CreateWindow("stand-in", "Yarkon tray");
  if (buffer->PanelWindow == 0 || buffer->TrayWindow == 0) return 3;
  std::ofstream(argv[1]) << "ready";
  return os::RunMessageLoop();
}

// Prints what the installation's status buffer says of the programs:
// "panel=<1 while CommBuffer.PanelWindow is a live window, else 0>",
// "panel_window=", "panel_pid=", "tray=", "tray_window=", "daemon=<1 while
// the daemon lives>", "daemon_pid=", "listener=<1 while the listener
// program lives>", one a line.
YK_CHILD_ROLE(program_state) {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr) return 2;
  const os::WindowHandle panel = __atomic_load_n(&buffer->PanelWindow, __ATOMIC_ACQUIRE);
  const os::WindowHandle tray = __atomic_load_n(&buffer->TrayWindow, __ATOMIC_ACQUIRE);
  const std::optional<os::WindowOwner> owner = os::GetWindowOwner(panel);
  const uint32_t daemon = __atomic_load_n(&buffer->DaemonPid, __ATOMIC_ACQUIRE);
  const uint32_t listener = __atomic_load_n(&buffer->ListenerPid, __ATOMIC_ACQUIRE);
  auto lives = [](uint32_t pid) { return pid != 0 && os::IsAlive(os::ProcessFromPid(static_cast<int32_t>(pid))); };
  std::printf("panel=%d\npanel_window=%u\npanel_pid=%d\ntray=%d\ntray_window=%u\ndaemon=%d\ndaemon_pid=%u\nlistener=%d\n",
              os::IsWindow(panel) ? 1 : 0, panel, owner ? owner->pid : 0, os::IsWindow(tray) ? 1 : 0, tray,
              lives(daemon) ? 1 : 0, daemon, lives(listener) ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

// "connection <name> <queue manager>": registers the connection (without
// queue manager when the second is empty).
YK_CHILD_ROLE(connection) {
  if (argc < 3) return 2;
  return config::testing::RegisterConnection(argv[1], argv[2]) != 0 ? 0 : 3;
}

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// One entry of a snapshot: what a careless walk could change.
struct Node {
  char type;  // 'f' file, 'd' directory, 'l' link, '?' other
  unsigned mode;
  std::string content;  // a file's bytes, a link's target
  bool operator==(const Node&) const = default;
};

std::map<std::string, Node> Snapshot(const std::string& root) {
  std::map<std::string, Node> nodes;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat st;
    const std::string path = it->path().string();
    if (::lstat(path.c_str(), &st) != 0) continue;
    Node node{'?', static_cast<unsigned>(st.st_mode & 07777), ""};
    if (S_ISREG(st.st_mode)) {
      node.type = 'f';
      std::ostringstream text;
      text << std::ifstream(path, std::ios::binary).rdbuf();
      node.content = text.str();
    } else if (S_ISDIR(st.st_mode)) {
      node.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      node.type = 'l';
      node.content = fs::read_symlink(path).string();
    }
    nodes[path.substr(root.size())] = node;
  }
  return nodes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number of running processes started as `program` (their first
// argument, or their second: a script's interpreter comes first).
int Running(const std::string& program) {
  int running = 0;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> argv = CommandLine(std::stoi(name));
    const std::string stat = yk::testing::ReadProcFile(std::stoi(name), "stat").value_or("");
    const std::string line = stat.substr(0, stat.find('\n'));
    const size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') continue;
    if ((!argv.empty() && argv[0] == program) || (argv.size() > 1 && argv[1] == program)) ++running;
  }
  return running;
}

// The final message UninstUnInitialize shows, as the test box prints it.
constexpr char kRemoved[] = "Yarkon uninstall: Yarkon for Linux has been removed: its programs were closed";
constexpr char kRemovedButStayed[] =
    "Yarkon uninstall: Yarkon for Linux has been removed, but not all of its queue managers and their data: ";
constexpr char kNotRemovedStillRuns[] =
    "Yarkon uninstall: Yarkon for Linux was not removed completely: a queue manager still runs";
constexpr char kNotRemovedBaseDir[] =
    "Yarkon uninstall: Yarkon for Linux was not removed completely: its recorded program directory (BaseDir)";

class UninstallTest : public InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    scratch_ = home() + "/scratch";
    ykhome_ = scratch_ + "/home";
    sibling_ = scratch_ + "/home2";
    outside_ = scratch_ + "/outside";
    bin_ = scratch_ + "/bin";
    for (const std::string& dir : {ykhome_, sibling_ + "/QMGRS/QM1", sibling_ + "/data", outside_ + "/dir", bin_}) {
      fs::create_directories(dir);
    }
    fs::permissions(ykhome_, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(outside_ + "/file.txt") << "outside";
    std::ofstream(outside_ + "/dir/inner.txt") << "inner";
    std::ofstream(sibling_ + "/QMGRS/QM1/keep.txt") << "sibling store";
    std::ofstream(sibling_ + "/data/keep.txt") << "sibling data";
    // The program directory: the hook and its language library copied, the
    // libraries they need linked, and stand-ins for the programs it starts.
    for (const char* library : {"libykuninst.so", "libzykiuew.so"}) {
      fs::copy_file(ProgramDir() + "/" + library, bin_ + "/" + library);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(ProgramDir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("lib", 0) == 0 && name.ends_with(".so") && !fs::exists(bin_ + "/" + name)) {
        fs::create_symlink(entry.path(), bin_ + "/" + name);
      }
    }
    for (const char* program : {"settings", "ykpanel", "yktray"}) {
      const std::string path = bin_ + "/" + program;
      std::ofstream(path) << "#!/bin/sh\necho \"" << program << " $*\" >> \"" << scratch_ << "/programs.log\"\n";
      fs::permissions(path, fs::perms::owner_all);
    }
  }

  void TearDown() override {
    InstallationTest::TearDown();
    fs::remove_all(os::SharedObjectDirOf(ykhome_));
  }

  // The traps and the trees around them.
  void SetTraps() {
    fs::create_directories(ykhome_ + "/QMGRS/QM1");
    fs::create_directories(ykhome_ + "/data/sub");
    fs::create_directories(ykhome_ + "/data/.keep");
    std::ofstream(ykhome_ + "/QMGRS/QM1/ykpers.yki") << "store";
    std::ofstream(ykhome_ + "/data/qm.ini") << "ini";
    std::ofstream(ykhome_ + "/data/.keep/kept.txt") << "kept";
    Link(outside_, ykhome_ + "/QMGRS/QM1/dlink");
    Link(outside_ + "/file.txt", ykhome_ + "/QMGRS/QM1/flink");
    Link(sibling_, ykhome_ + "/data/sub/h2");
  }
  static void Link(const std::string& target, const std::string& at) {
    if (!fs::is_symlink(fs::symlink_status(at))) fs::create_symlink(target, at);
  }

  // Everything the hook must leave alone.
  std::vector<std::map<std::string, Node>> Untouchable() const {
    return {Snapshot(outside_), Snapshot(sibling_), Snapshot(bin_)};
  }

  // Runs what `start` starts with its output captured.
  static Output Capture(const std::function<Child()>& start) {
    Output output;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    output.code = start().Wait(std::chrono::seconds(200));
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
  }
  std::vector<std::string> UninstallerEnvironment() const {
    return {"YKHOME=" + ykhome_, "QT_QPA_PLATFORM=offscreen"};
  }
  Output Uninstall(const std::string& mode = "both") { return Uninstall(mode, UninstallerEnvironment()); }
  Output Uninstall(const std::string& mode, const std::vector<std::string>& environment) {
    return Capture([&] { return Child::StartRole("uninstaller", {bin_ + "/libykuninst.so", mode}, environment); });
  }
  // The uninstaller in a mount namespace of its own in which `source` is
  // bind-mounted on `target`; nullopt, with `*why`, where none can be made.
  std::optional<Output> UninstallWithBindMount(const std::string& source, const std::string& target, std::string* why) {
    Output output = Capture([&] {
      return Child::StartRoleWithBindMount(source, target, why, "uninstaller", {bin_ + "/libykuninst.so", "both"},
                                           UninstallerEnvironment());
    });
    if (output.code == -1 && !why->empty()) return std::nullopt;
    return output;
  }
  void SetRegistry(const std::vector<std::string>& values) {
    ASSERT_EQ(Child::StartRole("registry", values, {"YKHOME=" + ykhome_}).Wait(std::chrono::seconds(60)), 0);
  }
  std::string ShowRegistry(const std::vector<std::string>& values) {
    return Capture([&] { return Child::StartRole("show_registry", values, {"YKHOME=" + ykhome_}); }).out;
  }
  Output Ykrun(const std::vector<std::string>& args) {
    return Capture([&] { return Child::StartProgram(ProgramDir() + "/ykrun", args, {"YKHOME=" + ykhome_}); });
  }

  bool Exists(const std::string& relative) const {
    return fs::exists(fs::symlink_status(ykhome_ + "/" + relative));
  }

  std::string scratch_, ykhome_, sibling_, outside_, bin_;
};

TEST_F(UninstallTest, TheTreesGoTheirLinksWithThemAndNothingOutsideIsTouched) {
  SetTraps();
  SetRegistry({});
  const auto before = Untouchable();
  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_TRUE(Contains(output.out, "UninstInitialize=0")) << output.out;
  EXPECT_EQ(Untouchable(), before);
  EXPECT_FALSE(Exists("QMGRS"));
  EXPECT_TRUE(Exists("data/.keep/kept.txt")) << "a folder whose name begins with \".\" stays";
  EXPECT_FALSE(Exists("data/qm.ini"));
  EXPECT_FALSE(Exists("data/sub"));
  EXPECT_TRUE(Exists("registry.db"));
  // The final message, carried across by the hand-over file, says what
  // stayed.
  EXPECT_TRUE(Contains(output.err, kRemovedButStayed + ykhome_ + "/data keeps a mount point, a folder whose name "
                                                                 "begins with \".\" or one nested too deep"))
      << output.err;
  EXPECT_FALSE(Exists("uninst.tmp"));
  EXPECT_FALSE(fs::exists(scratch_ + "/programs.log")) << "nothing ran, no switch was needed";
}

// "BaseDir" that does not name the installation: nothing is deleted.
TEST_F(UninstallTest, ABaseDirOtherThanTheInstallationDeletesNothing) {
  for (const std::string& base : {std::string(), std::string("/"), sibling_ + "/", ykhome_ + "/QMGRS/"}) {
    SCOPED_TRACE("BaseDir \"" + base + "\"");
    SetTraps();
    SetRegistry({std::string("S|") + kProductKey + "|BaseDir|" + base});
    const auto before = Untouchable();
    const Output output = Uninstall();
    EXPECT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_EQ(Untouchable(), before);
    EXPECT_TRUE(Exists("QMGRS/QM1/ykpers.yki"));
    EXPECT_TRUE(Exists("data/qm.ini"));
    EXPECT_TRUE(Contains(output.err, "does not name the installation")) << output.err;
    EXPECT_TRUE(Contains(output.err, kNotRemovedBaseDir)) << output.err;
    EXPECT_FALSE(Contains(output.err, "has been removed")) << output.err;
  }
}

// "DataDir" that is not a tree of the installation stays, whatever it holds.
TEST_F(UninstallTest, ADataDirOutsideTheInstallationStays) {
  for (const std::string& data : {outside_ + "/", ykhome_ + "/", ykhome_ + "/../outside/", sibling_ + "/data/"}) {
    SCOPED_TRACE("DataDir \"" + data + "\"");
    SetTraps();
    SetRegistry({std::string("S|") + kProductKey + "|DataDir|" + data});
    const auto before = Untouchable();
    const Output output = Uninstall();
    EXPECT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_EQ(Untouchable(), before);
    EXPECT_TRUE(Exists("registry.db"));
    EXPECT_TRUE(Exists("data/qm.ini"));
    EXPECT_TRUE(Contains(output.err, "not deleted")) << output.err;
    EXPECT_TRUE(Contains(output.err, kRemovedButStayed)) << output.err;
  }
}

TEST_F(UninstallTest, AQueueManagerFolderThatIsALinkGoesAsALink) {
  fs::create_directories(ykhome_ + "/data");
  fs::create_symlink(outside_, ykhome_ + "/QMGRS");
  SetRegistry({});
  const auto before = Untouchable();
  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_FALSE(Exists("QMGRS"));
  EXPECT_EQ(Untouchable(), before);
}

TEST_F(UninstallTest, ADeepTreeIsWalkedSixtyFourLevelsDown) {
  SetRegistry({});
  std::string deep = ykhome_ + "/data";
  std::vector<std::string> levels;
  for (int level = 1; level <= 100; ++level) {
    deep += "/d" + std::to_string(level);
    levels.push_back(deep);
  }
  fs::create_directories(deep);
  for (const std::string& level : levels) std::ofstream(level + "/f") << "x";
  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_FALSE(fs::exists(levels[63] + "/f")) << "level 64 is walked";
  EXPECT_TRUE(fs::exists(levels[64] + "/f")) << "level 65 is not";
  EXPECT_TRUE(fs::exists(levels[99] + "/f"));
}

TEST_F(UninstallTest, AFolderThatCannotBeEmptiedStaysWithItsAncestorsAndTheRestGoes) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove what the mode forbids";
  SetTraps();
  SetRegistry({});
  fs::create_directories(ykhome_ + "/data/locked/inner");
  std::ofstream(ykhome_ + "/data/locked/inner/file") << "x";
  fs::permissions(ykhome_ + "/data/locked/inner", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  const Output output = Uninstall();
  fs::permissions(ykhome_ + "/data/locked/inner", fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_TRUE(Exists("data/locked/inner/file"));
  EXPECT_FALSE(Exists("data/qm.ini"));
  EXPECT_FALSE(Exists("data/sub"));
  EXPECT_FALSE(Exists("QMGRS"));
}

TEST_F(UninstallTest, TheProgramDirectoryLeavesTheSearchPathAndNothingElseDoes) {
  SetRegistry({std::string("X|") + kEnvironmentKey + "|Path|" + bin_ + ":/usr/bin:" + bin_ + "/tools::" + bin_ +
               "2:" + bin_ + "/"});
  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(ShowRegistry({std::string(kEnvironmentKey) + "|Path"}), "Path=2:/usr/bin::" + bin_ + "2\n");

  // An uninstaller that loads the hook by a relative path: the program
  // directory is still the one the hook lies in, and the current
  // directory's entry "." is not taken for it.
  SetRegistry({std::string("X|") + kEnvironmentKey + "|Path|.:" + bin_ + ":/usr/bin:./tools"});
  const std::string relative = fs::relative(bin_ + "/libykuninst.so", fs::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  const Output relative_output =
      Capture([&] { return Child::StartRole("uninstaller", {relative, "both"}, UninstallerEnvironment()); });
  ASSERT_EQ(relative_output.code, 0) << relative_output.out << relative_output.err;
  EXPECT_EQ(ShowRegistry({std::string(kEnvironmentKey) + "|Path"}), "Path=2:.:/usr/bin:./tools\n");

  // No value: none is written.
  SetRegistry({std::string("-|") + kEnvironmentKey + "|Path"});
  ASSERT_EQ(Uninstall().code, 0);
  EXPECT_EQ(ShowRegistry({std::string(kEnvironmentKey) + "|Path"}), "Path=missing\n");
}

TEST_F(UninstallTest, TheAppletReferenceGoesAndItsNeighbourStays) {
  SetRegistry({std::string("W|") + kSharedLibrariesKey + "|" + bin_ + "/libykapplet.so|1",
               std::string("W|") + kSharedLibrariesKey + "|" + bin_ + "/libother.so|2"});
  ASSERT_EQ(Uninstall().code, 0);
  EXPECT_EQ(ShowRegistry({std::string(kSharedLibrariesKey) + "|" + bin_ + "/libykapplet.so",
                          std::string(kSharedLibrariesKey) + "|" + bin_ + "/libother.so"}),
            bin_ + "/libykapplet.so=missing\n" + bin_ + "/libother.so=4:\x02\n");
}

TEST_F(UninstallTest, TheFinalMessageIsShownOnlyAfterASaveAndNeverThroughALink) {
  SetRegistry({});
  // UninstUnInitialize alone: no message, nothing left.
  const Output alone = Uninstall("second");
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.err, "");
  // A link planted at the hand-over file's name is not followed.
  fs::create_symlink(outside_ + "/file.txt", ykhome_ + "/uninst.tmp");
  const auto before = Untouchable();
  const Output planted = Uninstall("second");
  EXPECT_EQ(planted.err, "");
  EXPECT_FALSE(Exists("uninst.tmp"));
  EXPECT_EQ(Untouchable(), before);
}

TEST_F(UninstallTest, ALanguageWithoutALibraryWarnsAndTheHookGoesOn) {
  for (const char* letter : {"Q", "../../outside/x", ""}) {
    SCOPED_TRACE(std::string("chLanguage \"") + letter + "\"");
    SetTraps();
    SetRegistry({std::string("S|") + kProductKey + "|chLanguage|" + letter});
    const Output output = Uninstall();
    EXPECT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_TRUE(Contains(output.err, "uninstall: Can't load NLS library " + bin_ + "/libzykiu")) << output.err;
    EXPECT_FALSE(Contains(output.err, "Yarkon uninstall:")) << output.err;
    EXPECT_FALSE(Exists("uninst.tmp"));
    EXPECT_FALSE(Exists("QMGRS"));
  }
}

// A library without the hook's texts: the final message still comes, and
// says which texts are missing rather than nothing.
TEST_F(UninstallTest, ALibraryWithoutTheTextsStillGivesAFinalMessage) {
  SetTraps();
  fs::copy_file(ProgramDir() + "/libykemptylanguage.so", bin_ + "/libzykiulw.so");
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|L"});
  const Output output = Uninstall();
  EXPECT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_FALSE(Exists("QMGRS"));
  // The title is cut to the hand-over file's title length.
  EXPECT_TRUE(Contains(output.err, "Message 201 (not in the language librar: Message 206 (not in the language "
                                   "library) "))
      << output.err;
}

TEST_F(UninstallTest, AnotherOwnersInstallationIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the installation to another user";
  SetTraps();
  SetRegistry({});
  ASSERT_EQ(::chown(ykhome_.c_str(), 65534, 65534), 0);
  const auto before = Snapshot(scratch_);
  const Output output = Uninstall();
  ASSERT_EQ(::chown(ykhome_.c_str(), 0, 0), 0);
  EXPECT_EQ(output.code, 1) << output.out << output.err;
  EXPECT_TRUE(Contains(output.out, "UninstInitialize=-1")) << output.out;
  EXPECT_TRUE(Contains(output.err, "You must own the installation")) << output.err;
  EXPECT_EQ(Snapshot(scratch_), before);
}

TEST_F(UninstallTest, AMissingInstallationStaysMissing) {
  fs::remove_all(ykhome_);
  const Output output = Uninstall();
  EXPECT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(output.err, "");
  EXPECT_FALSE(fs::exists(ykhome_));
}

// YKHOME naming the installation through a link: every program of the
// product refuses it, so the hook can neither close nor stop anything
// there. It says so and gives -1, leaving the queue manager running and
// everything in place, rather than report the uninstall done.
TEST_F(UninstallTest, AnInstallationNamedThroughALinkIsRefusedAndNothingIsTouched) {
  SetRegistry({});
  const Output start = Ykrun({"start", "QMU"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  const std::string link = scratch_ + "/link";
  fs::create_directory_symlink(ykhome_, link);
  const Output output = Uninstall("both", {"YKHOME=" + link, "QT_QPA_PLATFORM=offscreen"});
  const Output status = Ykrun({"status"});
  const Output stop = Ykrun({"stop", "QMU"});
  EXPECT_EQ(output.code, 1) << output.out << output.err;
  EXPECT_TRUE(Contains(output.out, "UninstInitialize=-1")) << output.out;
  EXPECT_TRUE(Contains(output.err, link + " is a symbolic link")) << output.err;
  EXPECT_TRUE(Contains(status.out, "queue manager: running")) << status.out << status.err;
  EXPECT_FALSE(fs::exists(scratch_ + "/programs.log")) << "a program was started";
  EXPECT_TRUE(Exists("QMGRS/QMU/ykpers.yki"));
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
}

// YKHOME naming a folder of the user's that holds no installation (a
// mistyped path, the home folder): the hook makes no registry there and
// deletes nothing, not even folders named as an installation's trees.
TEST_F(UninstallTest, AFolderThatHoldsNoInstallationIsLeftAsItIs) {
  const std::string folder = scratch_ + "/documents";
  for (const char* dir : {"/data", "/QMGRS/QM1", "/letters"}) fs::create_directories(folder + dir);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(folder + "/data/accounts.txt") << "accounts";
  std::ofstream(folder + "/QMGRS/QM1/notes.txt") << "notes";
  std::ofstream(folder + "/letters/letter.txt") << "letter";
  const auto before = Snapshot(folder);
  const Output output = Uninstall("both", {"YKHOME=" + folder, "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_TRUE(Contains(output.err, folder + " holds no installation")) << output.err;
  EXPECT_FALSE(Contains(output.err, "has been removed")) << output.err;
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_FALSE(fs::exists(scratch_ + "/programs.log")) << "a program was started";
}

// The windows the CommBuffer names get WM_CLOSE and are waited for; then
// the trees go.
TEST_F(UninstallTest, TheProgramsWindowsAreClosedBeforeTheTreesGo) {
  SetTraps();
  SetRegistry({});
  const std::string ready = scratch_ + "/ready";
  Child programs = Child::StartRole("standin_programs", {ready}, {"YKHOME=" + ykhome_});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }, std::chrono::seconds(60)));
  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(programs.Wait(std::chrono::seconds(60)), 0) << "both windows were closed";
  EXPECT_FALSE(Exists("QMGRS"));
}

// Handles of windows that are gone are not waited for (60 s and 10 s if
// they were).
TEST_F(UninstallTest, StaleWindowHandlesAreNotWaitedFor) {
  SetTraps();
  SetRegistry({});
  const std::string ready = scratch_ + "/ready";
  Child holder = Child::StartRole("standin_programs", {ready, "stale"}, {"YKHOME=" + ykhome_});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }, std::chrono::seconds(60)));
  const auto start = std::chrono::steady_clock::now();
  const Output output = Uninstall();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_LT(took, std::chrono::seconds(50));
  EXPECT_FALSE(Exists("QMGRS"));
}

// Without the CommBuffer the programs are asked to close by their switch;
// the administration program is ykpanel unless "InstallType" names another
// installation than a full one.
TEST_F(UninstallTest, WithoutTheCommBufferTheProgramsAreStartedWithTheirCloseSwitch) {
  // A folder where the buffer's shared file goes: the section cannot open.
  const std::string section =
      os::SharedObjectDirOf(ykhome_) + "/" + os::SharedObjectFileName("section", "zykCOMM_BUFFER");
  fs::create_directories(os::SharedObjectDirOf(ykhome_));
  fs::permissions(os::SharedObjectDirOf(ykhome_), fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_TRUE(fs::create_directory(section)) << section;
  const std::pair<std::string, std::string> cases[] = {
      {"-", "ykpanel"}, {"S|FULL", "ykpanel"}, {"S|CUSTOM", "settings"}};
  for (const auto& [install_type, panel] : cases) {
    SCOPED_TRACE("InstallType " + install_type);
    SetTraps();
    const std::string kind = install_type.substr(0, 1);
    const std::string value = install_type.size() > 2 ? install_type.substr(2) : "";
    SetRegistry({kind + "|" + kProductKey + "|InstallType|" + value});
    fs::remove(scratch_ + "/programs.log");
    const Output output = Uninstall();
    ASSERT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_TRUE(Contains(output.err, "ykuninst: Can't get at pCommBuffer")) << output.err;
    std::ostringstream log;
    log << std::ifstream(scratch_ + "/programs.log").rdbuf();
    EXPECT_EQ(log.str(), panel + " /MSG:16\nyktray /MSG:16\n");
    EXPECT_FALSE(Exists("QMGRS"));
  }
  fs::remove(section);
}

// A queue manager that runs without an administration program to stop it:
// "/T" is tried, the daemon lives on, nothing is deleted and the hook says
// so with -1.
TEST_F(UninstallTest, AQueueManagerThatStillRunsKeepsItsTrees) {
  const Output start = Ykrun({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  const Output output = Uninstall();
  const Output stop = Ykrun({"stop", "QM1"});
  EXPECT_EQ(output.code, 1) << output.out << output.err;
  EXPECT_TRUE(Contains(output.err, "still runs")) << output.err;
  EXPECT_TRUE(Contains(output.err, kNotRemovedStillRuns)) << output.err;
  EXPECT_FALSE(Contains(output.err, "has been removed")) << output.err;
  EXPECT_TRUE(Exists("QMGRS/QM1/ykpers.yki"));
  std::ostringstream log;
  log << std::ifstream(scratch_ + "/programs.log").rdbuf();
  EXPECT_EQ(log.str(), "ykpanel /T\n");
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
}

// An administration program whose "/T" never ends (one that waits on a
// box, say): the hook gives up on the queue manager, ends the program it
// started and says that nothing was removed.
TEST_F(UninstallTest, AStopRequestThatNeverEndsIsGivenUpAndItsProgramEnded) {
  const std::string panel = bin_ + "/ykpanel";
  std::ofstream(panel, std::ios::trunc) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
  const Output start = Ykrun({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  const Output output = Uninstall();
  const int left_running = Running(panel);
  const Output stop = Ykrun({"stop", "QM1"});
  EXPECT_EQ(output.code, 1) << output.out << output.err;
  EXPECT_EQ(left_running, 0);
  EXPECT_TRUE(Contains(output.err, kNotRemovedStillRuns)) << output.err;
  EXPECT_TRUE(Exists("QMGRS/QM1"));
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
}

// A folder outside bind-mounted inside a queue manager's folder: the same
// file system, so the same st_dev. The walk does not enter it, the mount
// point stays with its queue manager's folder, and everything outside
// comes through byte for byte.
TEST_F(UninstallTest, AFolderBindMountedInAQueueManagersFolderComesThroughByteForByte) {
  SetTraps();
  SetRegistry({});
  const std::string mount_point = ykhome_ + "/QMGRS/QMU/mnt";
  fs::create_directories(mount_point);
  std::ofstream(ykhome_ + "/QMGRS/QMU/ykpers.yki") << "store";
  const auto before = Untouchable();
  std::string why;
  const std::optional<Output> output = UninstallWithBindMount(outside_, mount_point, &why);
  if (!output) GTEST_SKIP() << "no bind mount can be made here: " << why;
  ASSERT_EQ(output->code, 0) << output->out << output->err;
  EXPECT_EQ(Untouchable(), before);
  EXPECT_TRUE(Exists("QMGRS/QMU/mnt"));
  EXPECT_FALSE(Exists("QMGRS/QMU/ykpers.yki"));
  EXPECT_FALSE(Exists("QMGRS/QM1"));
  EXPECT_FALSE(Exists("data/qm.ini"));
  EXPECT_TRUE(Contains(output->err, kRemovedButStayed + ykhome_ + "/QMGRS keeps a mount point")) << output->err;
}

// The real programs in the scratch installation: the program directory's
// ykpanel and yktray are the build's (the programs they start come from
// the build's directory, theirs), and they run offscreen.
class UninstallProgramsTest : public UninstallTest {
 protected:
  void SetUp() override {
    UninstallTest::SetUp();
    for (const char* program : {"ykpanel", "yktray"}) {
      fs::remove(bin_ + "/" + program);
      fs::create_symlink(ProgramDir() + "/" + program, bin_ + "/" + program);
    }
  }
  void TearDown() override {
    // A failed row may leave the queue manager running.
    if (State()["daemon"] == "1") Ykrun({"stop", "QMU"});
    UninstallTest::TearDown();
  }

  std::vector<std::string> Environment() const { return {"YKHOME=" + ykhome_, "QT_QPA_PLATFORM=offscreen"}; }
  Child Start(const std::string& program, const std::vector<std::string>& args = {}) const {
    return Child::StartProgram(program, args, Environment());
  }
  // What program_state prints, by name.
  std::map<std::string, std::string> State() {
    std::map<std::string, std::string> state;
    std::istringstream in(Capture([&] { return Child::StartRole("program_state", {}, {"YKHOME=" + ykhome_}); }).out);
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) state[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return state;
  }
  bool WaitForState(const std::string& name, const std::string& value) {
    return WaitUntil([&] { return State()[name] == value; }, std::chrono::seconds(60));
  }
  void StopsTheQueueManagerAndTheTreesGo(const std::vector<std::string>& environment);
};

TEST_F(UninstallProgramsTest, TheRealProgramsAreClosedAndTheirWindowsClearedBeforeTheTreesGo) {
  SetTraps();
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|E"});
  // A connection, so that the program opens without a box.
  ASSERT_EQ(Child::StartRole("connection", {"CU", ""}, {"YKHOME=" + ykhome_}).Wait(std::chrono::seconds(60)), 0);
  // The administration program first, so that the applet does not start it.
  Child panel = Start(bin_ + "/ykpanel");
  ASSERT_TRUE(WaitForState("panel", "1"));
  Child tray = Start(bin_ + "/yktray");
  ASSERT_TRUE(WaitForState("tray", "1"));
  const auto before = Untouchable();

  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(panel.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(tray.Wait(std::chrono::seconds(60)), 0);
  std::map<std::string, std::string> state = State();
  EXPECT_EQ(state["panel_window"], "0");
  EXPECT_EQ(state["tray_window"], "0");
  EXPECT_FALSE(Exists("QMGRS"));
  EXPECT_FALSE(Exists("data/qm.ini"));
  EXPECT_EQ(Untouchable(), before);
}

// A trace viewer writes its log into the data tree and would make the tree
// again after the hook deleted it: the hook asks it to end (it writes out
// its log and goes) before the trees go, and they stay gone.
TEST_F(UninstallProgramsTest, TheTraceViewerIsEndedBeforeTheTreesGo) {
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|E"});
  Child viewer = Start(ProgramDir() + "/yktracer");
  ASSERT_TRUE(WaitUntil([&] { return Exists("data/zyktracw.log"); }, std::chrono::seconds(60)));

  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(viewer.Wait(std::chrono::seconds(60)), 128 + SIGTERM);
  EXPECT_FALSE(Exists("data"));
  EXPECT_TRUE(Contains(output.err, kRemoved)) << output.err;
}

// Names taken out of this process's environment (and so out of every
// program it starts) for a scope, and put back after it.
class WithoutEnvironment {
 public:
  explicit WithoutEnvironment(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
      unsetenv(name.c_str());
    }
  }
  ~WithoutEnvironment() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  WithoutEnvironment(const WithoutEnvironment&) = delete;
  WithoutEnvironment& operator=(const WithoutEnvironment&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

// A queue manager that runs with no connection defined: the real
// administration program's "/T" shows no box (none is there to answer it)
// but stops the queue manager, so the trees go, and nothing the hook
// started runs on. `environment` is the uninstaller's, added to the test's.
void UninstallProgramsTest::StopsTheQueueManagerAndTheTreesGo(const std::vector<std::string>& environment) {
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|E"});
  ASSERT_EQ(Ykrun({"start", "QMU"}).code, 0);
  ASSERT_EQ(State()["daemon"], "1");
  const auto before = Untouchable();

  const Output output = Uninstall("both", environment);
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_TRUE(Contains(output.out, "UninstInitialize=0")) << output.out << output.err;
  EXPECT_EQ(State()["daemon"], "0");
  EXPECT_EQ(Running(bin_ + "/ykpanel"), 0);
  EXPECT_FALSE(Exists("QMGRS"));
  EXPECT_EQ(Untouchable(), before);
  EXPECT_TRUE(Contains(output.err, kRemoved)) << output.err;
}

TEST_F(UninstallProgramsTest, AQueueManagerRunningWithoutAConnectionIsStoppedAndTheTreesGo) {
  StopsTheQueueManagerAndTheTreesGo(UninstallerEnvironment());
}

// The same where the uninstaller's environment names no display and no
// toolkit platform, as on a server without one.
TEST_F(UninstallProgramsTest, WithoutADisplayTheQueueManagerIsStoppedAndTheTreesGo) {
  WithoutEnvironment headless({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
  StopsTheQueueManagerAndTheTreesGo({"YKHOME=" + ykhome_});
}

TEST_F(UninstallProgramsTest, AConnectionTheUtilityStartedIsStoppedBeforeTheTreesGo) {
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|E"});
  ASSERT_EQ(Ykrun({"start", "QMU"}).code, 0);
  ASSERT_EQ(Ykrun({"stop", "QMU"}).code, 0);
  ASSERT_EQ(Child::StartRole("connection", {"CU", "QMU"}, {"YKHOME=" + ykhome_}).Wait(std::chrono::seconds(60)), 0);
  const Output started = Capture([&] { return Start(ProgramDir() + "/ykconnstart", {"CU"}); });
  ASSERT_EQ(started.code, 0) << started.out << started.err;
  std::map<std::string, std::string> state = State();
  ASSERT_EQ(state["daemon"], "1");
  ASSERT_EQ(state["panel"], "1");
  const os::ProcessId hidden_panel = os::ProcessFromPid(std::stoi(state["panel_pid"]));
  ASSERT_TRUE(Exists("QMGRS/QMU"));

  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  state = State();
  EXPECT_EQ(state["daemon"], "0");
  EXPECT_EQ(state["panel_window"], "0");
  EXPECT_TRUE(WaitUntil([&] { return !os::IsAlive(hidden_panel); }, std::chrono::seconds(60)));
  EXPECT_FALSE(Exists("QMGRS"));
}

// A queue manager that died (killed, or the machine's memory ran out)
// leaves its listener program running, accepting channels for nobody.
// Nothing of the installation may run on once it is removed: the hook
// closes the listener before the trees go.
TEST_F(UninstallProgramsTest, AListenerThatOutlivedItsQueueManagerIsClosedBeforeTheTreesGo) {
  SetRegistry({std::string("S|") + kProductKey + "|chLanguage|E"});
  ASSERT_EQ(Ykrun({"start", "QMU"}).code, 0);
  const Output listen = Ykrun({"listen", "QMU"});
  ASSERT_EQ(listen.code, 0) << listen.out << listen.err;
  std::map<std::string, std::string> state = State();
  ASSERT_EQ(state["listener"], "1");
  ASSERT_EQ(::kill(std::stoi(state["daemon_pid"]), SIGKILL), 0);
  ASSERT_TRUE(WaitForState("daemon", "0"));
  ASSERT_EQ(State()["listener"], "1");

  const Output output = Uninstall();
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(State()["listener"], "0");
  EXPECT_FALSE(Exists("QMGRS"));
  EXPECT_TRUE(Contains(output.err, kRemoved)) << output.err;
}

}  // namespace
}  // namespace yk::testing
