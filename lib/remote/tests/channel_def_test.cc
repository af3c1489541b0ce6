// The channel definition operations in one process: the stored bytes, the
// codes, the secrets, YKSERVER, where the files are, and the reset.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/remote/tests/channel_def_test_support.h"

namespace yk::mca::testing {
namespace {

// Reads in the machine's byte order at any alignment, without a range check: the caller must know
// that the bytes reach `at + 4`.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

class DefinitionFileTest : public ChannelDefTest {};

// The record a caller-form sender with blank exits stores, byte for byte.
void ExpectExactFile(const std::vector<uint8_t>& file, const rrxOldChannelDef& written) {
  // A header of 24 bytes, one record of 1564 and an end marker of 4 make 1592. The record is 1540
  // bytes of definition, three tail words and 12 bytes of lists. The size is asserted first
  // because the reads below have no range check.
  ASSERT_EQ(file.size(), 1592u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZYKR");
  const uint32_t header[5] = {1584, 1564, 0, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Word(file, 4 + 4 * i), header[i]) << "header word " << i;
  const size_t record = 24;
  rrxChannelDef expected = written.Def;
  expected.StrucVersion = 4;
  expected.StrucLength = 1540;
  // The short name is the first 20 bytes of the connection name:
  // "a.very.long.host.name.example(1414)" gives "a.very.long.host.nam".
  std::memcpy(expected.ShortConnectionName, expected.ConnectionName, 20);
  expected.HeartbeatInterval = 0;
  expected.BatchInterval = 0;
  std::memset(&expected.ExitNameLength, 0, 1540 - offsetof(rrxChannelDef, ExitNameLength));
  // The exits are kept in the lists behind the definition, so their single fields are stored as
  // NULs although the caller passed blanks. The 96 bytes span the three user data fields of 32
  // bytes.
  std::memset(expected.MsgExit, 0, 128);
  std::memset(expected.SendExit, 0, 128);
  std::memset(expected.ReceiveExit, 0, 128);
  std::memset(expected.MsgUserData, 0, 96);
  EXPECT_EQ(std::memcmp(file.data() + record, &expected, sizeof expected), 0);
  EXPECT_EQ(Word(file, record + 20), 4u);
  EXPECT_EQ(Word(file, record + 1480), 0u);
  EXPECT_EQ(Word(file, record + 1484), 0u);
  EXPECT_EQ(Word(file, record + 1540), 0u);
  EXPECT_EQ(Word(file, record + 1544), 0u);
  // A blank exit field packs as one empty entry, \x02, and the end of its list, \x01, so six lists
  // of 2 bytes give 12.
  EXPECT_EQ(Word(file, record + 1548), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(file[record + 1552 + 2 * i], 0x02);
    EXPECT_EQ(file[record + 1553 + 2 * i], 0x01);
  }
  EXPECT_EQ(Word(file, 1588), 0u);  // end marker
}

TEST_F(DefinitionFileTest, ACallerFormSenderIsStoredByteForByteInBothFiles) {
  rrxOldChannelDef definition = BlankExitDefinition("SDR1", rrxCT_SENDER, "a.very.long.host.name.example(1414)");
  definition.Def.HeartbeatInterval = 60;  // the caller form does not carry it: stored as 0
  definition.Def.BatchInterval = 50;
  // The null name stands for the queue manager's definition file and "*" for the client channel
  // table. The cast gives both elements one type, without which the braced list would not compile.
  for (const char* file_name : {static_cast<const char*>(nullptr), "*"}) {
    rrxChannelDefHandle* handle = Open(file_name);
    // Each write gets its own copy, so `definition` stays exactly as built for the comparison
    // below.
    rrxOldChannelDef copy = definition;
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &copy, &work_), 0u);
    Close(handle);
  }
  ExpectExactFile(FileBytes(DefinitionPath()), definition);
  ExpectExactFile(FileBytes(QMgrDirectory() + "/ZYKCLCHL.TAB"), definition);

