#include "lib/remote/stored_field.h"

#include <nettle/des.h>

#include <cstring>

#include "lib/common/services/control_block.h"
#include "lib/os/key_file.h"

namespace yk::mca {
namespace {

// Overwrites secret bytes in a way the compiler may not drop.
void Wipe(void* bytes, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// The key schedule of `key`, read up to its first 0 byte.
struct KeySchedule {
  explicit KeySchedule(const uint8_t key[8]) {
    uint8_t effective[DES_KEY_SIZE] = {};
    for (size_t i = 0; i < DES_KEY_SIZE && key[i] != 0; ++i) effective[i] = key[i];
    // A weak key gives a schedule all the same; only a new key is kept
    // away from them (MakeKey).
    des_set_key(&context, effective);
    Wipe(effective, sizeof effective);
  }
  ~KeySchedule() { Wipe(&context, sizeof context); }
  KeySchedule(const KeySchedule&) = delete;
  KeySchedule& operator=(const KeySchedule&) = delete;
  des_ctx context;
};

// 8 random bytes fit to be a stored-field key: no 0 byte (reading stops at
// one, which would shorten the key) and not a weak or semi-weak key.
bool MakeKey(uint8_t key[8]) {
  for (;;) {
    if (!os::RandomBytes(key, DES_KEY_SIZE)) return false;
    if (std::memchr(key, 0, DES_KEY_SIZE) != nullptr) continue;
    des_ctx context;
    const bool strong = des_set_key(&context, key) == 1;
    Wipe(&context, sizeof context);
    if (strong) return true;
  }
}

}  // namespace

void raiEncipherBlock(const uint8_t key[8], const uint8_t input[8], uint8_t output[8]) {
  KeySchedule schedule(key);
  des_encrypt(&schedule.context, DES_BLOCK_SIZE, output, input);
}

void raiDecipherBlock(const uint8_t key[8], const uint8_t input[8], uint8_t output[8]) {
  KeySchedule schedule(key);
  des_decrypt(&schedule.context, DES_BLOCK_SIZE, output, input);
}

std::string StoredFieldKeyPath() {
  if (!common::LoadCommonServices() || CSCtrl == nullptr) return {};
  std::string directory(common::DirectoryText(CSCtrl->DataDir));
  return directory + "/" + kStoredFieldKeyFile;
}

bool LoadStoredFieldKey(bool create, uint8_t key[8], std::string* path) {
  *path = StoredFieldKeyPath();
  if (path->empty()) return false;
  std::string stored;
  os::FileStatus status = os::ReadKeyFile(*path, DES_KEY_SIZE, &stored);
  if (status.error == os::FileError::kNotFound && create) {
    uint8_t fresh[DES_KEY_SIZE];
    if (!MakeKey(fresh)) return false;
    status = os::CreateKeyFile(*path, std::string(reinterpret_cast<char*>(fresh), sizeof fresh), &stored);
    Wipe(fresh, sizeof fresh);
  }
  const bool loaded = status.ok() && stored.size() == DES_KEY_SIZE;
  if (loaded) std::memcpy(key, stored.data(), DES_KEY_SIZE);
  Wipe(stored.data(), stored.size());
  return loaded;
}

}  // namespace yk::mca
