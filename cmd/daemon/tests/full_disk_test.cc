// A queue manager whose store fills its file system, and a daemon killed
// there: the next start needs no more space than its recovery writes, and
// every committed message is back. The store lies on a small file system
// of its own (a tmpfs mounted over the queue manager's folder, which needs
// the right to mount; skipped with the reason where it cannot be mounted).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/system_info.h"

namespace yk::testing {
namespace {

constexpr int kMessageBytes = 1024;

// The text of message `index`: its number, padded to kMessageBytes.
std::string MessageText(int index) {
  std::string text = "message " + std::to_string(index) + " ";
  text.resize(kMessageBytes, 'x');
  return text;
}

class FullDiskTest : public QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    directory_ = home() + "/QMGRS/QM1";
    ASSERT_TRUE(yk::os::MakeOwnerOnlyDirectory(directory_));
    if (::mount("tmpfs", directory_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0) {
      GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno)
                   << "): the test needs the right to mount a tmpfs";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (daemon_.pid() > 0 && daemon_.running()) {
      daemon_.Kill(SIGKILL);
      daemon_.Wait();
    }
    if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
    QMgrTest::TearDown();
  }

  // Starts the queue manager in the running daemon; its reason.
  static int32_t StartQMgr() {
    int32_t cc = -1, rc = -1;
    lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
    return cc == YKCC_OK ? 0 : rc;
  }

  std::string directory_;
  bool mounted_ = false;
};

int32_t Put(YKHCONN hconn, YKHOBJ hobj, const std::string& text, bool syncpoint) {
  YKMD md = MakeDefaultYKMD();
  md.persistence = YKPER_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = syncpoint ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT;
  int32_t cc = -1, rc = -1;
  YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
  if (cc != YKCC_OK || !syncpoint) return cc == YKCC_OK ? 0 : rc;
  YKCMIT(hconn, &cc, &rc);
  if (cc == YKCC_OK) return 0;
  int32_t bc = -1, brc = -1;
  YKBACK(hconn, &bc, &brc);
  return rc;
}

// Fills the store's file system with persistent messages (every other one
// in a unit of work of its own) until a put finds it full, kills the daemon
// there, and starts the queue manager again on the full file system.
TEST_F(FullDiskTest, AStartAfterAKillOnAFullDiskLoadsEveryCommittedMessage) {
  RegisterQueueManager("QM1", 0, true, 0, directory_ + "/");
  ASSERT_TRUE(StartDaemon("QM1"));
  int32_t cc = -1, rc = -1;
  yk::qmsetup::CreateQueueManager("QM1", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  ASSERT_EQ(StartQMgr(), 0);
  YKHCONN hconn = 0;
  YKCONN("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  ASSERT_TRUE(DefineLocalQueue(hconn, "Q1"));
  const YKHOBJ output = OpenQueue(hconn, "Q1", YKOO_OUTPUT);

  int committed = 0;
  int32_t reason = 0;
  // A 4 MiB file system holds a few thousand such messages; the bound only
  // ends a run whose store never fills.
  while (committed < 20000 && (reason = Put(hconn, output, MessageText(committed), committed % 2 == 1)) == 0) {
    ++committed;
  }
  ASSERT_EQ(reason, YKRC_PAGESET_FULL) << "after " << committed << " messages";
  ASSERT_GT(committed, 100);
  const std::string store = directory_ + "/ykpers.yki";
  const uint64_t free = yk::os::FreeDiskBytes(directory_).value_or(0);
  // Far too little for a copy of the store.
  ASSERT_LT(free, std::filesystem::file_size(store) / 4);

  YKDISC(&hconn, &cc, &rc);
  daemon_.Kill(SIGKILL);
  ASSERT_EQ(daemon_.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(StartDaemon("QM1"));
  ASSERT_EQ(StartQMgr(), 0) << "free: " << yk::os::FreeDiskBytes(directory_).value_or(0) << " bytes";

  hconn = 0;
  YKCONN("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  const YKHOBJ input = OpenQueue(hconn, "Q1", YKOO_INPUT_SHARED);
  std::vector<char> buffer(kMessageBytes + 1);
  int got = 0;
  for (;;) {
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_NO_SYNCPOINT;
    int32_t length = 0;
    YKGET(hconn, input, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
    if (cc != YKCC_OK) {
      EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);
      break;
    }
    ASSERT_EQ(std::string(buffer.data(), length), MessageText(got)) << "message " << got;
    ++got;
  }
  EXPECT_EQ(got, committed);
  // The queue manager works on: the gets made room.
  EXPECT_EQ(Put(hconn, OpenQueue(hconn, "Q1", YKOO_OUTPUT), MessageText(got), true), 0);
}

}  // namespace
}  // namespace yk::testing