  rrxChannelDefHandle* handle = Open(nullptr, 1);
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "SDR1", &read), 0u);
  Close(handle);
  // The caller form shows the first entry of each list in its field. Without that lone empty entry
  // the stored \x02\x01 is just \x01, which makes 6 bytes instead of 12.
  EXPECT_EQ(read.ExitListsLen, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.ExitLists), 8), std::string(6, '\x01') + std::string(2, '\0'));
  EXPECT_EQ(std::string(read.Def.MsgExit, 128), std::string(128, '\0'));
  EXPECT_EQ(read.Def.HeartbeatInterval, 0u);
}

TEST_F(DefinitionFileTest, WriteInsertsOrReplacesWhatWasJustRead) {
  rrxChannelDefHandle* handle = Open();
  // The names go in out of order, so the sorted walk below must get its order from the names and
  // not from the time of writing.
  for (const char* name : {"B", "AA", "ABD", "ABC"}) {
    rrxOldChannelDef definition = BlankExitDefinition(name, rrxCT_SENDER);
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u) << name;
  }
  rrxOldChannelDef definition = BlankExitDefinition("ABC", rrxCT_SENDER, "first(1)");
  // ABC has not been read on this handle, so the write counts as an insert and meets the existing
  // name.
  EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), rrcE_ALREADY_EXISTS);
  EXPECT_EQ(work_.Error.ReturnCode, 0u) << "already-exists is not recorded";

  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "ABC", &read), 0u);
  definition = BlankExitDefinition("ABC", rrxCT_SENDER, "second(2)");
  // The read of ABC just above makes this write a replace, and the write uses that up: the next
  // one is an insert again and is refused.
  EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), rrcE_ALREADY_EXISTS) << "replaced only once";
  ASSERT_EQ(ReadOld(handle, "ABC", &read), 0u);
  EXPECT_EQ(PaddedTextOf(read.Def.ConnectionName, 264), "second(2)");

  uint16_t length = sizeof read;
  // "AB" is no stored name in full. The walk starts at the first name not below it, which passes
  // over AA, and goes on through ABC, ABD and B.
  ASSERT_EQ(rrxGetFirstOldChannelDef(handle, "AB", &length, &read, &work_), 0u);
  EXPECT_EQ(PaddedTextOf(read.Def.ChannelName, 20), "ABC");
  std::vector<std::string> rest;
  uint32_t rc;
  while ((rc = rrxGetNextOldChannelDef(handle, &length, &read, &work_)) == 0) {
    rest.push_back(PaddedTextOf(read.Def.ChannelName, 20));
  }
  EXPECT_EQ(rc, rrcE_NOT_FOUND);
  EXPECT_EQ(rest, (std::vector<std::string>{"ABD", "B"}));
  EXPECT_EQ(length, sizeof read) << "the caller's length is not changed";
  EXPECT_EQ(work_.Error.ReturnCode, 0u) << "the end of the walk is not recorded";

  EXPECT_EQ(ReadOld(handle, "NONE", &read), rrcE_CHANNEL_NOT_FOUND);
  // Unlike the existing name and the end of the walk above, a name that a direct read cannot find
  // is recorded in the work area.
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_CHANNEL_NOT_FOUND);
  Close(handle);
  EXPECT_EQ(rrxCloseChannelDef(handle, &work_), rrcE_BAD_PARAMETER) << "a closed handle";
  EXPECT_EQ(ReadOld(handle, "ABC", &read), rrcE_BAD_PARAMETER);
}

TEST_F(DefinitionFileTest, AReplaceOfADefinitionDeletedMeanwhileStoresNothing) {
  rrxChannelDefHandle* writer = Open();
  rrxChannelDefHandle* deleter = Open();
  rrxOldChannelDef definition = BlankExitDefinition("GONE", rrxCT_RECEIVER);
  ASSERT_EQ(rrxWriteOldChannelDef(writer, &definition, &work_), 0u);
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(writer, "GONE", &read), 0u);
  ASSERT_EQ(ReadOld(deleter, "GONE", &read), 0u);
  ASSERT_EQ(rriDeleteChannelDef(deleter, Name20("GONE").c_str(), &work_), 0u);
  // The writer's earlier read makes this a replace. With the record gone it must fail and not fall
  // back to an insert, which would bring the deleted definition back.
  EXPECT_EQ(rrxWriteOldChannelDef(writer, &read, &work_), rrcE_CHANNEL_NOT_FOUND);
  EXPECT_EQ(ReadOld(deleter, "GONE", &read), rrcE_CHANNEL_NOT_FOUND);
  Close(writer);
  Close(deleter);
}

