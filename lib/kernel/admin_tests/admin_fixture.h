// A queue manager created and started from its store for the tests of the
// life cycle and the administration calls.
//
// QMgrTest gives a fresh installation in which queue managers can be
// registered as the configuration library registers them (registry records
// under the product key, a directory under YKHOME), created, started and
// stopped. AdminTest registers, creates and starts "QM1" and connects once.
// Helpers return (completion, reason) pairs so that tables of cases compare
// them directly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/kernel/admin.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_state.h"
#include "testing/yk_testing.h"

namespace yk::kernel::admin_testing {

using Codes = std::pair<int32_t, int32_t>;  // completion, reason
inline constexpr Codes kOk{0, 0};
inline Codes Failed(int32_t reason) { return {2, reason}; }

// A 48-character field as a string without its trailing blanks and NULs.
std::string Trim(const char* field, size_t width);
// `text` blank-padded to `width` characters.
std::string Padded(const std::string& text, size_t width = 48);

// The registry record of the configuration library for `name48` (already
// blank-padded to 48 bytes or shorter) in `slot`, with `directory` as its
// text; raises LastQueueManagerIndex to `slot` when it is lower.
void WriteRegistryRecord(int slot, const std::string& name, const std::string& directory,
                         uint32_t deleteMark = 0);

// The attribute arrays of one administration call, built selector by
// selector.
struct Attrs {
  std::vector<int32_t> selectors;
  std::vector<int32_t> ints;
  std::string chars;
  Attrs& Int(int32_t selector, int32_t value);
  Attrs& Text(int32_t selector, const std::string& text, size_t width);
  Attrs& Name(int32_t selector, const std::string& name) { return Text(selector, name, 48); }
  // Gives integer selector `selector` (already in the list) another value.
  Attrs& Replace(int32_t selector, int32_t value);
  // Drops the last selector (an integer one).
  Attrs& DropLastInt();
  int32_t count() const { return static_cast<int32_t>(selectors.size()); }
};

// Every attribute a definition without a like object gives: 30 for a local
// queue (all but DEFTYPE) and a model queue, 7 alias, 8 remote.
Attrs LocalQueueAttrs();
Attrs ModelQueueAttrs();
Attrs AliasQueueAttrs(const std::string& target);
Attrs RemoteQueueAttrs(const std::string& rname, const std::string& rqmname, const std::string& xmitq);

LpiObjectSelector Selector(uint32_t kind, const std::string& name);

class QMgrTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers `name` in `slot` with the directory HomeDir()/QMGRS/<name>/,
  // which it makes; returns the directory.
  std::string Register(const std::string& name, int slot = 0);
  std::string StoreFile(const std::string& name) const;

  Codes Create(const std::string& name, const std::string& description = "a test queue manager",
               int32_t triggerInterval = 999999999, int32_t maxHandles = 256, int32_t maxUncommitted = 10000);
  Codes Start(const std::string& name);
  Codes Stop();

  // Queue-interface calls on connection `c`.
  YKHCONN Connect();
  Codes Open(YKHCONN c, const std::string& queue, uint32_t options, YKHOBJ* h);
  Codes Close(YKHCONN c, YKHOBJ* h);
  Codes Put(YKHCONN c, YKHOBJ h, const std::string& data, int32_t persistence = YKPER_PERSISTENT,
            int32_t priority = 0, uint32_t pmoOptions = 0, YKMD* md = nullptr);
  Codes Get(YKHCONN c, YKHOBJ h, std::string* data, uint32_t options = 0, int32_t wait = 0);
  Codes Commit(YKHCONN c);

  // Administration calls on connection `c`.
  Codes Define(YKHCONN c, uint32_t kind, const std::string& name, const Attrs& attrs,
               const std::string& like = "", int32_t replace = 0, std::vector<int32_t>* errors = nullptr);
  Codes Set(YKHCONN c, uint32_t kind, const std::string& name, const Attrs& attrs, int32_t force = 0);
  Codes Inq(YKHCONN c, uint32_t kind, const std::string& name, const std::vector<int32_t>& selectors,
            std::vector<int32_t>* ints, std::string* chars);
  Codes Delete(YKHCONN c, uint32_t kind, const std::string& name, int32_t purge = 0);
  int32_t InqInt(YKHCONN c, const std::string& queue, int32_t selector);
  std::string InqText(YKHCONN c, uint32_t kind, const std::string& name, int32_t selector, size_t width);
  Codes DefineLocal(YKHCONN c, const std::string& name);
  // True once a get of connection `c` waits on one of its handles.
  bool WaitingGet(YKHCONN c);
};

// "QM1" registered, created and started, with connection `conn`.
class AdminTest : public QMgrTest {
 protected:
  void SetUp() override;
  // Stops and starts "QM1" again and connects anew.
  void Restart();
  YKHCONN conn = 0;
};

}  // namespace yk::kernel::admin_testing
