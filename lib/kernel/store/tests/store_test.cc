// The store on the real file system: its byte layout, records across
// restarts, reuse of freed space and the order of the load, hand-made files
// with logs left by a crash, and the load's refusals.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "lib/kernel/store/store.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "lib/os/system_info.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;

bool Exists(const std::string& path) { return os::RealFileSystem().Exists(path).ok(); }

uint32_t WordAt(const std::string& bytes, size_t offset) {
  return LoadLe32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Builds store files byte by byte, as a crash could have left them.
class FileBuilder {
 public:
  FileBuilder& Header(uint32_t state, uint32_t log_start = 0, uint32_t version = 2) {
    bytes_.resize(12);
    Put(0, state);
    Put(4, log_start);
    Put(8, version);
    return *this;
  }
  // Appends a record; returns its handle.
  uint32_t Record(uint32_t type, uint32_t map, const std::string& name, const void* first, uint32_t l1,
                  const std::vector<unsigned char>& second = {}) {
    uint32_t handle = static_cast<uint32_t>(bytes_.size());
    StoreRecordHeader head{type, map, l1, static_cast<uint32_t>(second.size()), 1000, {}};
    std::memcpy(head.Name, Name48(name).data(), 48);
    unsigned char encoded[kRecordHeaderSize];
    EncodeRecordHeader(head, encoded);
    bytes_.append(reinterpret_cast<char*>(encoded), sizeof encoded);
    bytes_.append(static_cast<const char*>(first), l1);
    bytes_.append(second.begin(), second.end());
    return handle;
  }
  uint32_t Message(uint32_t type, uint32_t map, const TestMessage& message) {
    YKMD md = MakeDescriptor(message);
    return Record(type, map, "Q1", &md, sizeof md, MakeData(message));
  }
  FileBuilder& Words(uint32_t first, uint32_t second) {
    size_t at = bytes_.size();
    bytes_.resize(at + 8);
    Put(at, first);
    Put(at + 4, second);
    return *this;
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  void Put(size_t at, uint32_t value) { StoreLe32(reinterpret_cast<unsigned char*>(bytes_.data()) + at, value); }
  std::string bytes_;
};

// A live file longer than the store's 4 GiB offset limit, without the disk
// space: the first bytes are given, the rest reads as zeros. Every other
// file is kept in memory, and preallocation only records the length. A scan
// that reads without end fails with an input/output error instead of
// running for ever.
class OversizedLiveFileSystem final : public os::FileSystem {
 public:
  OversizedLiveFileSystem(std::string live_path, std::string head, uint64_t size)
      : live_path_(std::move(live_path)) {
    files_[live_path_] = std::make_shared<Content>(Content{std::move(head), size});
  }
  uint64_t reads() const { return reads_; }

  os::FileStatus Open(const std::string& path, os::OpenMode mode, os::AccessHint,
                      std::unique_ptr<os::File>* file) override {
    auto it = files_.find(path);
    if (it == files_.end() || mode == os::OpenMode::kCreateTruncate) {
      if (mode == os::OpenMode::kRead || mode == os::OpenMode::kReadWrite) return {os::FileError::kNotFound, 0};
      it = files_.insert_or_assign(path, std::make_shared<Content>()).first;
    }
    *file = std::make_unique<OpenFile>(it->second, this);
    return {};
  }
  os::FileStatus Rename(const std::string& from, const std::string& to) override {
    auto it = files_.find(from);
    if (it == files_.end()) return {os::FileError::kNotFound, 0};
    files_[to] = it->second;
    files_.erase(it);
    return {};
  }
  os::FileStatus Remove(const std::string& path) override {
    return files_.erase(path) != 0 ? os::FileStatus{} : os::FileStatus{os::FileError::kNotFound, 0};
  }
  os::FileStatus Exists(const std::string& path) override {
    return files_.count(path) != 0 ? os::FileStatus{} : os::FileStatus{os::FileError::kNotFound, 0};
  }
  os::FileStatus SyncDirectory(const std::string&) override { return {}; }

 private:
  struct Content {
    std::string bytes;  // the first bytes; the rest up to `size` reads as zeros
    uint64_t size = 0;
  };
  class OpenFile final : public os::File {
   public:
    OpenFile(std::shared_ptr<Content> content, OversizedLiveFileSystem* fs) : content_(std::move(content)), fs_(fs) {}
    os::FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
      if (++fs_->reads_ > 100000) return {os::FileError::kIo, 0};
      const uint64_t end = std::min<uint64_t>(offset + size, content_->size);
      const size_t got = end > offset ? static_cast<size_t>(end - offset) : 0;
      std::memset(buffer, 0, got);
      if (offset < content_->bytes.size()) {
        std::memcpy(buffer, content_->bytes.data() + offset,
                    std::min<size_t>(got, content_->bytes.size() - static_cast<size_t>(offset)));
      }
      if (done != nullptr) *done = got;
      return got < size ? os::FileStatus{os::FileError::kShort, 0} : os::FileStatus{};
    }
    os::FileStatus Write(uint64_t offset, const void* data, size_t size) override {
      if (content_->bytes.size() < offset + size) content_->bytes.resize(offset + size);
      std::memcpy(content_->bytes.data() + offset, data, size);
      content_->size = std::max<uint64_t>(content_->size, offset + size);
      return {};
    }
    os::FileStatus DataSync() override { return {}; }
    os::FileStatus Sync() override { return {}; }
    os::FileStatus Truncate(uint64_t length) override {
      if (length < content_->bytes.size()) content_->bytes.resize(length);
      content_->size = length;
      return {};
    }
    os::FileStatus Allocate(uint64_t length) override {
      content_->size = std::max(content_->size, length);
      return {};
    }
    os::FileStatus Size(uint64_t* size) override {
      *size = content_->size;
      return {};
    }
    os::FileStatus Identity(os::FileIdentity* identity) override {
      *identity = os::FileIdentity{0, reinterpret_cast<uintptr_t>(content_.get())};
      return {};
    }

   private:
    std::shared_ptr<Content> content_;
    OversizedLiveFileSystem* fs_;
  };

  std::string live_path_;
  std::map<std::string, std::shared_ptr<Content>> files_;
  uint64_t reads_ = 0;
};

class StoreTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    dir_ = home() + "/qm/";
    ASSERT_TRUE(os::MakeOwnerOnlyDirectory(dir_));
  }
  std::string live() const { return dir_ + "ykpers.yki"; }
  std::string copy() const { return dir_ + "ykpers.ykc"; }

  // A store with the queue-manager record and one queue, loaded and open.
  void CreateAndOpen(PersStore& store) { CreateAndOpenStore(store, dir_, 1000); }

  // The handed-made file's common part: the queue-manager and queue records.
  FileBuilder Base(uint32_t state, uint32_t log_start = 0) {
    FileBuilder file;
    file.Header(state, log_start);
    QMgrRecord qmgr = MakeQMgrRecord("QM1");
    file.Record(PERS_TYPE_QMGR, 0, "QM1", &qmgr, sizeof qmgr);
    LocalQueueRecord queue = MakeQueueRecord("Q1");
    file.Record(PERS_TYPE_QUEUE, 0, "Q1", &queue, sizeof queue);
    return file;
  }

  std::vector<uint64_t> Ids(const LoadedStore& loaded) {
    std::vector<uint64_t> ids;
    for (const TestMessage& m : loaded.messages) ids.push_back(m.id);
    return ids;
  }

  std::string dir_;
};

