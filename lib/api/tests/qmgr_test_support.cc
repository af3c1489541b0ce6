/*
 * Builds what a queue manager test needs and takes it down again: registry records, a real daemon
 * process, a thread's connection and local queues. StartWithLocalQueue runs the whole path: the
 * name is registered, the daemon is started and awaited through the shared status buffer, the
 * queue manager is created and started, then the thread connects and defines its queue. The
 * fixture keeps the process in daemon_ and the name to stop in qmgr_. TearDown goes the other way,
 * from the connection through the daemon and the process-wide views to the installation itself.
 */
#include "lib/api/tests/qmgr_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "lib/common/services/control_block.h"
#include "lib/common/shmem/sms.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"

namespace yk::testing {

std::string RegisterQueueManager(const std::string& name, uint32_t slot, bool active, uint32_t delete_mark,
                                 const std::string& given_directory) {
  std::string directory = given_directory;
  if (directory.empty()) {
    directory = yk::os::HomeDir() + "/QMGRS/" + name + "/";
    EXPECT_TRUE(yk::os::MakeOwnerOnlyDirectory(directory)) << directory;
  }
  QueueManagerRecord record{};
  EXPECT_LT(directory.size(), sizeof record.Directory) << directory;
  std::memcpy(record.Name, Name48(name).data(), sizeof record.Name);
  // The record starts zeroed and at most one byte less than the field is copied, so the directory
  // stays zero-terminated even when the length check above has failed, which does not end the
  // function.
  std::memcpy(record.Directory, directory.data(), std::min(directory.size(), sizeof record.Directory - 1));
  record.Deleted = delete_mark;
  auto key = yk::os::RegistryKey::Create(yk::os::kProductKey);
  const std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  EXPECT_EQ(key.SetBinary(yk::qmgr_records::RecordValueName(slot), bytes), yk::os::RegStatus::Ok) << name;
  // The last index only grows: after slot 3, writing slot 1 leaves it at 3. A missing value counts
  // as 0, so slot 0 never creates it.
  if (key.QueryDword(yk::qmgr_records::kLastIndexValue).value_or(0) < slot) {
    EXPECT_EQ(key.SetDword(yk::qmgr_records::kLastIndexValue, slot), yk::os::RegStatus::Ok);
  }
  if (active) {
    EXPECT_EQ(key.SetDword(yk::qmgr_records::kActiveValue, slot), yk::os::RegStatus::Ok);
  }
  return directory;
}

CommBuffer& Comm() {
  CommBuffer* comm = yk::ipc::OpenCommBuffer();
  // There is no buffer to return a reference to, and a recorded failure alone would let the caller
  // go on, so the process ends here.
  if (comm == nullptr) {
    ADD_FAILURE() << "status buffer cannot be opened";
    std::abort();
  }
  return *comm;
}

void EndThreadConnection() {
  // A connect gives the thread's own connection again (or drops it when its
  // daemon is gone), and the disconnect ends it.
  YKHCONN left = 0;
  int32_t cc = 0, rc = 0;
  YKCONN("", &left, &cc, &rc);
  if (cc != YKCC_FAILED) YKDISC(&left, &cc, &rc);
}

void CloseInstallationViews() {
  yk::shmem::CloseControlBlock();
  yk::ipc::CloseCommBuffer();
  yk::common::UnloadCommonServices();
  yk::trace::RebindTraceMailbox();
}

void QMgrTest::SetUp() {
  InstallationTest::SetUp();
  Comm();  // keeps the status buffer alive for the test's life
}

// The connection ends while the daemon can still answer, and the views are closed before the base
// class takes down the installation they belong to. The pid check skips the stop for a test that
// never started a daemon.
void QMgrTest::TearDown() {
  EndThreadConnection();
  if (daemon_.pid() > 0 && daemon_.running()) StopQueueManager();
  daemon_ = Child();
  CloseInstallationViews();
  InstallationTest::TearDown();
}

bool QMgrTest::StartDaemon(const std::string& name) {
  daemon_ = Child::StartProgram(ProgramDir() + "/ykdaemon", {name}, daemon_environment_);
  // A daemon that was killed leaves its flags set: wait for this one's pid.
  const uint32_t pid = static_cast<uint32_t>(daemon_.pid());
  // The daemon writes these fields from another process, hence the atomic loads. DaemonActive
  // counts only together with the matching pid.
  return WaitUntil([pid] {
    return std::atomic_ref<uint32_t>(Comm().DaemonPid).load() == pid &&
           std::atomic_ref<uint32_t>(Comm().DaemonActive).load() == 1;
  });
}

bool QMgrTest::StartQueueManager(const std::string& name) {
  // Kept before any step can fail, because StopQueueManager, also when called from TearDown, stops
  // the queue manager by this name.
  qmgr_ = name;
  uint16_t index = 0;
  bool added = false;
  EXPECT_EQ(yk::qmsetup::RegisterQueueManager(name, &index, &added), 0) << "registering " << name;
  if (!StartDaemon(name)) {
    ADD_FAILURE() << "ykdaemon did not start listening";
    return false;
  }
  int32_t cc = -1, rc = -1;
  yk::qmsetup::CreateQueueManager(name, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "lpiCreateQM reason " << rc;
  if (cc != YKCC_OK) return false;
  lpiStartQM(Name48(name).c_str(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "lpiStartQM reason " << rc;
  return cc == YKCC_OK;
}

bool QMgrTest::StopQueueManager() {
  int32_t cc = -1, rc = -1;
  lpiStopQM(Name48(qmgr_).c_str(), 0, &cc, &rc);
  // The codes from lpiStopQM are not looked at; what counts is that the wait of up to 20 seconds
  // gives 0.
  return daemon_.Wait(std::chrono::seconds(20)) == 0;
}

YKHOBJ QMgrTest::OpenQueue(YKHCONN hconn, const std::string& queue, int32_t options) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  YKHOBJ hobj = 0;
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn, &od, options, &hobj, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "YKOPEN " << queue << " reason " << rc;
  return hobj;
}

std::vector<YKMD> QMgrTest::BrowseDescriptors(YKHCONN hconn, const std::string& queue) {
  std::vector<YKMD> descriptors;
  const YKHOBJ hobj = OpenQueue(hconn, queue, YKOO_BROWSE);
  // The gets below pass no buffer, so accepting truncation is what lets a message with data
  // deliver its descriptor and move the browse on.
  uint32_t options = YKGMO_BROWSE_FIRST | YKGMO_ACCEPT_TRUNCATED_MSG;
  for (;;) {
    // Both structures are built anew for each message, so nothing the previous get wrote into them
    // takes part in the next one.
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = options;
    int32_t length = 0, cc = 0, rc = 0;
    YKGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
    // Any failure ends the loop, the normal end of the queue as well as an error, so an error
    // shows up only as a shorter list.
    if (cc == YKCC_FAILED) break;
    descriptors.push_back(md);
    options = YKGMO_BROWSE_NEXT | YKGMO_ACCEPT_TRUNCATED_MSG;
  }
  YKHOBJ closing = hobj;
  int32_t cc = 0, rc = 0;
  YKCLOSE(hconn, &closing, YKCO_NONE, &cc, &rc);
  return descriptors;
}

bool QMgrTest::DefineLocalQueue(YKHCONN hconn, const std::string& queue) {
  const int32_t rc = yk::qmsetup::LocalQueueAttributes().Define(hconn, queue.c_str());
  EXPECT_EQ(rc, YKRC_NONE) << "lpiSPIDefine " << queue;
  return rc == YKRC_NONE;
}

YKHCONN QMgrTest::StartWithLocalQueue(const std::string& queue) {
  if (!StartQueueManager()) return 0;
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "YKCONN " << rc;
  // When only the define fails, the connection stays open although 0 is returned; TearDown ends it
  // through EndThreadConnection.
  if (cc != YKCC_OK || !DefineLocalQueue(hconn, queue)) return 0;
  return hconn;
}

}  // namespace yk::testing
