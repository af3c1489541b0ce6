// Stored-field encipherment: the DES block routines against published
// known-answer vectors; enciphering and deciphering fields in place under
// the installation's key, which only an encipher makes; the refusals, each
// recorded with a first-failure record.
#include "lib/remote/stored_field.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/os/installation.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/yk_testing.h"

namespace yk::mca {
namespace {

// Runs the block routines on hexadecimal vectors, then raiSaveData and raiRestoreData on whole
// buffers inside an installation. The small helpers turn hexadecimal text into bytes and back and
// lend a string's storage as unsigned bytes, so one std::string serves as the buffer changed in
// place and as the value compared. The fixture finds the key file and the log, which lets a test
// set a call's result beside the key on disk, the work area's error record and the log text. For
// the race, child processes write their enciphered fields to files that the parent compares.
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Each pair of digits makes one byte, so the 16 digits of a vector give an 8-byte block. A single
// digit left at the end is dropped, and std::stoi throws on a pair that does not start with a
// hexadecimal digit.
std::string Unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The pointer borrows the string's storage, so the string must outlive it and stay unchanged.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(StoredFieldBlocks, PublishedKnownAnswersPassBothWays) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      // A 0 byte ends the key: what follows counts as zero bits, so this
      // key is 0101000000000000, the same as the weak key 0101010101010101
      // once the parity bits are left out.
      {"010100FFFFFFFFFF", "95F8A5E5DD31D900", "8000000000000000"},
      {"00FFFFFFFFFFFFFF", "95F8A5E5DD31D900", "8000000000000000"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.key);
    const std::string key = Unhex(v.key), plain = Unhex(v.plain), cipher = Unhex(v.cipher);
    uint8_t out[8];
    raiEncipherBlock(U(key), U(plain), out);
    EXPECT_EQ(Hex(out, 8), v.cipher);
    // Starts from the published cipher text, not from the result above, so that matching errors in
    // the two directions cannot cancel out.
    raiDecipherBlock(U(key), U(cipher), out);
    EXPECT_EQ(Hex(out, 8), v.plain);
  }
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A user id shorter than 12 characters padded with NULs, then a password.
const std::string kFields = std::string("USER\0\0\0\0\0\0\0\0", 12) + std::string("PASSWORD\0 \0 ", 12);

uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Enciphers kFields under the installation's key and writes the result to
// the file argv[1].
YK_CHILD_ROLE(encipher_fields) {
  std::string data = kFields;
  if (raiSaveData(Bytes(data), 24, nullptr) != 0) return 2;
  std::ofstream(argv[1], std::ios::binary) << data;
  return 0;
}

class StoredFieldTest : public testing::ChannelLibraryTest {
 protected:
  std::string KeyPath() const { return home() + "/storedfield.key"; }
  std::string LogText() const { return FileBytes(std::string(common::DirectoryText(CSCtrl->DataDir)) + "/pxrd.log"); }
};

TEST_F(StoredFieldTest, AnyFieldsComeBackAndTheFirstEncipherMakesAPrivateKey) {
  std::string data = kFields;
  // Checked first, so that the key file found later must come from the encipher.
  ASSERT_FALSE(std::filesystem::exists(KeyPath()));
  ASSERT_EQ(raiSaveData(Bytes(data), 24, &work_), 0u);
  EXPECT_NE(data, kFields);
  EXPECT_EQ(data.find("USER"), std::string::npos);
  EXPECT_EQ(data.find("PASSWORD"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 8);
  const std::string key = FileBytes(KeyPath());
  // A zero byte would end the key for the block routines, and the bits after it would no longer
  // count.
  EXPECT_EQ(key.find('\0'), std::string::npos);

  // Electronic codebook: each block by itself, under the key in the file.
  uint8_t block[8];
  raiEncipherBlock(reinterpret_cast<const uint8_t*>(key.data()), reinterpret_cast<const uint8_t*>(kFields.data()),
                   block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), data.substr(0, 8));

  ASSERT_EQ(raiRestoreData(Bytes(data), 24, &work_), 0u);
  EXPECT_EQ(data, kFields);
  EXPECT_EQ(FileBytes(KeyPath()), key);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);

  // Every byte value occurs once, in 32 blocks, so a routine that treated NUL or high bytes in a
  // field specially would show here.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  std::string copy = all;
  ASSERT_EQ(raiSaveData(Bytes(copy), 256, &work_), 0u);
  ASSERT_EQ(raiRestoreData(Bytes(copy), 256, &work_), 0u);
  EXPECT_EQ(copy, all);
}