// The trace lines of the test collector, joined.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for two digits and the ending NUL. The text is upper case without separators: "fred"
  // becomes 66726564.
  char digits[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

TEST_F(DefinitionFileTest, AUserIdAndPasswordAreStoredEncipheredAndNeverTraced) {
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(kTraceComponentRemote);

  rrxOldChannelDef definition = BlankExitDefinition("SECRET", rrxCT_SENDER);
  std::memcpy(definition.Def.UserIdentifier, "fred        ", 12);
  std::memcpy(definition.Def.Password, "secret      ", 12);
  rrxChannelDefHandle* handle = Open();
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  EXPECT_EQ(std::string(definition.Def.Password, 6), "secret") << "the caller's copy stays clear";
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "SECRET", &read), 0u);
  EXPECT_EQ(std::string(read.Def.UserIdentifier, 12), "fred        ");
  EXPECT_EQ(std::string(read.Def.Password, 12), "secret      ");
  // The mark tells how the fields are kept in the file; in the form just read they are already
  // clear.
  EXPECT_EQ(read.FieldsEnciphered, 1u);
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &read, &work_), 0u);  // a replace traces the record too

  // A refused write with the secrets dumps the definition into pxrd.log.
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + 16, 0);
  std::memcpy(record.data(), &definition, sizeof(rrxStoredChannelDef));
  // Only 16 bytes follow the fixed part, so 10001 must be refused on the length alone, before any
  // list is scanned. The record also carries the clear secrets, which gives the error dump
  // something it could leak.
  reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = 10001;
  EXPECT_EQ(rrxWriteChannelDef(handle, record.data(), &work_), rrcE_BAD_PARAMETER);
  Close(handle);

  const std::vector<uint8_t> file = FileBytes(DefinitionPath());
  EXPECT_FALSE(Contains(file, "fred"));
  EXPECT_FALSE(Contains(file, "secret"));
  const size_t stored = 24;  // the only record, in the first slot
  ASSERT_GE(file.size(), stored + 1552);
  EXPECT_EQ(Word(file, stored + 1544), 1u);

  // The lines are taken before the trace is ended and the collector stopped.
  const std::string trace = Joined(collector.Lines());
  xtrTraceTerm(kTraceComponentRemote);
  collector.Stop();
  // The searches for absent secrets further down would also pass on an empty trace or log, so a
  // text known to be written is looked for in each of them first.
  EXPECT_NE(trace.find("Write Channel data"), std::string::npos) << "the trace was collected";
  // The log's path is fixed at a process's first record: CTest runs each
  // case in a process of its own.
  const std::vector<uint8_t> pxrd = FileBytes(yk::common::DefaultLogDirectory() + "/pxrd.log");
  EXPECT_NE(std::string(pxrd.begin(), pxrd.end()).find("ExitListsLen too large"), std::string::npos);
  // The user id and password lie side by side, 12 bytes each, at 984 in the record and so at 1008
  // in the file.
  const uint8_t* enciphered = file.data() + stored + 984;
  const uint8_t clear[] = "fred        secret      ";
  for (const std::string& shown : {trace, std::string(pxrd.begin(), pxrd.end())}) {
    EXPECT_EQ(shown.find("fred"), std::string::npos);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_EQ(shown.find(Hex(clear, 4)), std::string::npos);       // "fred" in hexadecimal
    EXPECT_EQ(shown.find(Hex(clear + 12, 4)), std::string::npos);  // "secr"
    // Searching by groups of four bytes, six in all, still finds a dump that spaces or breaks its
    // hexadecimal after every fourth byte; a single search for all 24 bytes would miss it.
    for (size_t group = 0; group < 24; group += 4) {
      EXPECT_EQ(shown.find(Hex(enciphered + group, 4)), std::string::npos) << "enciphered group " << group;
    }
  }
}

