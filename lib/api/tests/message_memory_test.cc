// The shared memory that carries message data between applications and the
// daemon, used as applications and a hostile process of the same user use
// it: every slot of the table taken, messages of the longest length and
// past it, clients killed in the middle of a put, and the slot table
// overwritten or cut short under a running daemon.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/shmem/sms.h"
#include "lib/os/installation.h"
#include "tools/qmgr_setup.h"

namespace yk::testing {
namespace {

struct CallResult {
  int32_t cc = -1;
  int32_t rc = -1;
};

CallResult Put(YKHCONN hconn, YKHOBJ hobj, const std::string& data) {
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  CallResult r;
  YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &r.cc, &r.rc);
  return r;
}

CallResult Get(YKHCONN hconn, YKHOBJ hobj, std::string* data, int32_t room) {
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  data->assign(static_cast<size_t>(room), '\0');
  int32_t length = 0;
  CallResult r;
  YKGET(hconn, hobj, &md, &gmo, room, data->data(), &length, &r.cc, &r.rc);
  if (r.cc != YKCC_FAILED) data->resize(static_cast<size_t>(std::min(length, room)));
  return r;
}

// Connects the calling thread and opens Q1 with `options`: the result of
// the call that failed, else of the open.
CallResult ConnectAndOpenQ1(int32_t options, YKHCONN* hconn, YKHOBJ* hobj) {
  CallResult r;
  YKCONN("", hconn, &r.cc, &r.rc);
  if (r.cc != YKCC_OK) return r;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  YKOPEN(*hconn, &od, options, hobj, &r.cc, &r.rc);
  return r;
}

// Connects, opens Q1 for output and input, puts and gets `data` back and
// disconnects: the result of the first call that failed, else of the get.
CallResult RoundTrip(const std::string& data) {
  YKHCONN hconn = 0;
  YKHOBJ hobj = 0;
  CallResult r = ConnectAndOpenQ1(YKOO_OUTPUT | YKOO_INPUT_SHARED, &hconn, &hobj);
  if (r.cc == YKCC_OK) r = Put(hconn, hobj, data);
  if (r.cc == YKCC_OK) {
    std::string got;
    r = Get(hconn, hobj, &got, static_cast<int32_t>(data.size()) + 1);
    if (r.cc == YKCC_OK && got != data) r = CallResult{YKCC_FAILED, -2};
  }
  int32_t cc, rc;
  YKDISC(&hconn, &cc, &rc);
  return r;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SlotTablePath() {
  return os::SharedObjectDir() + "/" + os::SharedObjectFileName("section", shmem::kControlBlockName);
}

// The longest message with every byte set from its position, so that a
// message cut short or mixed with another shows.
std::string PatternMessage() {
  std::string data(static_cast<size_t>(YK_MAX_MSG_LENGTH), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  return data;
}

// Puts the longest message on Q1 again and again until killed; creates the
// file argv[1] after its first put.
YK_CHILD_ROLE(long_putter) {
  YKHCONN hconn = 0;
  YKHOBJ hobj = 0;
  if (ConnectAndOpenQ1(YKOO_OUTPUT, &hconn, &hobj).cc != YKCC_OK) return 11;
  const std::string data = PatternMessage();
  for (bool first = true;; first = false) {
    if (Put(hconn, hobj, data).cc != YKCC_OK) return 12;
    if (first) std::ofstream(argv[1]) << "put";
  }
}

class MessageMemoryTest : public QMgrTest {
 protected:
  void TearDown() override {
    EndThreadConnection();
    QMgrTest::TearDown();
    CloseInstallationViews();
  }
  bool Ready() {
    const YKHCONN hconn = StartWithLocalQueue("Q1");
    if (hconn == 0) return false;
    int32_t cc, rc;
    YKHCONN h = hconn;
    YKDISC(&h, &cc, &rc);
    return true;
  }
};

// Threads that each have put once keep their slot; once all 127 are held
// the next thread's put fails with 2071 and a clear completion code, and
// once the holders end their slots serve again.
TEST_F(MessageMemoryTest, EverySlotHeldFailsTheNextPutUntilAHolderEnds) {
  ASSERT_TRUE(Ready());
  constexpr int kHolders = static_cast<int>(shmem::kSlotCount) - 1;
  std::atomic<int> done{0}, ok{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.emplace_back([&] {
      if (RoundTrip("held").cc == YKCC_OK) ++ok;
      ++done;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return done == kHolders; }, std::chrono::seconds(120)));
  EXPECT_EQ(ok.load(), kHolders);
  CallResult next;
  std::thread([&] { next = RoundTrip("one too many"); }).join();
  EXPECT_EQ(next.cc, YKCC_FAILED);
  EXPECT_EQ(next.rc, YKRC_STORAGE_NOT_AVAILABLE);
  release = true;
  for (auto& t : holders) t.join();
  std::thread([&] { next = RoundTrip("after them"); }).join();
  EXPECT_EQ(next.cc, YKCC_OK) << next.rc;
  EXPECT_TRUE(daemon_.running());
}

// The longest message goes through whole; one byte more is refused.
TEST_F(MessageMemoryTest, TheLongestMessageGoesThroughAndOneMoreByteIsRefused) {
  ASSERT_TRUE(Ready());
  std::string longest(static_cast<size_t>(YK_MAX_MSG_LENGTH), 'x');
  for (size_t i = 0; i < longest.size(); i += 4093) longest[i] = static_cast<char>('a' + i % 26);
  CallResult r;
  std::thread([&] { r = RoundTrip(longest); }).join();
  EXPECT_EQ(r.cc, YKCC_OK) << r.rc;
  std::thread([&] { r = RoundTrip(longest + "y"); }).join();
  EXPECT_EQ(r.cc, YKCC_FAILED);
  EXPECT_TRUE(r.rc == YKRC_MSG_TOO_BIG_FOR_Q || r.rc == YKRC_MSG_TOO_BIG_FOR_Q_MGR) << r.rc;
  EXPECT_TRUE(daemon_.running());
}

// Another process of the user overwrites the slot table with garbage, then
// cuts it short, under the running daemon: the daemon lives on, and so do
// the puts and gets of a new thread.
TEST_F(MessageMemoryTest, TheSlotTableOverwrittenOrCutUnderTheDaemonEndsNoProcess) {
  ASSERT_TRUE(Ready());
  CallResult r;
  std::thread([&] { r = RoundTrip("before"); }).join();
  ASSERT_EQ(r.cc, YKCC_OK) << r.rc;
  const std::string path = SlotTablePath();
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> garbage(sizeof(shmem::SMSControlBlock), 0xff);
    ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), 0), static_cast<ssize_t>(garbage.size()));
    close(fd);
  }
  std::thread([&] { r = RoundTrip("over garbage"); }).join();
  EXPECT_TRUE(daemon_.running());
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  std::thread([&] { r = RoundTrip("after the cut"); }).join();
  EXPECT_EQ(r.cc, YKCC_OK) << r.rc;
  EXPECT_TRUE(daemon_.running());
}

