// A queue manager running in memory for the kernel's in-process tests.
//
// KernelTest starts queue manager "QM1" in a fresh installation with the
// system objects the tests use (event queues, a default local queue and a
// model queue), and stops it afterwards. The helpers wrap the verbs with
// records built from the defaults; each returns the verb's completion and
// reason as a pair so that tables of cases can compare them directly.
#pragma once

#include <string>
#include <utility>

#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_state.h"
#include "testing/yk_testing.h"

namespace yk::kernel::testing {

using Codes = std::pair<int32_t, int32_t>;  // completion, reason
inline constexpr Codes kOk{0, 0};

std::string Trim(const char* field, size_t width);

// Attribute records with the values a test starts from.
LocalQueueRecord LocalQueue(const char* name);
RemoteQueueRecord RemoteQueue(const char* name, const char* rname, const char* rqmname, const char* xmitq);
AliasQueueRecord AliasQueue(const char* name, const char* target);

// Connects to the running queue manager as program `program` (user
// "tester"); a failure fails the test. The connection id, -1 on failure.
YKHCONN ConnectAs(const char* program);
// Connects with the connection details `info`, as ConnectAs does.
YKHCONN ConnectWith(const ConnectInfo& info);

class KernelTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the queue manager with `record` (after the default objects are
  // defined it is running). Called by SetUp with the default record.
  void Start(const QMgrRecord& record);

  YKHCONN Connect();
  void Define(const LocalQueueRecord& r) { ASSERT_EQ(DefineQueue(&r, false), 0); }
  void Define(const RemoteQueueRecord& r) { ASSERT_EQ(DefineQueue(&r, false), 0); }
  void Define(const AliasQueueRecord& r) { ASSERT_EQ(DefineQueue(&r, false), 0); }

  Codes Open(YKHCONN c, const char* name, uint32_t options, YKHOBJ* h, const char* qmgr = "");
  Codes Open(YKHCONN c, YKOD* od, uint32_t options, YKHOBJ* h);
  Codes Close(YKHCONN c, YKHOBJ* h, int32_t options = 0);
  Codes Put(YKHCONN c, YKHOBJ h, const std::string& data, YKMD* md = nullptr, uint32_t pmoOptions = 0);
  Codes Put1(YKHCONN c, const char* name, const std::string& data, YKMD* md = nullptr, uint32_t pmoOptions = 0);
  // Gets into a buffer of `bufferLength` bytes; the data got goes to *data.
  Codes Get(YKHCONN c, YKHOBJ h, std::string* data = nullptr, YKMD* md = nullptr, uint32_t options = 0,
            int32_t waitInterval = 0, int32_t bufferLength = 1024, int32_t* dataLength = nullptr);
  Codes Commit(YKHCONN c);
  Codes Backout(YKHCONN c);
  Codes Disconnect(YKHCONN* c);
  // The current depth of a queue, by inquire.
  int32_t Depth(YKHCONN c, const char* name);
  // Integer attribute of a queue, by inquire.
  int32_t Inquire(YKHCONN c, const char* name, int32_t selector);
  // Waits until `n` threads wait on a wait semaphore (waiting gets, signal
  // threads): what a test does next then happens during those waits, however
  // late the threads were started on a busy machine.
  void WaitForWaiters(int n);
};

}  // namespace yk::kernel::testing
