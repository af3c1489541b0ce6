// Helpers for the store's tests: records the kernel would write, messages
// that carry their own identity and check of their bytes, and a loader that
// reads a whole store back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/kernel/store/store.h"
#include "lib/os/file_system.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::kernel::testing {

inline std::string Name48(const std::string& text, char pad = ' ') {
  std::string name(48, pad);
  std::memcpy(name.data(), text.data(), std::min<size_t>(text.size(), 48));
  return name;
}

inline QMgrRecord MakeQMgrRecord(const std::string& name) {
  QMgrRecord record{};
  record.length = sizeof record;
  std::memcpy(record.QMNAME, Name48(name).data(), 48);
  record.objectType = kObjectTypeQMgr;
  record.MAXUMSGS = 10000;
  record.MAXMSGL = 4194304;
  return record;
}

inline LocalQueueRecord MakeQueueRecord(const std::string& name) {
  LocalQueueRecord record{};
  record.head.length = sizeof record;
  std::memcpy(record.head.name, Name48(name).data(), 48);
  record.head.QTYPE = kQTypeLocal;
  record.MAXDEPTH = 5000;
  record.MAXMSGL = 4194304;
  return record;
}

// A test message: its descriptor carries the id (message id bytes 0-7) and
// a version (backout count); its data is a pattern derived from both, so a
// record with bytes from anywhere else is detected.
struct TestMessage {
  uint64_t id = 0;
  int32_t version = 0;
  uint32_t length = 0;
};

inline unsigned char PatternByte(uint64_t id, int32_t version, uint32_t index) {
  return static_cast<unsigned char>((id * 131 + static_cast<uint64_t>(version) * 31 + index * 7) & 0xFF);
}

inline YKMD MakeDescriptor(const TestMessage& message) {
  YKMD md{};
  std::memcpy(md.eyeCatcher, "MD  ", 4);
  md.version = 1;
  md.persistence = 1;
  md.expiry = -1;
  std::memcpy(md.msgId, &message.id, sizeof message.id);
  md.backoutCount = message.version;
  return md;
}

inline std::vector<unsigned char> MakeData(const TestMessage& message) {
  std::vector<unsigned char> data(message.length);
  for (uint32_t i = 0; i < message.length; ++i) data[i] = PatternByte(message.id, message.version, i);
  return data;
}

// Writes a message record in the given mode (0 = committed, kPersNewUncommitted,
// or a handle to rewrite). Returns the handle.
inline PersHandle PutMessage(PersStore& store, PersHandle mode, const TestMessage& message,
                             const std::string& queue = "Q1") {
  YKMD md = MakeDescriptor(message);
  std::vector<unsigned char> data = MakeData(message);
  return store.PutPersObj(mode, PERS_TYPE_MESSAGE, Name48(queue).data(), &md, sizeof md, data.data(),
                          static_cast<uint32_t>(data.size()), 1000);
}

// Reads a loaded message back; fails the test when its bytes are not the
// ones its id and version call for.
inline TestMessage ParseMessage(const PersLoadedRecord& record) {
  TestMessage message;
  EXPECT_EQ(record.first.size(), sizeof(YKMD));
  if (record.first.size() != sizeof(YKMD)) return message;
  YKMD md;
  std::memcpy(&md, record.first.data(), sizeof md);
  std::memcpy(&message.id, md.msgId, sizeof message.id);
  message.version = md.backoutCount;
  message.length = static_cast<uint32_t>(record.second.size());
  EXPECT_EQ(MakeData(message), record.second) << "message " << message.id << " has foreign bytes";
  return message;
}