TEST_F(StoreTest, ANewStoreIsExactly432BytesAndASecondCreateLeavesItUntouched) {
  {
    PersStore store;
    ASSERT_EQ(store.CreatePers(dir_), 0) << store.LastFailure();
    EXPECT_EQ(store.State(), PS_OPEN);
    QMgrRecord qmgr = MakeQMgrRecord("QM1");
    ASSERT_EQ(store.PutPersObj(0, PERS_TYPE_QMGR, Name48("QM1").data(), &qmgr, sizeof qmgr, nullptr, 0, 1234567),
              12u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  const std::string bytes = ReadFile(live());
  ASSERT_EQ(bytes.size(), 432u);
  EXPECT_EQ(WordAt(bytes, 0), 0x87654321u);
  EXPECT_EQ(WordAt(bytes, 4), 0u);
  EXPECT_EQ(WordAt(bytes, 8), 2u);
  EXPECT_EQ(WordAt(bytes, 12), 1u);    // type
  EXPECT_EQ(WordAt(bytes, 16), 0u);    // map
  EXPECT_EQ(WordAt(bytes, 20), 344u);  // L1
  EXPECT_EQ(WordAt(bytes, 24), 0u);    // L2
  EXPECT_EQ(WordAt(bytes, 28), 1234567u);
  EXPECT_EQ(bytes.substr(32, 48), Name48("QM1"));
  QMgrRecord qmgr = MakeQMgrRecord("QM1");
  EXPECT_EQ(bytes.substr(80, 344), std::string(reinterpret_cast<char*>(&qmgr), sizeof qmgr));
  EXPECT_EQ(WordAt(bytes, 424), 0xff0000ffu);
  EXPECT_EQ(WordAt(bytes, 428), 0u);
  EXPECT_FALSE(Exists(copy()));

  PersStore again;
  EXPECT_EQ(again.CreatePers(dir_), kPersExists);
  EXPECT_EQ(again.State(), PS_CLOSED);
  EXPECT_EQ(ReadFile(live()), bytes);
  EXPECT_FALSE(Exists(copy()));
}

TEST_F(StoreTest, RecordsSurviveCloseAndReopenInPutOrderWithTheirBytes) {
  std::vector<TestMessage> put;
  {
    PersStore store;
    CreateAndOpen(store);
    for (uint64_t id = 1; id <= 20; ++id) {
      TestMessage m{id, 0, static_cast<uint32_t>(id * 37 % 500)};
      ASSERT_NE(PutMessage(store, 0, m), 0u);
      put.push_back(m);
    }
    ASSERT_EQ(store.TermPers(), 0);
  }
  for (int restart = 0; restart < 2; ++restart) {
    PersStore store;
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    ASSERT_EQ(loaded.records.size(), 22u);
    EXPECT_EQ(loaded.records[0].type, PERS_TYPE_QMGR);
    EXPECT_EQ(loaded.records[0].handle, 12u);
    EXPECT_EQ(loaded.records[1].type, PERS_TYPE_QUEUE);
    EXPECT_EQ(std::string(loaded.records[1].name, 3), std::string("Q1\0", 3));
    ASSERT_EQ(loaded.messages.size(), put.size());
    for (size_t i = 0; i < put.size(); ++i) EXPECT_EQ(loaded.messages[i].id, put[i].id);
    // The handles the load gives are where the records are now.
    char name[48];
    YKMD md;
    ASSERT_EQ(store.BrowsePersObj(loaded.message_handles[3], name, &md, sizeof md, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(md.msgId, &put[3].id, 8), 0);
    EXPECT_EQ(std::string(name, 48), Name48("Q1"));
    ASSERT_EQ(store.TermPers(), 0);
  }
}

// Put order across starts: a start after a clean stop loads in place and
// carries the map numbers on; one after a crash copies and resets them.
TEST_F(StoreTest, ReusedSpaceKeepsPutOrderAcrossLoadsInPlaceAndCopies) {
  TestMessage earlier{1, 0, 100}, m1{2, 0, 300}, m2{3, 0, 100}, m3{4, 0, 50}, m4{5, 0, 20};
  {
    PersStore store;
    CreateAndOpen(store);
    ASSERT_NE(PutMessage(store, 0, earlier), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  PersHandle h1 = 0, h2 = 0, h3 = 0;
  {
    PersStore store;
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_EQ(loaded.message_handles.size(), 1u);
    PersHandle earlier_handle = loaded.message_handles[0];
    h1 = PutMessage(store, 0, m1);
    ASSERT_EQ(store.DelPersObj(earlier_handle), 0);
    h2 = PutMessage(store, 0, m2);
    EXPECT_EQ(h2, earlier_handle);  // the freed space, exactly the needed size
    h3 = PutMessage(store, 0, m3);
    EXPECT_GT(h3, h1);
    ASSERT_EQ(store.TermPers(), 0);
    const std::string bytes = ReadFile(live());
    EXPECT_EQ(WordAt(bytes, h1 + 4), 0u);  // at the end before any reuse
    EXPECT_EQ(WordAt(bytes, h2 + 4), 1u);  // reused space opens map group 1
    EXPECT_EQ(WordAt(bytes, h3 + 4), 1u);  // later writes at the end join it
  }
  {
    PersStore store;
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(loaded.message_handles, (std::vector<PersHandle>{h1, h2, h3}));
    // The next write at the end joins the highest map group so far.
    PersHandle h4 = PutMessage(store, 0, m4);
    EXPECT_GT(h4, h3);
    ASSERT_EQ(store.TermPers(), 0);
    EXPECT_EQ(WordAt(ReadFile(live()), h4 + 4), 1u);
  }
  // A header that does not say the store was closed in order, as a crash
  // leaves it: the load copies, in put order, with every map reset.
  std::string bytes = ReadFile(live());
  StoreLe32(reinterpret_cast<unsigned char*>(bytes.data()), PERS_CONSISTENT);
  WriteFile(live(), bytes);
  PersStore store;
  LoadedStore loaded = LoadStore(store, dir_);
  ASSERT_TRUE(loaded.complete);
  EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{2, 3, 4, 5}));
  ASSERT_EQ(store.TermPers(), 0);
  bytes = ReadFile(live());
  for (const PersLoadedRecord& record : loaded.records) EXPECT_EQ(WordAt(bytes, record.handle + 4), 0u);
}

// A whole load through LoadNext that lets the data come as a view: each
// record's type, first data and data, and how many came viewed.
struct ViewedLoad {
  std::vector<std::tuple<uint32_t, std::vector<unsigned char>, std::vector<unsigned char>>> records;
  size_t viewed = 0;
  bool complete = false;
};
ViewedLoad LoadWithViews(PersStore& store, const std::string& directory) {
  ViewedLoad loaded;
  if (store.InitPers(directory) != 0) return loaded;
  for (PersLoadedRecord record;;) {
    const int rc = store.LoadNext(&record, true);
    if (rc < 0) return loaded;
    if (rc == 0) break;
    if (record.viewed) ++loaded.viewed;
    const std::span<const unsigned char> data = record.data();
    loaded.records.emplace_back(record.type, record.first, std::vector<unsigned char>(data.begin(), data.end()));
  }
  loaded.complete = true;
  return loaded;
}

// Data handed as a view of the file is the data a load reads and copies:
// through the real file layer (a view) and one without views (reads), in
// place and by a copy, for records in reused space (taken in a second pass,
// back through the file), empty data, and data longer than the pieces in
// which the view is read in.
TEST_F(StoreTest, DataHandedAsAViewIsTheDataTheLoadReads) {
  {
    PersStore store;
    CreateAndOpen(store);
    std::vector<PersHandle> handles;
    for (uint32_t id = 1; id <= 12; ++id) {
      handles.push_back(PutMessage(store, 0, TestMessage{id, 0, id % 4 == 0 ? 0u : id * 250000 + id}));
    }
    ASSERT_EQ(store.DelPersObj(handles[2]), 0);
    ASSERT_NE(PutMessage(store, 0, TestMessage{20, 0, 700}), 0u);  // into the freed space: map 1
    ASSERT_NE(PutMessage(store, 0, TestMessage{21, 0, 4000000}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  PersStore reference_store;
  const LoadedStore reference = LoadStore(reference_store, dir_);
  ASSERT_TRUE(reference.complete) << reference_store.LastFailure();
  ASSERT_EQ(Ids(reference), (std::vector<uint64_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21}));
  ASSERT_EQ(reference_store.TermPers(), 0);
  std::vector<std::tuple<uint32_t, std::vector<unsigned char>, std::vector<unsigned char>>> expected;
  for (const PersLoadedRecord& record : reference.records) {
    expected.emplace_back(record.type, record.first, record.second);
  }

  // Where the system maps no file so (an older kernel), every load reads.
  bool mappable = false;
  {
    std::unique_ptr<os::File> file;
    ASSERT_TRUE(os::RealFileSystem().Open(live(), os::OpenMode::kRead, os::AccessHint::kNormal, &file).ok());
    mappable = file->MapForReading(1) != nullptr;
  }
  const size_t viewed = mappable ? expected.size() : 0;
  PersStore viewing;
  ViewedLoad loaded = LoadWithViews(viewing, dir_);
  ASSERT_TRUE(loaded.complete) << viewing.LastFailure();
  EXPECT_TRUE(loaded.records == expected);
  EXPECT_EQ(loaded.viewed, viewed);
  ASSERT_EQ(viewing.TermPers(), 0);

  FlushHookFileSystem without_views;
  PersStore reading(without_views);
  loaded = LoadWithViews(reading, dir_);
  ASSERT_TRUE(loaded.complete) << reading.LastFailure();
  EXPECT_TRUE(loaded.records == expected);
  EXPECT_EQ(loaded.viewed, 0u);
  ASSERT_EQ(reading.TermPers(), 0);

  // As a crash leaves it: the load copies, writing the viewed data into the
  // new file, and the next load finds it there.
  for (int round = 0; round < 2; ++round) {
    std::string bytes = ReadFile(live());
    StoreLe32(reinterpret_cast<unsigned char*>(bytes.data()), PERS_CONSISTENT);
    WriteFile(live(), bytes);
    PersStore copying;
    loaded = LoadWithViews(copying, dir_);
    ASSERT_TRUE(loaded.complete) << copying.LastFailure();
    EXPECT_TRUE(loaded.records == expected) << "round " << round;
    EXPECT_EQ(loaded.viewed, viewed);
    ASSERT_EQ(copying.TermPers(), 0);
  }
}

// A load in place makes no copy and writes nothing until it is done; the
// space of freed records and uncommitted messages is reused, and free space
// behind the last live record is cut off.
TEST_F(StoreTest, ALoadInPlaceReusesFreedSpaceAndCutsFreeSpaceAtTheEnd) {
  PersHandle handles[6] = {};
  {
    PersStore store;
    CreateAndOpen(store);
    for (uint64_t id = 1; id <= 5; ++id) handles[id] = PutMessage(store, 0, TestMessage{id, 0, 100});
    ASSERT_EQ(store.DelPersObj(handles[2]), 0);
    ASSERT_EQ(store.DelPersObj(handles[5]), 0);
    ASSERT_NE(PutMessage(store, kPersNewUncommitted, TestMessage{6, 0, 100}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  const std::string stopped = ReadFile(live());
  PersStore store;
  ASSERT_EQ(store.InitPers(dir_), 0);
  for (;;) {
    PersLoadedRecord record;
    const int next = store.LoadNext(&record);
    ASSERT_GE(next, 0) << store.LastFailure();
    if (next == 0) break;
    EXPECT_FALSE(Exists(copy()));
    EXPECT_EQ(ReadFile(live()), stopped);
  }
  const uint32_t live_end = handles[4] + 68 + sizeof(YKMD) + 100;
  EXPECT_EQ(store.EndOfData(), live_end);
  EXPECT_EQ(store.free_chain().entries(), (std::map<uint32_t, uint32_t>{{handles[2], 68 + sizeof(YKMD) + 100}}));
  EXPECT_EQ(PutMessage(store, 0, TestMessage{7, 0, 100}), handles[2]);
  EXPECT_EQ(PutMessage(store, 0, TestMessage{8, 0, 100}), live_end);
  ASSERT_EQ(store.TermPers(), 0);
  EXPECT_EQ(ReadFile(live()).size(), size_t{live_end} + 68 + sizeof(YKMD) + 100 + 8);
  PersStore again;
  LoadedStore loaded = LoadStore(again, dir_);
  EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{1, 3, 4, 7, 8}));
  again.TermPers();
}

// A stop gives back the freed space at the end of the data: a queue emptied
// of large messages does not keep the file at its largest until the stop
// after the next start. Freed space with live records behind it stays.
TEST_F(StoreTest, AStopCutsTheFileBeforeFreedSpaceAtTheEndOfTheData) {
  struct Case {
    const char* name;
    std::vector<int> deleted;  // indexes into the five messages put
    int file_ends_at;          // index of the first record cut off, 5 for none
    std::vector<uint64_t> left;
  };
  const Case cases[] = {
      {"the last three", {2, 3, 4}, 2, {1, 2}},
      {"the last three, newest first", {4, 3, 2}, 2, {1, 2}},
      {"all", {0, 1, 2, 3, 4}, 0, {}},
      {"the last and one in the middle", {1, 4}, 4, {1, 3, 4}},
      {"one in the middle", {2}, 5, {1, 2, 4, 5}},
  };
  constexpr uint32_t kLength = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::RealFileSystem().Remove(live());
    PersHandle handles[5] = {};
    uint64_t data_end = 0;
    {
      PersStore store;
      CreateAndOpen(store);
      for (int i = 0; i < 5; ++i) handles[i] = PutMessage(store, 0, TestMessage{uint64_t(i) + 1, 0, kLength});
      data_end = store.EndOfData();
      for (int i : c.deleted) ASSERT_EQ(store.DelPersObj(handles[i]), 0);
      ASSERT_EQ(store.TermPers(), 0) << store.LastFailure();
    }
    const uint64_t end = c.file_ends_at < 5 ? handles[c.file_ends_at] : data_end;
    EXPECT_EQ(ReadFile(live()).size(), end + 8);
    PersStore reader;
    LoadedStore loaded = LoadStore(reader, dir_);
    ASSERT_TRUE(loaded.complete) << reader.LastFailure();
    EXPECT_EQ(Ids(loaded), c.left);
    reader.TermPers();
  }
}

// Freed space is reused when it fits exactly or leaves room for a free
// record header; space that ends at the end of the data just ends it.
TEST_F(StoreTest, FreedSpaceIsReusedOnlyWhenItFitsExactlyOrLeavesRoomForAFreeHeader) {
  struct Case {
    uint32_t freed_length;  // data length of the deleted message
    uint32_t new_length;    // data length of the next message
    bool reused;
  };
  const Case cases[] = {
      {200, 200, true}, {268, 200, true}, {400, 200, true}, {201, 200, false}, {267, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freed_length) + " for " + std::to_string(c.new_length));
    os::RealFileSystem().Remove(live());
    PersStore store;
    CreateAndOpen(store);
    PersHandle victim = PutMessage(store, 0, TestMessage{1, 0, c.freed_length});
    PersHandle after = PutMessage(store, 0, TestMessage{2, 0, 10});
    ASSERT_EQ(store.DelPersObj(victim), 0);
    PersHandle reused = PutMessage(store, 0, TestMessage{3, 0, c.new_length});
    EXPECT_EQ(reused == victim, c.reused);
    if (!c.reused) {
      EXPECT_GT(reused, after);
    }
    ASSERT_EQ(store.TermPers(), 0);
    PersStore reader;
    LoadedStore loaded = LoadStore(reader, dir_);
    ASSERT_TRUE(loaded.complete) << reader.LastFailure();
    EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{2, 3}));
    reader.TermPers();
  }
}

TEST_F(StoreTest, FreeSpaceAtTheEndOfTheDataBecomesTheEndWithoutANewMapGroup) {
  PersStore store;
  CreateAndOpen(store);
  PutMessage(store, 0, TestMessage{1, 0, 10});
  PersHandle last = PutMessage(store, 0, TestMessage{2, 0, 400});
  ASSERT_EQ(store.DelPersObj(last), 0);
  PersHandle again = PutMessage(store, 0, TestMessage{3, 0, 100});
  EXPECT_EQ(again, last);
  EXPECT_EQ(store.EndOfData(), last + 68 + 324 + 100);
  EXPECT_TRUE(store.free_chain().empty());  // nothing of it lies beyond the new end
  ASSERT_EQ(store.TermPers(), 0);
  const std::string bytes = ReadFile(live());
  EXPECT_EQ(WordAt(bytes, again + 4), 0u);
  EXPECT_EQ(bytes.size(), size_t{last} + 68 + 324 + 100 + 8);
}

TEST_F(StoreTest, DeletingAFreeRecordDoesNothingAndARewriteKeepsTypeAndMap) {
  PersStore store;
  CreateAndOpen(store);
  TestMessage m{7, 0, 64};
  PersHandle handle = PutMessage(store, 0, m);
  m.version = 5;  // a raised backout count, hardened
  EXPECT_EQ(PutMessage(store, handle, m), handle);
  EXPECT_EQ(PutMessage(store, handle, TestMessage{7, 6, 65}), 0u);  // other lengths: refused
  EXPECT_EQ(store.LastResult(), kPersRewriteMismatch);
  ASSERT_EQ(store.TermPers(), 0);

  PersStore reader;
  LoadedStore loaded = LoadStore(reader, dir_);
  ASSERT_EQ(loaded.messages.size(), 1u);
  EXPECT_EQ(loaded.messages[0].version, 5);
  const std::string before = ReadFile(live());
  ASSERT_EQ(reader.DelPersObj(loaded.message_handles[0]), 0);
  const std::string deleted = ReadFile(live());
  EXPECT_EQ(WordAt(deleted, loaded.message_handles[0]), PERS_TYPE_FREE);
  EXPECT_EQ(reader.DelPersObj(loaded.message_handles[0]), 0);
  EXPECT_EQ(ReadFile(live()), deleted);
  reader.TermPers();
}

TEST_F(StoreTest, AUnitOfWorkCommitsPutsAndDeletionsTogether) {
  PersStore store;
  CreateAndOpen(store);
  std::vector<std::string> lines;
  store.SetTraceSink([&](int point, std::string_view line) {
    if (point == 9) lines.emplace_back(line);
  });
  PersHandle kept = PutMessage(store, 0, TestMessage{1, 0, 10});
  PersHandle got = PutMessage(store, 0, TestMessage{2, 0, 10});
  PersHandle put = PutMessage(store, kPersNewUncommitted, TestMessage{3, 0, 10});
  PersHandle backed_out = PutMessage(store, kPersNewUncommitted, TestMessage{4, 0, 10});
  ASSERT_NE(put, 0u);
  ASSERT_EQ(store.DelPersObj(backed_out), 0);
  ASSERT_EQ(store.PreparePers(), 0);
  EXPECT_EQ(store.State(), PS_LOGGING);
  ASSERT_EQ(store.PutPersObj(put, PERS_TYPE_MESSAGE, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0), put);
  ASSERT_EQ(store.DelPersObj(got), 0);
  ASSERT_EQ(store.CommitPers(), 0) << store.LastFailure();
  EXPECT_EQ(store.State(), PS_OPEN);
  (void)kept;
  char expected[3][64];
  std::snprintf(expected[0], 64, "Write log start at %lx", static_cast<unsigned long>(store.EndOfData()));
  std::snprintf(expected[1], 64, "Commit/Delete obj at %lx (type=3)", static_cast<unsigned long>(put));
  std::snprintf(expected[2], 64, "Commit/Delete obj at %lx (type=b642f)", static_cast<unsigned long>(got));
  for (const std::string& line : {std::string(expected[0]), std::string("Write log end "), std::string(expected[1]), std::string(expected[2])}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // The got record's space is free again; the log's place is the end.
  PersHandle reuse = PutMessage(store, 0, TestMessage{5, 0, 10});
  EXPECT_EQ(reuse, got);
  ASSERT_EQ(store.TermPers(), 0);

  PersStore reader;
  LoadedStore loaded = LoadStore(reader, dir_);
  ASSERT_TRUE(loaded.complete);
  EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{1, 3, 5}));
  reader.TermPers();
}

TEST_F(StoreTest, ALogEntryThatDoesNotFitItsRecordIsRefusedAndTheStoreStaysUsable) {
  PersStore store;
  CreateAndOpen(store);
  PersHandle committed = PutMessage(store, 0, TestMessage{1, 0, 10});
  PersHandle uncommitted = PutMessage(store, kPersNewUncommitted, TestMessage{2, 0, 10});
  struct Case {
    const char* what;
    std::function<bool()> log;
  };
  const Case cases[] = {
      {"deletion of an uncommitted put", [&] { return store.DelPersObj(uncommitted) == 0; }},
      {"commit of a queue record", [&] {
         return store.PutPersObj(store.EndOfData() - 8, 3, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0) != 0;
       }},
      {"handle 0", [&] { return store.PutPersObj(0, 3, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0) != 0; }},
      {"a handle beyond the data", [&] { return store.DelPersObj(store.EndOfData() + 100) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(store.PreparePers(), 0);
    EXPECT_FALSE(c.log());
    EXPECT_EQ(store.State(), PS_OPEN);  // the log is abandoned, not stuck
  }
  ASSERT_EQ(store.PreparePers(), 0);
  ASSERT_EQ(store.PutPersObj(uncommitted, 3, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0), uncommitted);
  ASSERT_EQ(store.DelPersObj(committed), 0);
  ASSERT_EQ(store.CommitPers(), 0);
  ASSERT_EQ(store.TermPers(), 0);
  PersStore reader;
  EXPECT_EQ(Ids(LoadStore(reader, dir_)), (std::vector<uint64_t>{2}));
  reader.TermPers();
}

// Files a crash in a unit of work leaves: the log is complete (the next
// start applies it) or still open (the unit of work is backed out).
TEST_F(StoreTest, ACompleteLogIsAppliedAtStartAndAnOpenOneIsNot) {
  struct Case {
    uint32_t header_state;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {PERS_LOG_COMPLETE, {3}},  // message 3 committed, message 2 deleted
      {PERS_LOG_OPEN, {2}},      // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header_state);
    FileBuilder file = Base(c.header_state);
    uint32_t got = file.Message(PERS_TYPE_MESSAGE, 0, TestMessage{2, 0, 30});
    uint32_t put = file.Message(PERS_TYPE_UNCOMMITTED, 0, TestMessage{3, 0, 30});
    uint32_t log_start = file.size();
    file.Words(PERS_LOG_START, 0).Words(PERS_TYPE_MESSAGE, put).Words(PERS_TYPE_FREE, got).Words(PERS_LOG_END, 0);
    std::string bytes = file.bytes();
    StoreLe32(reinterpret_cast<unsigned char*>(bytes.data()) + 4, log_start);
    WriteFile(live(), bytes);

    PersStore store;
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    EXPECT_EQ(Ids(loaded), c.expected);
    ASSERT_EQ(store.TermPers(), 0);
    PersStore again;
    EXPECT_EQ(Ids(LoadStore(again, dir_)), c.expected);
    again.TermPers();
  }
}

TEST_F(StoreTest, TheLoadRefusesWhatItCannotTrustAndLeavesTheLiveFileAsItWas) {
  TestMessage m{1, 0, 20};
  YKMD md = MakeDescriptor(m);
  struct Case {
    const char* what;
    std::string bytes;
    int init_result;  // 0: InitPers works, the scan fails
  };
  std::vector<Case> cases;
  cases.push_back({"version 3", Base(PERS_CONSISTENT).Header(PERS_CONSISTENT, 0, 3).bytes(), kPersNotLoadable});
  cases.push_back({"a copy being built", FileBuilder().Header(PERS_NEW).bytes(), kPersNotLoadable});
  cases.push_back({"a short header", std::string(8, '\0'), kPersNotLoadable});
  {
    FileBuilder file = Base(PERS_CONSISTENT);
    file.Record(PERS_TYPE_MESSAGE, 0, "Q1", &md, 100, std::vector<unsigned char>(20));
    file.Words(PERS_END_MARK, 0);
    cases.push_back({"a descriptor of the wrong length", file.bytes(), 0});
  }
  {
    FileBuilder file = Base(PERS_CONSISTENT);
    file.Message(PERS_TYPE_MESSAGE, 0, m);
    std::string bytes = file.bytes().substr(0, file.size() - 10);
    cases.push_back({"a record cut off by the end of the file", bytes, 0});
  }
  {
    FileBuilder file = Base(PERS_CONSISTENT);
    file.Words(12345, 0).Words(0, 0);
    cases.push_back({"an unknown record type", file.bytes(), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(live(), c.bytes);
    PersStore store;
    int rc = store.InitPers(dir_);
    EXPECT_EQ(rc, c.init_result);
    if (rc == 0) {
      PersLoadedRecord record;
      int next;
      while ((next = store.LoadNext(&record)) == 1) {
      }
      EXPECT_EQ(next, -1);
      EXPECT_EQ(store.LastResult(), kPersBadRecord) << store.LastFailure();
      store.TermPers();
    }
    EXPECT_EQ(ReadFile(live()), c.bytes);
    EXPECT_FALSE(Exists(copy()));
  }
}

TEST_F(StoreTest, ZeroWordsAreSkippedAndAFileWithoutEndMarkLoadsToItsEnd) {
  FileBuilder file = Base(PERS_CONSISTENT);
  file.Words(0, 0);
  file.Message(PERS_TYPE_MESSAGE, 0, TestMessage{1, 0, 10});
  file.Words(0, 0).Words(0, 0);
  file.Message(PERS_TYPE_FREE, 0, TestMessage{9, 0, 10});
  file.Message(PERS_TYPE_MESSAGE, 0, TestMessage{2, 0, 10});
  WriteFile(live(), file.bytes());
  PersStore store;
  LoadedStore loaded = LoadStore(store, dir_);
  ASSERT_TRUE(loaded.complete) << store.LastFailure();
  EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{1, 2}));
  store.TermPers();
}

// The real file system, except that the live file, though it exists,
// cannot be opened.
class UnopenableLiveFileSystem final : public os::FileSystem {
 public:
  explicit UnopenableLiveFileSystem(std::string live) : live_(std::move(live)) {}
  os::FileStatus Open(const std::string& path, os::OpenMode mode, os::AccessHint hint,
                      std::unique_ptr<os::File>* file) override {
    if (path == live_) return {os::FileError::kIo, 5};
    return real_.Open(path, mode, hint, file);
  }
  os::FileStatus Rename(const std::string& from, const std::string& to) override { return real_.Rename(from, to); }
  os::FileStatus Remove(const std::string& path) override { return real_.Remove(path); }
  os::FileStatus Exists(const std::string& path) override { return real_.Exists(path); }
  os::FileStatus SyncDirectory(const std::string& directory) override { return real_.SyncDirectory(directory); }

 private:
  std::string live_;
  os::FileSystem& real_ = os::RealFileSystem();
};

TEST_F(StoreTest, AMissingLiveFileIsReplacedOnlyByACompleteCopy) {
  {
    PersStore store;
    CreateStore(store, dir_);
  }
  {
    // A live file that exists but cannot be opened is not replaced, not
    // even by a complete copy.
    const std::string live_bytes = ReadFile(live());
    WriteFile(copy(), live_bytes);
    UnopenableLiveFileSystem fs(live());
    PersStore store(fs);
    EXPECT_EQ(store.InitPers(dir_), kPersNoFile);
    EXPECT_EQ(ReadFile(live()), live_bytes);
    EXPECT_TRUE(Exists(copy()));
  }
  ASSERT_TRUE(os::RealFileSystem().Rename(live(), copy()).ok());
  std::string copy_bytes = ReadFile(copy());
  // An interrupted create leaves a copy that says it is being built.
  std::string building = copy_bytes;
  StoreLe32(reinterpret_cast<unsigned char*>(building.data()), PERS_NEW);
  WriteFile(copy(), building);
  {
    PersStore store;
    EXPECT_EQ(store.InitPers(dir_), kPersNotLoadable);
    EXPECT_FALSE(Exists(live()));
    EXPECT_TRUE(Exists(copy()));
  }
  // A complete copy: one a switch-over marked consistent, or a store that
  // was closed in order and then moved to the copy's name.
  for (uint32_t state : {PERS_CONSISTENT, PERS_CLEAN_STOP}) {
    SCOPED_TRACE(state);
    StoreLe32(reinterpret_cast<unsigned char*>(building.data()), state);
    WriteFile(copy(), building);
    PersStore store;
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    EXPECT_EQ(loaded.records.size(), 1u);
    EXPECT_TRUE(Exists(live()));
    store.TermPers();
    ASSERT_TRUE(os::RealFileSystem().Remove(live()).ok());
  }
}

TEST_F(StoreTest, AnInterruptedLoadLeavesTheLiveFileAndNoCopy) {
  // A store closed in order is loaded in place; one left by a crash is
  // copied.
  for (uint32_t state : {PERS_CLEAN_STOP, PERS_CONSISTENT}) {
    SCOPED_TRACE(state);
    os::RealFileSystem().Remove(live());
    {
      PersStore store;
      CreateAndOpen(store);
      PutMessage(store, 0, TestMessage{1, 0, 10});
      store.TermPers();
    }
    std::string before = ReadFile(live());
    StoreLe32(reinterpret_cast<unsigned char*>(before.data()), state);
    WriteFile(live(), before);
    PersStore store;
    ASSERT_EQ(store.InitPers(dir_), 0);
    PersLoadedRecord record;
    ASSERT_EQ(store.LoadNext(&record), 1);
    EXPECT_EQ(Exists(copy()), state != PERS_CLEAN_STOP);
    EXPECT_EQ(store.TermPers(), 0);
    EXPECT_EQ(ReadFile(live()), before);
    EXPECT_FALSE(Exists(copy()));
    EXPECT_EQ(store.ReApplyLog(dir_, 1), kPersReApplyTwice);
  }
}

TEST_F(StoreTest, StartProgressIsPostedOnlyWhenItRisesAndOnlyWithAWindow) {
  {
    PersStore store;
    CreateStore(store, dir_);
  }
  using Posts = std::vector<std::pair<uint32_t, uint32_t>>;
  Posts posted;
  bool window = false;
  PersStore store;
  store.SetProgressSink([&](uint32_t phase, uint32_t percent) {
    if (window) posted.emplace_back(phase, percent);
    return window;
  });
  ASSERT_TRUE(LoadStore(store, dir_).complete);
  EXPECT_TRUE(posted.empty());
  store.TermPers();

  window = true;
  ASSERT_TRUE(LoadStore(store, dir_).complete);
  // 432 bytes: the scan reaches 424 / 4 = 106 percent, posted as 100.
  EXPECT_EQ(posted, (Posts{{1, 0}, {1, 100}, {2, 100}}));

  PersHandle victim = PutMessage(store, 0, TestMessage{1, 0, 10});
  PutMessage(store, 0, TestMessage{2, 0, 10});
  store.DelPersObj(victim);
  PutMessage(store, 0, TestMessage{3, 0, 10});  // into the freed space: map 1
  PutMessage(store, 0, TestMessage{4, 0, 10});  // at the end: map 1
  store.TermPers();
  posted.clear();
  LoadedStore loaded = LoadStore(store, dir_);
  EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{2, 3, 4}));
  ASSERT_GE(posted.size(), 3u);
  // Phase 2 at 0 equals phase 1 at 100 and is not posted again.
  EXPECT_EQ(Posts(posted.end() - 3, posted.end()), (Posts{{1, 100}, {2, 50}, {2, 100}}));
  for (size_t i = 1; i < posted.size(); ++i) {
    EXPECT_LT(posted[i - 1].first * 100 + posted[i - 1].second, posted[i].first * 100 + posted[i].second);
  }
  store.TermPers();
}

// With nowhere to post to, the sink is asked again only once the percent
// has moved, not once a record; what it posts once a window is there is as
// before.
TEST_F(StoreTest, StartProgressAsksItsSinkOnceAPercentNotOnceARecord) {
  {
    PersStore store;
    CreateAndOpen(store);
    for (uint32_t id = 1; id <= 3000; ++id) ASSERT_NE(PutMessage(store, 0, TestMessage{id, 0, 10}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  int asked = 0;
  std::vector<std::pair<uint32_t, uint32_t>> posted;
  PersStore store;
  store.SetProgressSink([&](uint32_t phase, uint32_t percent) {
    ++asked;
    if (phase == 1 && percent < 50) return false;  // no window yet
    posted.emplace_back(phase, percent);
    return true;
  });
  LoadedStore loaded = LoadStore(store, dir_);
  ASSERT_TRUE(loaded.complete) << store.LastFailure();
  EXPECT_EQ(loaded.messages.size(), 3000u);
  EXPECT_LE(asked, 102);
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.front(), std::make_pair(1u, 50u));
  EXPECT_EQ(posted.back(), std::make_pair(2u, 100u));
  store.TermPers();
}

// Offsets of a file longer than 4 GiB are not cut to 32 bits: a freed
// record whose length reaches past the offset limit ends the data, as one
// that runs past the end of the file does, and the scan does not wrap round
// to the start of the file and copy its records again.
TEST_F(StoreTest, ARecordReachingPastTheOffsetLimitEndsTheScanOfALongerFile) {
  FileBuilder file = Base(PERS_CONSISTENT);
  const uint64_t position = file.size();
  const uint64_t span = (uint64_t{1} << 32) + kStoreHeaderSize - position - kRecordHeaderSize;  // next: 4 GiB + 12
  file.Words(PERS_TYPE_FREE, 0).Words(0x80000000u, static_cast<uint32_t>(span - 0x80000000u));
  file.Words(1000, 0);  // the stamp, then zeros for the name
  OversizedLiveFileSystem fs(live(), file.bytes(), uint64_t{5} << 30);
  PersStore store(fs);
  LoadedStore loaded = LoadStore(store, dir_);
  ASSERT_TRUE(loaded.complete) << store.LastFailure() << " after " << fs.reads() << " reads";
  ASSERT_EQ(loaded.records.size(), 2u);
  EXPECT_EQ(loaded.records[0].type, PERS_TYPE_QMGR);
  EXPECT_EQ(loaded.records[1].type, PERS_TYPE_QUEUE);
  store.TermPers();
}

}  // namespace
}  // namespace yk::kernel

namespace yk::kernel {
namespace {

// The file layer of a disk with no room to reserve: every Allocate fails
// with `error`.
class NoRoomFileSystem final : public FlushHookFileSystem {
 public:
  explicit NoRoomFileSystem(os::FileError error) : error_(error) {}

 private:
  void BeforeFlush() override {}
  os::FileStatus BeforeAllocate(uint64_t) override { return {error_, 28}; }
  os::FileError error_;
};

// A store left by a crash (a log open at the end, an uncommitted message,
// a freed record) is copied at start; where the copy finds no room, it is
// loaded and repaired where it lies, which needs no space. Any other
// failure to make the copy still fails the start and leaves the file as it
// was.
TEST_F(StoreTest, WithoutRoomForACopyACrashedStoreIsRepairedWhereItLies) {
  FileBuilder file = Base(PERS_LOG_OPEN);
  const uint32_t first = file.Message(PERS_TYPE_MESSAGE, 0, TestMessage{1, 0, 30});
  file.Message(PERS_TYPE_UNCOMMITTED, 0, TestMessage{2, 0, 30});
  file.Message(PERS_TYPE_FREE, 0, TestMessage{3, 0, 30});
  const uint32_t last = file.Message(PERS_TYPE_MESSAGE, 0, TestMessage{4, 0, 30});
  const uint32_t log_start = file.size();
  file.Words(PERS_LOG_START, 0).Words(PERS_TYPE_MESSAGE, last).Words(PERS_LOG_END, 0);
  std::string bytes = file.bytes();
  StoreLe32(reinterpret_cast<unsigned char*>(bytes.data()) + 4, log_start);
  // A message put behind the open log: never committed.
  FileBuilder behind;
  behind.Header(0).Message(PERS_TYPE_UNCOMMITTED, 0, TestMessage{6, 0, 30});
  bytes += behind.bytes().substr(kStoreHeaderSize);
  WriteFile(live(), bytes);

  {
    NoRoomFileSystem failing(os::FileError::kIo);
    PersStore store(failing);
    EXPECT_EQ(store.InitPers(dir_), kPersShortWrite);
    EXPECT_EQ(ReadFile(live()), bytes);
    EXPECT_FALSE(Exists(copy()));
  }
  NoRoomFileSystem full(os::FileError::kNoSpace);
  {
    PersStore store(full);
    LoadedStore loaded = LoadStore(store, dir_);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    EXPECT_EQ(Ids(loaded), (std::vector<uint64_t>{1, 4}));
    // Loaded where it lies: the records keep their places.
    EXPECT_EQ(loaded.message_handles, (std::vector<PersHandle>{first, last}));
    EXPECT_FALSE(Exists(copy()));
    EXPECT_NE(PutMessage(store, 0, TestMessage{5, 0, 30}), 0u);
    // The space of the uncommitted and the freed message is reused.
    EXPECT_LE(store.EndOfData(), log_start);
    ASSERT_EQ(store.TermPers(), 0);
  }
  PersStore again;
  EXPECT_EQ(Ids(LoadStore(again, dir_)), (std::vector<uint64_t>{1, 4, 5}));
  again.TermPers();
}

// A start that cannot write what it must says how much it needs, and on
// which file system.
TEST_F(StoreTest, AStartWithoutRoomSaysHowMuchItNeedsAndWhere) {
  {
    PersStore store;
    CreateAndOpen(store);
    for (uint64_t id = 1; id <= 20; ++id) ASSERT_NE(PutMessage(store, 0, TestMessage{id, 0, 3000}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  const std::string before = ReadFile(live());
  PersStore store;
  LoadedStore loaded;
  {
    yk::testing::FileSizeLimit full(before.size() / 2);
    loaded = LoadStore(store, dir_);
  }
  EXPECT_FALSE(loaded.complete);
  EXPECT_TRUE(store.OutOfSpace());
  EXPECT_NE(store.LastFailure().find(" needs 20 bytes on the file system at " + os::MountPointOf(dir_) + " ("),
            std::string::npos)
      << store.LastFailure();
  EXPECT_EQ(ReadFile(live()), before);
}

// A store the build before the store wrote zeros ahead of its data left
// when its daemon was killed (twelve persistent messages put, the first two
// got; its file reserved 128 KiB, the zeros behind the end mark cut off to
// keep it small): this build loads it, the other ten messages in order, and
// works on with it.
TEST_F(StoreTest, AStoreThatAnEarlierBuildLeftAtAKillLoads) {
  const std::string fixture = ReadFile(std::string(YK_STORE_TEST_DATA) + "/old_build_killed.yki");
  ASSERT_FALSE(fixture.empty());
  ASSERT_EQ(WordAt(fixture, 0), PERS_CONSISTENT);
  WriteFile(live(), fixture);
  auto texts = [this](PersStore& store) {
    std::vector<std::string> found;
    EXPECT_EQ(store.InitPers(dir_), 0) << store.LastFailure();
    PersLoadedRecord record;
    int next;
    while ((next = store.LoadNext(&record)) == 1) {
      if (record.type == PERS_TYPE_MESSAGE) found.emplace_back(record.second.begin(), record.second.end());
    }
    EXPECT_EQ(next, 0) << store.LastFailure();
    return found;
  };
  std::vector<std::string> expected;
  for (int i = 3; i <= 12; ++i) expected.push_back("old message " + std::to_string(i));
  {
    PersStore store;
    EXPECT_EQ(texts(store), expected);
    EXPECT_NE(PutMessage(store, 0, TestMessage{99, 0, 30}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  PersStore again;
  EXPECT_EQ(texts(again).size(), expected.size() + 1);
  again.TermPers();
}

}  // namespace
}  // namespace yk::kernel