// Clients killed in the middle of putting the longest messages: the daemon
// goes on, every message on the queue is whole, and a new client's put and
// get work.
TEST_F(MessageMemoryTest, ClientsKilledInTheMiddleOfLongPutsLeaveWholeMessagesOnly) {
  ASSERT_TRUE(Ready());
  std::vector<Child> putters;
  for (int i = 0; i < 4; ++i) {
    const std::string started = home() + "/started" + std::to_string(i);
    putters.push_back(Child::StartRole("long_putter", {started}));
    ASSERT_TRUE(WaitUntil([&] { return access(started.c_str(), F_OK) == 0; }));
  }
  for (auto& putter : putters) {
    putter.Kill(SIGKILL);
    putter.Wait();
  }
  ASSERT_TRUE(daemon_.running());
  const std::string expected = PatternMessage();
  int whole = 0;
  std::thread([&] {
    YKHCONN hconn = 0;
    YKHOBJ hobj = 0;
    const CallResult opened = ConnectAndOpenQ1(YKOO_INPUT_SHARED, &hconn, &hobj);
    ASSERT_EQ(opened.cc, YKCC_OK) << opened.rc;
    std::string got;
    for (CallResult r; (r = Get(hconn, hobj, &got, YK_MAX_MSG_LENGTH + 1)).cc == YKCC_OK; ++whole) {
      ASSERT_TRUE(got == expected) << "message " << whole << " of " << got.size() << " bytes";
    }
    int32_t cc, rc;
    YKDISC(&hconn, &cc, &rc);
  }).join();
  EXPECT_GE(whole, 4);
  CallResult r;
  std::thread([&] { r = RoundTrip("after the kills"); }).join();
  EXPECT_EQ(r.cc, YKCC_OK) << r.rc;
  EXPECT_TRUE(daemon_.running());
}

// A daemon killed while a client thread keeps its slot and section: the
// daemon started again serves that thread's puts and gets (it maps the
// section anew), and a slot the killed daemon held counts as free.
TEST_F(MessageMemoryTest, ADaemonStartedAgainAfterAKillServesTheSlotsOfTheOldOne) {
  ASSERT_TRUE(Ready());
  ASSERT_EQ(RoundTrip("before the kill").cc, YKCC_OK);
  EndThreadConnection();
  daemon_.Kill(SIGKILL);
  daemon_.Wait();
  ASSERT_TRUE(StartDaemon(qmgr_));
  int32_t cc = -1, rc = -1;
  lpiStartQM(Name48(qmgr_).c_str(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  CallResult r = RoundTrip("after the restart");
  EXPECT_EQ(r.cc, YKCC_OK) << r.rc;
  std::thread([&] { r = RoundTrip("from a new thread"); }).join();
  EXPECT_EQ(r.cc, YKCC_OK) << r.rc;
}

// The status buffer cut short under the daemon, which writes it as it
// stops: the daemon gives it its size back and ends as it should, rather
// than dying of SIGBUS in its last steps.
TEST_F(MessageMemoryTest, TheStatusBufferCutUnderTheDaemonLetsItStopCleanly) {
  const std::string errors = home() + "/daemon-errors";
  {
    // The daemon's standard error goes to the file (it inherits ours).
    const int kept = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(kept >= 0 && file >= 0);
    dup2(file, STDERR_FILENO);
    close(file);
    const bool ready = Ready();
    dup2(kept, STDERR_FILENO);
    close(kept);
    ASSERT_TRUE(ready);
  }
  const std::string path = os::SharedObjectDir() + "/" + os::SharedObjectFileName("section", ipc::kCommBufferName);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  const pid_t daemon_pid = daemon_.pid();
  int32_t cc = -1, rc = -1;
  lpiStopQM(Name48(qmgr_).c_str(), 0, &cc, &rc);
  EXPECT_EQ(daemon_.Wait(std::chrono::seconds(60)), 0) << "128 + 7: killed by SIGBUS";
  EXPECT_NE(ReadText(errors).find(path + " was cut short under process " + std::to_string(daemon_pid)),
            std::string::npos)
      << ReadText(errors);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), sizeof(CommBuffer));
}

}  // namespace
}  // namespace yk::testing
