#include "lib/remote/stored_field.h"

#include <nettle/des.h>

#include <cstring>
#include <functional>
#include <optional>

#include "lib/os/data_protection.h"
#include "lib/os/installation.h"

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
std::string MakeKey() {
  for (;;) {
    std::string key = os::RandomBytes(DES_KEY_SIZE);
    if (key.size() != DES_KEY_SIZE) return {};
    if (key.find('\0') != std::string::npos) continue;
    des_ctx context;
    const bool strong = des_set_key(&context, reinterpret_cast<const uint8_t*>(key.data())) == 1;
    Wipe(&context, sizeof context);
    if (strong) return key;
    Wipe(key.data(), key.size());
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

std::string StoredFieldKeyPath() { return os::HomeDir() + "/" + kStoredFieldKeyFile; }

bool LoadStoredFieldKey(bool create, uint8_t key[8], std::string* path) {
  *path = StoredFieldKeyPath();
  std::optional<std::string> stored =
      os::InstallationKey(kStoredFieldKeyFile, DES_KEY_SIZE, create ? MakeKey : std::function<std::string()>());
  if (!stored) return false;
  std::memcpy(key, stored->data(), DES_KEY_SIZE);
  Wipe(stored->data(), stored->size());
  return true;
}

}  // namespace yk::mca