TEST_F(DefinitionFileTest, BlankSecretsAreStoredPlain) {
  rrxOldChannelDef definition = BlankExitDefinition("PLAIN", rrxCT_SENDER);
  rrxChannelDefHandle* handle = Open();
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  Close(handle);
  const std::vector<uint8_t> file = FileBytes(DefinitionPath());
  // Enciphering depends on the content: with both fields blank, the 24 bytes stay blanks and the
  // mark at 1544 stays 0.
  EXPECT_EQ(std::string(file.begin() + 24 + 984, file.begin() + 24 + 1008), std::string(24, ' '));
  EXPECT_EQ(Word(file, 24 + 1544), 0u);
  EXPECT_FALSE(std::filesystem::exists(home() + "/storedfield.key")) << "no key is made for nothing";
}

TEST_F(DefinitionFileTest, ExitTextsThatWouldBreakTheListsAreRefused) {
  rrxChannelDefHandle* handle = Open();
  rrxOldChannelDef definition = BlankExitDefinition("EXITS", rrxCT_SENDER);
  // In the stored lists \x02 ends an entry, so inside a field it would split the user data in two.
  // The write refuses the whole definition.
  definition.Def.SendUserData[3] = '\x02';
  EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), rrcE_BAD_PARAMETER);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_BAD_PARAMETER);
  rrxPrepareWorkArea(&work_, -1, "QM1");

  struct Lists {
    const char* what;
    std::string bytes;
    uint32_t expected;
  };
  // Lists pass when they are empty altogether, or when exactly six \x01 close them and each entry
  // has its \x02. In the fourth case the count of \x01 is right, but the first one comes while AB
  // is still open. The literal is split before B because B is a hexadecimal digit and would be
  // drawn into the escape.
  const Lists cases[] = {
      {"empty", "", 0u},
      {"six lists", "A\x02" "B\x02\x01\x01\x01\x01\x01\x01", 0u},
      {"five lists", "\x01\x01\x01\x01\x01", rrcE_BAD_PARAMETER},
      {"an entry without its end", "AB\x01\x01\x01\x01\x01\x01", rrcE_BAD_PARAMETER},
      {"bytes after the sixth list", std::string("\x01\x01\x01\x01\x01\x01") + "X", rrcE_BAD_PARAMETER},
  };
  int number = 0;
  for (const Lists& lists : cases) {
    // Each case has a name of its own, L0 to L4, so a record accepted earlier cannot make a later
    // one fail as already existing.
    rrxOldChannelDef base = BlankExitDefinition("L" + std::to_string(number++), rrxCT_SENDER);
    std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + lists.bytes.size());
    std::memcpy(record.data(), &base, sizeof(rrxStoredChannelDef));
    reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(lists.bytes.size());
    std::memcpy(record.data() + sizeof(rrxStoredChannelDef), lists.bytes.data(), lists.bytes.size());
    EXPECT_EQ(rrxWriteChannelDef(handle, record.data(), &work_), lists.expected) << lists.what;
    rrxPrepareWorkArea(&work_, -1, "QM1");
  }
  rrxOldChannelDef read;
  EXPECT_EQ(ReadOld(handle, "EXITS", &read), rrcE_CHANNEL_NOT_FOUND) << "nothing stored";
  Close(handle);
}