TEST_F(StoredFieldTest, ALengthNotOfWholeBlocksIsRefusedAndRecordedAndZeroIsNothing) {
  for (bool encipher : {true, false}) {
    SCOPED_TRACE(encipher ? "encipher" : "decipher");
    // Starts each direction with an empty error record, so the code checked below belongs to this
    // call.
    rrxPrepareWorkArea(&work_, -1);
    std::string data = kFields;
    // 20 bytes are two whole blocks and four over. The unchanged data shows that the refusal comes
    // before the first block is touched, not after 16 bytes.
    const uint32_t rc = encipher ? raiSaveData(Bytes(data), 20, &work_) : raiRestoreData(Bytes(data), 20, &work_);
    EXPECT_EQ(rc, rrcE_BAD_PARAMETER);
    EXPECT_EQ(data, kFields);
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_BAD_PARAMETER);
  }
  EXPECT_NE(LogText().find("20809700"), std::string::npos);
  rrxPrepareWorkArea(&work_, -1);
  std::string data = kFields;
  EXPECT_EQ(raiSaveData(Bytes(data), 0, &work_), 0u);
  EXPECT_EQ(raiRestoreData(Bytes(data), 0, &work_), 0u);
  EXPECT_EQ(data, kFields);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
  EXPECT_FALSE(std::filesystem::exists(KeyPath()));  // nothing to encipher needs no key
}

TEST_F(StoredFieldTest, ADecipherWithoutAKeyFailsAndMakesNoneAndAnUnreadableKeyFailsBoth) {
  std::string data = kFields;
  // Has to run before any encipher, which would make the key.
  EXPECT_EQ(raiRestoreData(Bytes(data), 24, &work_), rrcE_FILE_ERROR);
  EXPECT_EQ(data, kFields);
  EXPECT_FALSE(std::filesystem::exists(KeyPath()));
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_FILE_ERROR);
  EXPECT_EQ(testing::TextOf(work_.Error.Text1, 256), KeyPath());
  EXPECT_NE(LogText().find("20009516"), std::string::npos);

  // A key file not of 8 bytes cannot be read, and is not replaced.
  std::ofstream(KeyPath(), std::ios::binary) << "seven..";
  // Gives the file the mode an encipher gives it, which leaves the 7-byte length as the difference
  // under test.
  chmod(KeyPath().c_str(), 0600);
  for (bool encipher : {true, false}) {
    rrxPrepareWorkArea(&work_, -1);
    const uint32_t rc = encipher ? raiSaveData(Bytes(data), 24, &work_) : raiRestoreData(Bytes(data), 24, &work_);
    EXPECT_EQ(rc, rrcE_FILE_ERROR);
    EXPECT_EQ(data, kFields);
  }
  EXPECT_EQ(FileBytes(KeyPath()), "seven..");
}

TEST_F(StoredFieldTest, ProcessesRacingToMakeTheKeyShareOneAndAnotherInstallationsKeyDoesNotFit) {
  std::vector<yk::testing::Child> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(yk::testing::Child::StartRole("encipher_fields", {home() + "/out" + std::to_string(i)}));
  }
  // Waiting starts only once all four children are running, since a wait inside the loop above
  // would run them one after another and there would be no race.
  for (auto& child : children) ASSERT_EQ(child.Wait(), 0);
  const std::string enciphered = FileBytes(home() + "/out0");
  // The same fields under the same key always give the same bytes, so equal files mean one shared
  // key.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(FileBytes(home() + "/out" + std::to_string(i)), enciphered);
  std::string data = enciphered;
  ASSERT_EQ(raiRestoreData(Bytes(data), 24, &work_), 0u);
  EXPECT_EQ(data, kFields);

  const std::string other = home() + "/other";
  setenv("YKHOME", other.c_str(), 1);
  // The changed YKHOME takes effect for the library through this reload.
  os::ReloadInstallation();
  std::string elsewhere = kFields;
  EXPECT_EQ(raiSaveData(Bytes(elsewhere), 24, &work_), 0u);  // makes the other installation's key
  data = enciphered;
  // A wrong key is not detected: the call succeeds and gives wrong bytes, so only the comparison
  // with kFields shows the mismatch.
  EXPECT_EQ(raiRestoreData(Bytes(data), 24, &work_), 0u);
  EXPECT_NE(data, kFields);
  // Puts the first installation back for whatever runs after this, the teardown included.
  setenv("YKHOME", home().c_str(), 1);
  os::ReloadInstallation();
  EXPECT_NE(FileBytes(other + "/storedfield.key"), FileBytes(KeyPath()));
}

}  // namespace
}  // namespace yk::mca
