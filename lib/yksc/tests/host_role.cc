// The command server's host in a child process: what the administration
// program's command-server page does, without its window. See
// cmdsrv_test_support.h for the notice it leaves after each request.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"
#include "yk/ykapi.h"

namespace {

using namespace yk::cmdsrv::testing;

// The number of memory mappings the process has.
int32_t MappingCount() {
  // The kernel lists one mapping per line here, so counting lines counts mappings. If the file
  // cannot be opened, the loop ends at once and the result is 0.
  std::ifstream maps("/proc/self/maps");
  int32_t count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}

// argv[1]: the queue manager's name.
YK_CHILD_ROLE(cmdhost) {
  const std::string qmgr = argc > 1 ? argv[1] : "QM1";
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  // A completion short of failure lets the host go on here, whereas creating the command queue
  // must end in YKCC_OK. Each failing step returns its own exit code, 10 to 15, so the parent can
  // tell which one it was.
  if (cc == YKCC_FAILED) return 10;
  pcmCreateCommandQueue(hconn, &cc, &rc);
  if (cc != YKCC_OK) return 11;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, kCommandQueue);
  YKHOBJ queue = 0;
  // YKOO_INQUIRE is needed beside the input option because YKINQ below uses this same handle.
  YKOPEN(hconn, &od, YKOO_INPUT_EXCLUSIVE | YKOO_INQUIRE, &queue, &cc, &rc);
  if (cc == YKCC_FAILED) return 12;
  const int32_t maxLengthSelector = yk::sel::MAXMSGL;
  int32_t maxLength = 0;
  YKINQ(hconn, queue, 1, &maxLengthSelector, 1, &maxLength, 0, nullptr, &cc, &rc);
  if (cc == YKCC_FAILED) return 13;
  // The buffer has room for the longest message the queue takes, but never less than 6076 bytes: a
  // maximum of 4096 still gives 6076.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(maxLength, 6076)));
  std::vector<uint8_t> reply(kCommandReplyBufferSize);
  char name[49] = {};
  YKSetField(name, 48, qmgr.c_str());

  YKOD logOd = MakeDefaultYKOD();
  YKSetField(logOd.objectName, kHostLog);
  const yk::os::RegistryKey product = yk::os::RegistryKey::Open(yk::os::kProductKey);
  for (;;) {
    // The get fills in md, whose msgId is used further down, so each round starts from a fresh
    // descriptor.
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_WAIT | YKGMO_ACCEPT_TRUNCATED_MSG | YKGMO_NO_SYNCPOINT;
    gmo.waitInterval = 1000;
    int32_t length = 0, getCode = -1, getReason = -1;
    YKGET(hconn, queue, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &getCode,
          &getReason);
    if (getCode == YKCC_FAILED) {
      if (getReason == YKRC_NO_MSG_AVAILABLE) continue;
      return 14;
    }
    // A truncated get reports the whole length: the request is what the
    // buffer holds.
    const int32_t held = std::min(length, static_cast<int32_t>(buffer.size()));
    pcmProcessMessage(hconn, 0, queue, &md, held, buffer.data(), reply.data(), name, &getCode, &getReason);

    // Layout: error value at 0, descriptor count at 8, heap at 12, process id at 20, mappings at
    // 24. The fields are copied bytewise because the 8-byte heap figure at 12 is not aligned.
    uint8_t notice[28] = {};
    const auto error = product.QueryValue("CommandServerError");
    // A missing value, or one that is not 8 bytes long, leaves zeros in the notice.
    if (error && error->bytes.size() == 8) std::memcpy(notice, error->bytes.data(), 8);
    const int32_t descriptors = yk::testing::OpenDescriptorCount();
    const uint64_t heap = yk::testing::HeapInUse();
    const int32_t pid = yk::os::CurrentPid();
    std::memcpy(notice + 8, &descriptors, 4);
    std::memcpy(notice + 12, &heap, 8);
    std::memcpy(notice + 20, &pid, 4);
    const int32_t mappings = MappingCount();
    std::memcpy(notice + 24, &mappings, 4);
    YKMD noticeMd = MakeDefaultYKMD();
    // The request's message id becomes the notice's correlation id, which ties each notice to its
    // request.
    std::memcpy(noticeMd.correlId, md.msgId, 24);
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    YKPUT1(hconn, &logOd, &noticeMd, &pmo, sizeof notice, notice, &cc, &rc);
    if (cc == YKCC_FAILED) return 15;
  }
}

}  // namespace