// A whole file's bytes through the real file layer (empty when it cannot
// be read), and a file made or replaced with `bytes`.
inline std::string ReadFile(const std::string& path) {
  std::unique_ptr<os::File> file;
  if (!os::RealFileSystem().Open(path, os::OpenMode::kRead, os::AccessHint::kNormal, &file).ok()) return {};
  uint64_t size = 0;
  file->Size(&size);
  std::string bytes(size, '\0');
  file->Read(0, bytes.data(), bytes.size());
  return bytes;
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<os::File> file;
  ASSERT_TRUE(os::RealFileSystem().Open(path, os::OpenMode::kCreateTruncate, os::AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Write(0, bytes.data(), bytes.size()).ok());
}

// Creates a store holding the queue-manager record and closes it.
inline void CreateStore(PersStore& store, const std::string& directory) {
  ASSERT_EQ(store.CreatePers(directory), 0) << store.LastFailure();
  QMgrRecord qmgr = MakeQMgrRecord("QM1");
  ASSERT_NE(store.PutPersObj(0, PERS_TYPE_QMGR, Name48("QM1").data(), &qmgr, sizeof qmgr, nullptr, 0, 1000), 0u);
  ASSERT_EQ(store.TermPers(), 0);
}

struct LoadedStore {
  int init_result = 0;
  std::vector<PersLoadedRecord> records;
  std::vector<TestMessage> messages;  // in load order
  std::vector<PersHandle> message_handles;
  bool complete = false;  // the load ran to its end and switched over
};

// Loads the store at `directory` and leaves it open (when the load worked).
inline LoadedStore LoadStore(PersStore& store, const std::string& directory) {
  LoadedStore loaded;
  loaded.init_result = store.InitPers(directory);
  if (loaded.init_result != 0) return loaded;
  for (;;) {
    PersLoadedRecord record;
    int rc = store.LoadNext(&record);
    if (rc < 0) return loaded;
    if (rc == 0) break;
    if (record.type == PERS_TYPE_MESSAGE) {
      loaded.messages.push_back(ParseMessage(record));
      loaded.message_handles.push_back(record.handle);
    }
    loaded.records.push_back(std::move(record));
  }
  loaded.complete = true;
  return loaded;
}

// A store with the queue-manager record and queue "Q1" (written with
// `stamp`), loaded and left open.
inline void CreateAndOpenStore(PersStore& store, const std::string& directory, uint32_t stamp) {
  CreateStore(store, directory);
  LoadedStore loaded = LoadStore(store, directory);
  ASSERT_TRUE(loaded.complete) << store.LastFailure();
  LocalQueueRecord queue = MakeQueueRecord("Q1");
  ASSERT_NE(store.PutPersObj(0, PERS_TYPE_QUEUE, Name48("Q1", '\0').data(), &queue, sizeof queue, nullptr, 0, stamp),
            0u);
}

// The real file layer, with a hook that each DataSync calls first: for
// tests that hold flushes or note who makes them; one that each Write
// calls first with the bytes it writes; and one that each Allocate asks
// first, for tests of a disk without room (its failure is returned in
// place of the reservation).
class FlushHookFileSystem : public os::FileSystem {
 public:
  os::FileStatus Open(const std::string& path, os::OpenMode mode, os::AccessHint hint,
                      std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> real;
    os::FileStatus status = os::RealFileSystem().Open(path, mode, hint, &real);
    if (status.ok()) *file = std::make_unique<HookedFile>(this, std::move(real));
    return status;
  }
  os::FileStatus Rename(const std::string& from, const std::string& to) override {
    return os::RealFileSystem().Rename(from, to);
  }
  os::FileStatus Remove(const std::string& path) override { return os::RealFileSystem().Remove(path); }
  os::FileStatus Exists(const std::string& path) override { return os::RealFileSystem().Exists(path); }
  os::FileStatus SyncDirectory(const std::string& directory) override {
    return os::RealFileSystem().SyncDirectory(directory);
  }

 protected:
  virtual void BeforeFlush() {}
  virtual void BeforeWrite(const void* /*data*/, size_t /*size*/) {}
  virtual os::FileStatus BeforeAllocate(uint64_t /*length*/) { return {}; }
  virtual os::FileStatus BeforeTruncate(uint64_t /*length*/) { return {}; }

 private:
  class HookedFile final : public os::File {
   public:
    HookedFile(FlushHookFileSystem* fs, std::unique_ptr<os::File> real) : fs_(fs), real_(std::move(real)) {}
    os::FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
      return real_->Read(offset, buffer, size, done);
    }
    os::FileStatus Write(uint64_t offset, const void* data, size_t size) override {
      fs_->BeforeWrite(data, size);
      return real_->Write(offset, data, size);
    }
    os::FileStatus DataSync() override {
      fs_->BeforeFlush();
      return real_->DataSync();
    }
    os::FileStatus Sync() override { return real_->Sync(); }
    os::FileStatus Truncate(uint64_t length) override {
      const os::FileStatus refused = fs_->BeforeTruncate(length);
      return refused.ok() ? real_->Truncate(length) : refused;
    }
    os::FileStatus Allocate(uint64_t length) override {
      const os::FileStatus refused = fs_->BeforeAllocate(length);
      return refused.ok() ? real_->Allocate(length) : refused;
    }
    os::FileStatus Size(uint64_t* size) override { return real_->Size(size); }
    os::FileStatus Identity(os::FileIdentity* identity) override { return real_->Identity(identity); }

   private:
    FlushHookFileSystem* fs_;
    std::unique_ptr<os::File> real_;
  };
};

}  // namespace yk::kernel::testing