TEST_F(DefinitionFileTest, ANulEndedExitPacksWithItsNul) {
  rrxOldChannelDef definition = BlankExitDefinition("NUL", rrxCT_SENDER);
  std::memset(definition.Def.MsgExit, 'x', 128);
  // The field now holds EXIT, a NUL and 123 x's. Packing stops with the first NUL, which stays in
  // the entry, so the x's never reach the lists.
  std::memcpy(definition.Def.MsgExit, "EXIT\0", 5);
  std::memcpy(definition.Def.ReceiveUserData, "data", 4);
  rrxChannelDefHandle* handle = Open();
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  std::vector<uint8_t> buffer(2584);
  uint16_t length = static_cast<uint16_t>(buffer.size());
  ASSERT_EQ(rrxReadChannelDef(handle, Name20("NUL").c_str(), 0, &length, buffer.data(), &work_), 0u);
  const std::string lists(buffer.begin() + 1552, buffer.begin() + length);
  // The explicit length 7 keeps the NUL inside the literal. The receive data has no NUL and packs
  // at its full width, "data" and 28 blanks, while a field of blanks alone packs as an empty
  // entry.
  EXPECT_EQ(lists, std::string("EXIT\0\x02\x01", 7) + "\x02\x01\x02\x01\x02\x01\x02\x01" +
                       std::string("data") + std::string(28, ' ') + "\x02\x01");
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "NUL", &read), 0u);
  EXPECT_EQ(TextOf(read.Def.MsgExit, 128), "EXIT");
  EXPECT_EQ(PaddedTextOf(read.Def.ReceiveUserData, 32), "data");
  Close(handle);
}

// A definition may hold several exits of a kind (the graphical
// administration keeps them); the administration programs' form shows the
// first of each. Read and written back through that form, however long
// its lists, it keeps the further exits of every list whose field the
// form leaves alone (a change of other attributes); a list the form
// changes, and every list of a form made anew for the name (a replacing
// define), is the form's one exit.
TEST_F(DefinitionFileTest, AChangeThroughTheAdministrationFormKeepsTheExitsItLeavesAlone) {
  struct Case {
    const char* name;
    int data_entries;  // message exit user data entries: long lists need many
  };
  for (const Case& test : {Case{"SHORT", 2}, Case{"LONG", 60}}) {
    SCOPED_TRACE(test.name);
    std::string msg_data;
    // An entry takes 30 bytes with its \x02, or 31 from DATA10 on, so 60 entries come to 1850
    // bytes and 2 entries to 60.
    for (int i = 0; i < test.data_entries; ++i) msg_data += "DATA" + std::to_string(i) + std::string(24, '.') + "\x02";
    // In list order: message exits EXA and EXB, the message data, two empty send lists, receive
    // exits RCV1 and RCV2, and an empty receive data list.
    const std::string lists = std::string("EXA(f)\x02") + "EXB(f)\x02\x01" + msg_data + "\x01" + "\x01" + "\x01" +
                              "RCV1(f)\x02RCV2(f)\x02\x01" + "\x01";
    rrxChannelDefHandle* handle = Open();
    const rrxOldChannelDef base = BlankExitDefinition(test.name, rrxCT_SENDER);
    std::vector<uint8_t> record(1552 + lists.size());
    std::memcpy(record.data(), &base, 1552);
    std::memcpy(record.data() + 1552, lists.data(), lists.size());
    reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(lists.size());
    ASSERT_EQ(rrxWriteChannelDef(handle, record.data(), &work_), 0u);
    // Returns the list bytes as stored, behind the fixed 1552. It also expects a description that
    // begins with "changed", so it can be used only after a write that set one.
    auto stored_lists = [&] {
      std::vector<uint8_t> buffer(1552 + 10000);
      uint16_t length = static_cast<uint16_t>(buffer.size());
      EXPECT_EQ(rrxReadChannelDef(handle, Name20(test.name).c_str(), 0, &length, buffer.data(), &work_), 0u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + offsetof(rrxChannelDef, Desc), 7), "changed");
      return std::string(buffer.begin() + 1552, buffer.begin() + length);
    };

    rrxOldChannelDef form;
    ASSERT_EQ(ReadOld(handle, test.name, &form), 0u);
    EXPECT_EQ(TextOf(form.Def.MsgExit, 128), "EXA(f)");
    EXPECT_EQ(TextOf(form.Def.MsgUserData, 32), "DATA0" + std::string(24, '.'));
    EXPECT_EQ(TextOf(form.Def.ReceiveExit, 128), "RCV1(f)");
    std::memset(form.Def.Desc, ' ', 64);
    std::memcpy(form.Def.Desc, "changed", 7);
    // The only exit field that changes; the others go back as they were read.
    std::memset(form.Def.ReceiveExit, ' ', 128);
    std::memcpy(form.Def.ReceiveExit, "RCVNEW(f)", 9);
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &form, &work_), 0u);
    // The first entries are the form's fields as the caller form packs
    // them (up to and with the first NUL).
    const std::string empty("\0\x02\x01", 3);
    // EXB and the data after DATA0 survive because their fields went back unchanged. RCV2 is
    // dropped because the receive exit was changed, and RCVNEW(f), having no NUL, is packed with
    // 119 blanks to the full 128.
    EXPECT_EQ(stored_lists(), std::string("EXA(f)\0\x02", 8) + "EXB(f)\x02\x01" + "DATA0" + std::string(24, '.') +
                                  std::string("\0\x02", 2) + msg_data.substr(msg_data.find('\x02') + 1) + "\x01" +
                                  empty + empty + "RCVNEW(f)" + std::string(119, ' ') + "\x02\x01" + empty);

    // A form made anew for the name replaces every list.
    rrxOldChannelDef fresh = BlankExitDefinition(test.name, rrxCT_SENDER);
    std::memcpy(fresh.Def.Desc, "changed", 7);
    // This read allows the write to replace the name, but the form it fills is not the one
    // written. `fresh` did not come from a read, so no stored entry is carried over into it.
    ASSERT_EQ(ReadOld(handle, test.name, &form), 0u);
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &fresh, &work_), 0u);
    EXPECT_EQ(stored_lists(), std::string("\x02\x01\x02\x01\x02\x01\x02\x01\x02\x01\x02\x01"));
    Close(handle);
  }
}

