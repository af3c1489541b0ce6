// Test support of the channel definitions: an installation with the queue
// manager QM1 registered (its directory made), and small helpers to open,
// write and read definitions and to look at the files' bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"

namespace yk::mca::testing {

class ChannelDefTest : public ChannelLibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // QM1's directory, as the configuration library registered it.
  std::string QMgrDirectory() const { return qmgr_directory_; }
  std::string DefinitionPath() const { return QMgrDirectory() + "/ZYKRFCDA.DAT"; }

  // Opens for update (mode 2) or reading; fails the test on an error.
  rrxChannelDefHandle* Open(const char* file_name = nullptr, int32_t mode = 2);
  void Close(rrxChannelDefHandle* handle);
  // Reads the caller form of `name`; the result of the read.
  uint32_t ReadOld(rrxChannelDefHandle* handle, const std::string& name, rrxOldChannelDef* out);

 private:
  std::string qmgr_directory_;
};

// A caller-form sender definition whose exit fields are blank.
rrxOldChannelDef BlankExitDefinition(const std::string& name, uint32_t type,
                                     const std::string& connection = "partner.example(1414)");
std::vector<uint8_t> FileBytes(const std::string& path);
// True when `needle` appears in `bytes`.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& needle);

}  // namespace yk::mca::testing
