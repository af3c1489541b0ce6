#include "lib/api/tests/qmgr_test_support.h"

#include <atomic>
#include <cstring>

#include "lib/common/shmem/sms.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"

namespace yk::testing {

std::string Name48(const std::string& name) {
  std::string field = name.substr(0, 48);
  field.resize(48, ' ');
  return field;
}

std::string RegisterQueueManager(const std::string& name, uint32_t slot, bool active, uint32_t delete_mark,
                                 const std::string& given_directory) {
  std::string directory = given_directory;
  if (directory.empty()) {
    directory = yk::os::HomeDir() + "/QMGRS/" + name + "/";
    yk::os::MakeOwnerOnlyDirectory(directory);
  }
  std::string record(480, '\0');
  std::memcpy(record.data(), Name48(name).data(), 48);
  std::memcpy(record.data() + 114, directory.data(), std::min<size_t>(directory.size(), 480 - 114));
  std::memcpy(record.data() + 428, &delete_mark, 4);
  auto key = yk::os::RegistryKey::Create(yk::os::kProductKey);
  EXPECT_TRUE(key);
  char value_name[32];
  std::snprintf(value_name, sizeof value_name, "QueueManager_%u", slot);
  EXPECT_EQ(key.SetBinary(value_name, record), yk::os::RegStatus::Ok);
  const uint32_t last = key.QueryDword("LastQueueManagerIndex").value_or(0);
  EXPECT_EQ(key.SetDword("LastQueueManagerIndex", std::max(last, slot)), yk::os::RegStatus::Ok);
  if (active) {
    EXPECT_EQ(key.SetDword("ActiveQueueManager", slot), yk::os::RegStatus::Ok);
  }
  return directory;
}

CommBuffer& Comm() {
  CommBuffer* comm = yk::ipc::OpenCommBuffer();
  if (comm == nullptr) {
    ADD_FAILURE() << "status buffer cannot be opened";
    std::abort();
  }
  return *comm;
}

void QMgrTest::SetUp() {
  InstallationTest::SetUp();
  Comm();  // keeps the status buffer alive for the test's life
}

void QMgrTest::TearDown() {
  if (daemon_.pid() > 0 && daemon_.running()) StopQueueManager();
  daemon_ = Child();
  yk::shmem::CloseControlBlock();
  yk::ipc::CloseCommBuffer();
  InstallationTest::TearDown();
}

bool QMgrTest::StartDaemon(const std::string& name) {
  daemon_ = Child::StartProgram(ProgramDir() + "/ykdaemon", {name});
  // A daemon that was killed leaves its flags set: wait for this one's pid.
  const uint32_t pid = static_cast<uint32_t>(daemon_.pid());
  return WaitUntil([pid] {
    return std::atomic_ref<uint32_t>(Comm().DaemonPid).load() == pid &&
           std::atomic_ref<uint32_t>(Comm().DaemonActive).load() == 1;
  });
}

bool QMgrTest::StartQueueManager(const std::string& name) {
  qmgr_ = name;
  RegisterQueueManager(name, 0);
  if (!StartDaemon(name)) {
    ADD_FAILURE() << "ykdaemon did not start listening";
    return false;
  }
  const std::string field = Name48(name);
  int32_t cc = -1, rc = -1;
  lpiCreateQM(field.c_str(), "", 999999999, "", "", 256, 10000, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "lpiCreateQM reason " << rc;
  if (cc != YKCC_OK) return false;
  lpiStartQM(field.c_str(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "lpiStartQM reason " << rc;
  return cc == YKCC_OK;
}

bool QMgrTest::StopQueueManager() {
  int32_t cc = -1, rc = -1;
  lpiStopQM(Name48(qmgr_).c_str(), 0, &cc, &rc);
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

bool QMgrTest::DefineLocalQueue(YKHCONN hconn, const std::string& queue) {
  const int32_t rc = LocalQueueAttributes().Define(hconn, queue.c_str());
  EXPECT_EQ(rc, YKRC_NONE) << "lpiSPIDefine " << queue;
  return rc == YKRC_NONE;
}

}  // namespace yk::testing