// ---- YKSERVER and where the files are ----

class ClientTableTest : public ChannelDefTest {};

TEST_F(ClientTableTest, YkserverGivesOneClientDefinition) {
  // The value has the shape channel/transport/connection, and the file name "!" makes the
  // operations take it in place of a table.
  setenv("YKSERVER", "ch1/tcp/host(1414)", 1);
  rrxChannelDefHandle* handle = Open("!", 1);
  rrxOldChannelDef read;
  std::memset(&read, 0x55, sizeof read);
  uint16_t length = sizeof read;
  ASSERT_EQ(rrxGetFirstOldChannelDef(handle, nullptr, &length, &read, &work_), 0u);
  EXPECT_EQ(std::string(read.Def.ChannelName, 20), Name20("ch1"));
  EXPECT_EQ(read.Def.ChannelType, rrxCT_CLIENT_CONNECTION);
  EXPECT_EQ(read.Def.TransportType, rrxTT_TCP);
  EXPECT_EQ(PaddedTextOf(read.Def.ConnectionName, 264), "host(1414)");
  EXPECT_EQ(std::string(read.Def.QMgrName, 48), "*" + std::string(47, '\0'));
  EXPECT_EQ(read.Def.MaxMsgLength, 4194304u);
  EXPECT_EQ(rrxGetNextOldChannelDef(handle, &length, &read, &work_), rrcE_NOT_FOUND);
  Close(handle);
  EXPECT_FALSE(std::filesystem::exists(QMgrDirectory() + "/ZYKCLCHL.TAB")) << "no file opened";
}

