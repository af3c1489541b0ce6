#include "lib/remote/stored_field.h"

#include <nettle/des.h>

#include <cstring>
#include <functional>
#include <optional>

#include "lib/os/data_protection.h"
#include "lib/os/installation.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"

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

enum : uint16_t { kFunctionSaveData = 84, kFunctionRestoreData = 85 };
enum : uint32_t { kProbeLength = 0, kProbeKey = 1 };

// Records `code` in the work area and writes a first-failure record.
uint32_t Failure(rrxWorkArea* work, uint16_t function, uint32_t probe, uint32_t code, const char* text) {
  if (work != nullptr) RecordError(&work->Error, code, 0, 0, text);
  common::trace::RecordFailure(kComponentRemote, function, probe, code, 0, text);
  return code;
}

// The work of raiSaveData (encipher) and raiRestoreData.
uint32_t TransformData(uint8_t* data, uint32_t length, rrxWorkArea* work, bool encipher) {
  const uint16_t function = encipher ? kFunctionSaveData : kFunctionRestoreData;
  if (length % kStoredFieldBlock != 0) return Failure(work, function, kProbeLength, rrcE_BAD_PARAMETER, nullptr);
  if (length == 0) return 0;
  uint8_t key[DES_KEY_SIZE];
  std::string path;
  if (!LoadStoredFieldKey(encipher, key, &path)) {
    return Failure(work, function, kProbeKey, rrcE_FILE_ERROR, path.c_str());
  }
  for (uint32_t at = 0; at < length; at += kStoredFieldBlock) {
    uint8_t block[kStoredFieldBlock];
    std::memcpy(block, data + at, sizeof block);
    if (encipher) {
      raiEncipherBlock(key, block, data + at);
    } else {
      raiDecipherBlock(key, block, data + at);
    }
    Wipe(block, sizeof block);
  }
  Wipe(key, sizeof key);
  return 0;
}

}  // namespace

uint32_t raiSaveData(uint8_t* data, uint32_t length, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionSaveData, __FILE__);
  return traced.Return(TransformData(data, length, work, true));
}

uint32_t raiRestoreData(uint8_t* data, uint32_t length, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionRestoreData, __FILE__);
  return traced.Return(TransformData(data, length, work, false));
}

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
