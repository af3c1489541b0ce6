// Tests of the trace name library: GetNames against known names, fallbacks
// and buffer handling, and the tables against the rule that the first row of
// a return code names it.

#include "lib/common/names/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/names/name_tables.h"

namespace yk::names {
namespace {

// Holds copies of the three names, so they outlive the stack buffers of Lookup and compare with a
// literal by content, not by address.
struct Names {
  std::string component;
  std::string function;
  std::string returnCode;
};

// Makes one GetNames call with three separate buffers. They start uninitialised, and the strings
// are built up to the NUL that GetNames writes. A test interested in one name passes 0 for the
// other ids.
Names Lookup(uint16_t component, uint16_t function, uint32_t returnCode) {
  char componentName[kNameBufferSize];
  char functionName[kNameBufferSize];
  char returnCodeName[kNameBufferSize];
  EXPECT_EQ(0, GetNames(component, function, returnCode, componentName,
                        functionName, returnCodeName));
  return {componentName, functionName, returnCodeName};
}

// The naming rule for return codes, done the slow way: scan the rows
// from the first and take the first match.
const char* FirstRowName(uint32_t code) {
  for (const ReturnCodeName& row : kReturnCodeRows) {
    if (row.code == code) return row.name;
  }
  // Null means that no row has the code; the test of unknown codes relies on that.
  return nullptr;
}

// These sizes also set the limits used by the tests below: 136 rows for component 8 make 135 its
// last named id and 136 its first fallback. A row added to a table moves both.
TEST(NamesTest, TablesHaveTheirSizes) {
  EXPECT_EQ(136u, FunctionNameTable(8).size());
  EXPECT_EQ(141u, FunctionNameTable(20).size());
  EXPECT_EQ(290u, FunctionNameTable(23).size());
  EXPECT_EQ(295u, FunctionNameTable(24).size());
  EXPECT_EQ(77u, FunctionNameTable(19).size());
  EXPECT_EQ(861u, std::size(kReturnCodeRows));
  // Components 22 and 33 have a name but no function table, so they must give an empty span just
  // as the unknown ids do.
  for (uint16_t component : {0, 1, 22, 33, 99, 65535}) {
    EXPECT_TRUE(FunctionNameTable(component).empty()) << component;
  }
}

// The ids around 32768 pin the signed display: 32767 is the last one shown as positive, and 40000
// becomes 40000 - 65536 = -25536.
TEST(NamesTest, ComponentNames) {
  struct Case {
    uint16_t component;
    const char* name;
  };
  const Case cases[] = {
      {8, "Communications"},    {19, "Command Server"},
      {20, "Remote"},           {22, "Data Conversion"},
      {23, "Common Services X"}, {24, "Common Services Y"},
      {33, "Utilities"},        {0, "0"},
      {9, "9"},                 {99, "99"},
      {32767, "32767"},         {32768, "-32768"},
      {40000, "-25536"},        {65535, "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, Lookup(c.component, 0, 0).component) << c.component;
  }
}

struct FunctionCase {
  uint16_t component;
  uint16_t function;
  const char* name;
};

// Covers the first and last id of each table, where a lost or extra row shows up. Ids 114 and 116
// of component 8 share a name, so a name does not identify one id. The empty rows of component 24
// must come back as empty text, not as the fallback.
TEST(NamesTest, FunctionNamesOfSampleIds) {
  const FunctionCase cases[] = {
      {8, 0, "ccxAllocMem"},
      {8, 10, "ccxSetBuffers"},
      {8, 114, "ZYKXARCV"},
      {8, 116, "ZYKXARCV"},
      {8, 135, "ccxYklistener"},
      {20, 0, "rrxOpenChannelDef"},
      {20, 15, "not used"},
      {20, 113, "not used"},
      {20, 73, "YKCONN"},
      {20, 140, "rrxInitStatusTable"},
      {23, 0, "xcsTerminate"},
      {23, 160, "xstAllocateCell"},
      {23, 260, "xppInitialiseDestructorRegistrations"},
      {23, 137, "xihTermQMgrVars"},
      {23, 289, "xllHousekeepSubpool"},
      {24, 0, "xstCreate_Replacement_Mtx_Case"},
      {24, 183, "xstDeleteUnUsedQueues"},
      {24, 184, ""},
      {24, 189, ""},
      {24, 190, "xllOSSpinLockLockForFix"},
      {24, 294, "xllRemoveWaiterBlock"},
      {19, 0, "pcmMain"},
      {19, 58, "ykscMAIN"},
      {19, 76, "pcmValidateQManager"},
  };
  for (const FunctionCase& c : cases) {
    EXPECT_EQ(c.name, Lookup(c.component, c.function, 0).function)
        << c.component << "/" << c.function;
  }
}

// The first id past each table equals the table's size. Id 65535 of component 19 shows why the
// bound must be checked on the unsigned id: taken as a signed -1 it would count as below 77, and
// the lookup would read in front of the table.
TEST(NamesTest, FunctionFallbacks) {
  const FunctionCase cases[] = {
      {8, 136, "function 136"},
      {20, 141, "function 141"},
      {23, 290, "function 290"},
      {24, 295, "function 295"},
      {19, 77, "function 77"},
      {19, 65535, "function -1"},
      {22, 0, "data conversion function 0"},
      {22, 32768, "data conversion function -32768"},
      {33, 7, "utilities function 7"},
      {99, 5, "function 5"},
      {99, 40000, "function -25536"},
      {0, 3, "function 3"},
  };
  for (const FunctionCase& c : cases) {
    EXPECT_EQ(c.name, Lookup(c.component, c.function, 0).function)
        << c.component << "/" << c.function;
  }
}

// Every id of every table comes back through GetNames, and the names keep
// to the row width of 36 characters.
TEST(NamesTest, EveryFunctionIdAnswersFromItsTable) {
  for (uint16_t component : {8, 19, 20, 23, 24}) {
    std::span<const char* const> table = FunctionNameTable(component);
    for (std::size_t id = 0; id < table.size(); ++id) {
      // Stops the test here on a null row, because the next checks read through the pointer.
      ASSERT_NE(nullptr, table[id]);
      // The comparison works both ways: an empty row anywhere else fails, and so does a name that
      // turns up in rows 184 to 189 of component 24.
      const bool emptyRow = component == 24 && id >= 184 && id <= 189;
      EXPECT_EQ(emptyRow, table[id][0] == '\0') << component << "/" << id;
      EXPECT_LE(std::strlen(table[id]), 36u) << component << "/" << id;
      // The cast loses nothing, as the longest table has 295 rows.
      EXPECT_EQ(table[id],
                Lookup(component, static_cast<uint16_t>(id), 0).function);
    }
  }
}

// Component and function are 0 throughout, since only the return code matters here. For the codes
// with two rows, an index that kept the later row would fail.
TEST(NamesTest, ReturnCodeNamesOfSampleRows) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  const Case cases[] = {
      // First and last rows of each run of the table.
      {0x00000000, "OK"},
      {0x00000FA8, "YKRCCF_OBJECT_NAME_ERROR"},
      {0x00800000, "lrcI_NONE"},
      {0x40806002, "xecE_S_INVALID_DESTINATION"},
      {0x10006184, "xecF_W_PXRD_OCCURRED_ON_QM"},
      {0x00007001, "lpiRC_Q_MGR_LOCATION_INVALID"},
      {0x00009001, "rrcI_NORMAL_CHANNEL_END"},
      {0x20809906, "rrcE_PROCEDURE_NOT_FOUND"},
      {0x000008D2, "YKRC_GROUP_ID_ERROR"},
      {0x00007207, "lpiRC_USERID_TRUNCATED"},
      // Rows from the middle.
      {0x000007D1, "YKRC_ALIAS_BASE_Q_TYPE_ERROR"},
      {0x00000805, "YKRC_Q_FULL"},
      {0x10806079, "xecL_W_SEM_OWNER_DIED"},
      {0x20806003, "xecF_E_FAIL"},
      {0x20009504, "rrcE_PROTOCOL_ERROR"},
      {0x10009528, "rrcI_CHANNEL_CLOSED"},
      {0x20009546, "rrcE_UNEXPECTED_RETURN_CODE"},
      {0x000008CF, "YKRC_UOW_NOT_AVAILABLE"},
      {0x00007045, "lpiRC_CSPRC_STORAGE_NOT_AVAILABLE"},
      // Codes with two rows: the first row names the code.
      {0x20800FA5, "lrcE_S_ATTR_VALUE_ERROR"},
      {0x40406109, "xecSTOP"},
      {0x40406110, "xecSTOP_ALL"},
      {0x20007018, "lrcE_S_Q_MGR_STOPPED"},
      {0x00007099, "lrcI_CSPRC_ENTITY_AUTHORIZATIONS"},
      {0x00007086, "lrcI_CSPRC_IMAGE_RECORDED"},
      {0x000007D3, "YKRC_BACKED_OUT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, Lookup(0, 0, c.code).returnCode) << std::hex << c.code;
  }
}

// 0x000007D0 lies just below the named code 0x000007D1, so a search that took the nearest entry
// without comparing codes would give a wrong name. 0xFFFFFFFF lies above each row's code and makes
// a search run to the end of the index.
TEST(NamesTest, UnknownReturnCodesShowAsHexadecimal) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  const Case cases[] = {
      {0xFFFFFFFF, "0xFFFFFFFF"}, {0x00000001, "0x00000001"},
      {0xDEADBEEF, "0xDEADBEEF"}, {0x000007D0, "0x000007D0"},
      {0x80000000, "0x80000000"}, {0xFFFFFFFE, "0xFFFFFFFE"},
  };
  for (const Case& c : cases) {
    // Confirms that the sample has no row, so a row added for it later is reported as such and not
    // only as a wrong text.
    EXPECT_EQ(nullptr, FirstRowName(c.code));
    EXPECT_EQ(c.name, Lookup(0, 0, c.code).returnCode);
  }
}

// The sorted index must give for every code what a scan from the first row
// gives, hold each code once, and miss nothing.
TEST(NamesTest, EveryReturnCodeAnswersWithItsFirstRow) {
  std::span<const ReturnCodeName> index = ReturnCodeIndex();
  std::set<uint32_t> distinct;
  for (const ReturnCodeName& row : kReturnCodeRows) {
    ASSERT_NE(nullptr, row.name);
    EXPECT_NE('\0', row.name[0]) << std::hex << row.code;
    // The longest return code name has 33 characters, for example
    // lpiRC_CSPRC_STORAGE_NOT_AVAILABLE.
    EXPECT_LE(std::strlen(row.name), 33u) << row.name;
    EXPECT_NE(0xFFFFFFFFu, row.code);
    distinct.insert(row.code);
    EXPECT_EQ(FirstRowName(row.code), Lookup(0, 0, row.code).returnCode)
        << std::hex << row.code;
  }
  // Twelve codes have a second row.
  EXPECT_EQ(861u - 12u, distinct.size());
  // With equal sizes (849), strictly rising codes and a row behind each entry, the index can
  // neither miss a code nor hold one twice. The loops below check the last two conditions.
  ASSERT_EQ(distinct.size(), index.size());
  for (std::size_t i = 1; i < index.size(); ++i) {
    // Strictly less, not less or equal: two equal neighbours would be a code listed twice.
    EXPECT_LT(index[i - 1].code, index[i].code) << i;
  }
  for (const ReturnCodeName& entry : index) {
    // Both sides are char pointers, so this compares addresses: the entry has to carry the name
    // pointer its first row holds. A code without a row would give null and fail as well.
    EXPECT_EQ(FirstRowName(entry.code), entry.name);
  }
}

// GetNames writes each name and its NUL and nothing past them, and stays
// within the 64 bytes the caller passes, for the longest names and fallbacks.
TEST(NamesTest, WritesOnlyTheNameAndItsTerminator) {
  struct Case {
    uint16_t component;
    uint16_t function;
    uint32_t code;
  };
  const Case cases[] = {
      {22, 32768, 0xFFFFFFFF},  // "data conversion function -32768"
      {23, 260, 0x00007045},    // longest names of both kinds
      {24, 184, 0},             // empty function name
      {32768, 32768, 1},
  };
  // Any fill byte but NUL would do; a NUL would pass for the terminator in the search below.
  constexpr char kUntouched = 0x5A;
  for (const Case& c : cases) {
    // Twice the promised size, so that a write past the first 64 bytes lands in memory the test
    // owns and can inspect.
    char buffers[3][2 * kNameBufferSize];
    std::memset(buffers, kUntouched, sizeof buffers);
    EXPECT_EQ(0, GetNames(c.component, c.function, c.code, buffers[0],
                          buffers[1], buffers[2]));
    // Taken by reference to keep the array type: `sizeof buffer` is then 128, where a copy would
    // decay to a pointer.
    for (const auto& buffer : buffers) {
      // Only the first 64 bytes are searched, so a NUL further on counts as not terminated. When
      // one is found, end - buffer is the length of the name.
      const char* end = std::find(buffer, buffer + kNameBufferSize, '\0');
      ASSERT_NE(buffer + kNameBufferSize, end) << "not terminated";
      EXPECT_LE(end - buffer, 36);
      // Covers the rest of the 64 bytes as well as the spare half. After the 31 characters of
      // "data conversion function -32768" and their NUL, bytes 32 to 127 must be unchanged, which
      // rules out padding too.
      EXPECT_TRUE(std::all_of(end + 1, buffer + sizeof buffer,
                              [](char b) { return b == kUntouched; }));
    }
  }
}

// Each buffer is null in one call and filled in the other two. The arguments change between calls,
// so text left over from an earlier call cannot satisfy a later check.
TEST(NamesTest, NullBuffersAreSkipped) {
  char component[kNameBufferSize] = "x";
  char function[kNameBufferSize] = "x";
  char code[kNameBufferSize] = "x";
  EXPECT_EQ(0, GetNames(20, 140, 0, nullptr, function, code));
  EXPECT_STREQ("rrxInitStatusTable", function);
  EXPECT_STREQ("OK", code);
  EXPECT_EQ(0, GetNames(20, 140, 1, component, nullptr, code));
  EXPECT_STREQ("Remote", component);
  EXPECT_STREQ("0x00000001", code);
  EXPECT_EQ(0, GetNames(8, 0, 0, component, function, nullptr));
  EXPECT_STREQ("Communications", component);
  EXPECT_STREQ("ccxAllocMem", function);
  EXPECT_EQ(0, GetNames(8, 0, 0, nullptr, nullptr, nullptr));
}

// The first call builds the lookup index; threads of a traced process may
// all make that first call at once.
TEST(NamesTest, FirstLookupsFromManyThreadsAgree) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before any thread starts: each thread touches only its own
  // element, so no lock is needed and the vector never moves.
  std::vector<int> mismatches(8, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop goes on changing `t` while the thread runs.
    threads.emplace_back([t, &mismatches] {
      for (const ReturnCodeName& row : kReturnCodeRows) {
        char name[kNameBufferSize];
        GetNames(0, 0, row.code, nullptr, nullptr, name);
        if (std::strcmp(name, FirstRowName(row.code)) != 0) ++mismatches[t];
      }
    });
  }
  // All threads must be joined before the counters are read, and before the vector they refer to
  // goes away.
  for (std::thread& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(0, m);
}

}  // namespace
}  // namespace yk::names