TEST_F(ClientTableTest, BadYkserverValuesAreRefusedWithinBounds) {
  struct Case {
    std::string value;
    uint32_t expected;
  };
  // The whole value may have 99 characters, the 8 of "ch1/tcp/" and 91 more, but not 100. A
  // channel name of 21 is one more than its field holds. An unknown protocol has a code of its
  // own, and the case of its letters does not matter, as Lu62 shows.
  const Case cases[] = {
      {"ch1/tcp", rrcE_BAD_YKSERVER_VALUE},
      {"ch1", rrcE_BAD_YKSERVER_VALUE},
      {"ch1/tcp/" + std::string(92, 'h'), rrcE_BAD_YKSERVER_VALUE},  // 100 characters
      {"ch1/tcp/" + std::string(10000, 'h'), rrcE_BAD_YKSERVER_VALUE},
      {std::string(21, 'c') + "/tcp/h", rrcE_BAD_YKSERVER_VALUE},
      {"ch1/decnet/host", rrcE_UNRECOGNISED_PROTOCOL},
      {"ch1/Lu62/host", 0u},
      {"ch1/tcp/" + std::string(91, 'h'), 0u},  // 99 characters
  };
  for (const Case& test : cases) {
    setenv("YKSERVER", test.value.c_str(), 1);
    rrxPrepareWorkArea(&work_, -1, "QM1");
    rrxChannelDefHandle* handle = Open("!", 1);
    rrxOldChannelDef read;
    uint16_t length = sizeof read;
    // The value is refused here, at the first read, and not at the open.
    EXPECT_EQ(rrxGetFirstOldChannelDef(handle, nullptr, &length, &read, &work_), test.expected)
        << test.value.substr(0, 40);
    Close(handle);
  }
}

TEST_F(ClientTableTest, TheTableIsFoundWhereTheEnvironmentSays) {
  const std::string library = home() + "/chllib";
  std::filesystem::create_directories(library);
  rrxOldChannelDef definition = BlankExitDefinition("CL1", rrxCT_CLIENT_CONNECTION);

  struct Case {
    const char* library;
    const char* table;
    std::string expected_path;
  };
  // YKCHLLIB gives the directory and YKCHLTAB the file name. Without the first the queue manager's
  // directory is used, without the second the name ZYKCLCHL.TAB.
  const Case cases[] = {
      {nullptr, nullptr, QMgrDirectory() + "/ZYKCLCHL.TAB"},
      {library.c_str(), nullptr, library + "/ZYKCLCHL.TAB"},
      {library.c_str(), "OTHER.TAB", library + "/OTHER.TAB"},
  };
  for (const Case& test : cases) {
    // Unsetting matters as much as setting: a variable left over from an earlier case or from the
    // caller's environment would move the table.
    if (test.library) setenv("YKCHLLIB", test.library, 1); else unsetenv("YKCHLLIB");
    if (test.table) setenv("YKCHLTAB", test.table, 1); else unsetenv("YKCHLTAB");
    rrxChannelDefHandle* handle = Open("*");
    rrxOldChannelDef copy = definition;
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &copy, &work_), 0u);
    Close(handle);
    EXPECT_TRUE(std::filesystem::exists(test.expected_path)) << test.expected_path;
  }
  unsetenv("YKCHLLIB");
  unsetenv("YKCHLTAB");
  rrxChannelDefHandle* handle = nullptr;
  // With its directory gone, the definition file cannot be found, and the open must leave the
  // handle null.
  std::filesystem::remove_all(QMgrDirectory());
  EXPECT_EQ(rrxOpenChannelDef(1, "QM1", nullptr, &handle, &work_), rrcE_FILE_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
}

// A link at the table's path is never followed: not to read a table kept
// elsewhere (whose open would also trim what lies past its end), and not to
// make a file where a dangling link points. Nothing changes at either end.
TEST_F(ClientTableTest, ALinkAtTheTablesPathIsNeverFollowed) {
  const std::string library = home() + "/chllib";
  const std::string elsewhere = home() + "/elsewhere";
  std::filesystem::create_directories(library);
  std::filesystem::create_directories(elsewhere);
  setenv("YKCHLLIB", elsewhere.c_str(), 1);
  rrxChannelDefHandle* handle = Open("*");
  rrxOldChannelDef definition = BlankExitDefinition("CL1", rrxCT_CLIENT_CONNECTION);
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  Close(handle);
  const std::string table = elsewhere + "/ZYKCLCHL.TAB";
  // Bytes past the table's end give an open that followed the link something to trim, which the
  // comparison at the end would show. The temporary stream closes with this statement, so they are
  // in the file before it is read.
  std::ofstream(table, std::ios::binary | std::ios::app) << std::string(64, 'x');
  const std::vector<uint8_t> before = FileBytes(table);

  setenv("YKCHLLIB", library.c_str(), 1);
  const std::string link = library + "/ZYKCLCHL.TAB";
  struct Case {
    std::string target;
    int32_t mode;
  };
  // The existing table is tried in both modes. The last target does not exist, so an open in mode
  // 2 that followed the link would create it.
  const Case cases[] = {{table, 1}, {table, 2}, {elsewhere + "/made.TAB", 2}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.target + " mode " + std::to_string(test.mode));
    // Removes the link itself and not its target; on the first pass there is none and nothing
    // happens.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(test.target, link);
    rrxPrepareWorkArea(&work_, -1, "QM1");
    handle = nullptr;
    EXPECT_EQ(rrxOpenChannelDef(test.mode, "QM1", "*", &handle, &work_), rrcE_FILE_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(FileBytes(table), before);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/made.TAB"));
}

// ---- Reset ----

TEST_F(DefinitionFileTest, ResetRecordsAPendingSequenceNumber) {
  rrxChannelDefHandle* handle = Open();
  for (auto [name, type] : {std::pair{"RCV", rrxCT_RECEIVER}, std::pair{"CLIENT", rrxCT_CLIENT_CONNECTION}}) {
    rrxOldChannelDef definition = BlankExitDefinition(name, type);
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  }
  Close(handle);

  rrxOldChannelDef read;
  // The order matters: a new record already holds 0, so 0 proves something only when it has to
  // replace the earlier 1.
  for (uint32_t number : {1u, 0u}) {
    ASSERT_EQ(rrxResetChannel(Name20("RCV").c_str(), number, &work_), 0u);
    handle = Open(nullptr, 1);
    ASSERT_EQ(ReadOld(handle, "RCV", &read), 0u);
    EXPECT_EQ(read.PendingResetSeq, number);
    Close(handle);
  }
  // CLIENT is in the file, so it is refused for its type, whereas NONE below fails because it has
  // no record.
  EXPECT_EQ(rrxResetChannel(Name20("CLIENT").c_str(), 5, &work_), rrcE_BAD_CHANNEL_TYPE);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_BAD_CHANNEL_TYPE);
  rrxPrepareWorkArea(&work_, -1, "QM1");
  EXPECT_EQ(rrxResetChannel(Name20("NONE").c_str(), 5, &work_), rrcE_CHANNEL_NOT_FOUND);
}

// ---- Delete ----

// No queue manager runs here: the client channel table's definition goes
// without a connection, the status table or the sync store.
TEST_F(ClientTableTest, DeleteFromTheClientTableTouchesNothingElse) {
  rrxChannelDefHandle* handle = Open("*");
  for (const char* name : {"CL1", "CL2"}) {
    rrxOldChannelDef definition = BlankExitDefinition(name, rrxCT_CLIENT_CONNECTION);
    ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  }
  Close(handle);

  ASSERT_EQ(rrxDeleteChannel("*", Name20("CL1").c_str(), &work_), 0u);
  EXPECT_EQ(work_.Hconn, -1);
  EXPECT_EQ(work_.StatusTable, nullptr);
  handle = Open("*", 1);
  rrxOldChannelDef read;
  EXPECT_EQ(ReadOld(handle, "CL1", &read), rrcE_CHANNEL_NOT_FOUND);
  EXPECT_EQ(ReadOld(handle, "CL2", &read), 0u);
  Close(handle);
  EXPECT_EQ(rrxDeleteChannel("*", Name20("CL1").c_str(), &work_), rrcE_CHANNEL_NOT_FOUND);

  // A fresh work area looks for the status table on its own account; not finding one shows that
  // the delete did not create it.
  rrxWorkArea other;
  rrxPrepareWorkArea(&other, -1, "QM1");
  EXPECT_EQ(rrxAccessStatusTable(0, &other), rrcE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(QMgrDirectory() + "/ZYKRSYNA.DAT"));
}

}  // namespace
}  // namespace yk::mca::testing
