// Language resource libraries without a toolkit: what a library holds and
// how a load fails (no file, no entry, a duplicate id, no language).
#include "gui/ui/resource_library.h"

#include <gtest/gtest.h>

#include <thread>

#include "lib/os/registry.h"
#include "platform/language/config_texts.h"
#include "testing/yk_testing.h"

namespace yk::ui {
namespace {

using Status = ResourceLibrary::Status;

// The fixture adds nothing of its own. The language test counts on the base class having left
// chLanguage as "E" before the test body runs.
class ResourceLibraryTest : public yk::testing::InstallationTest {};

TEST_F(ResourceLibraryTest, TheEnglishLibraryHoldsWhatTheConfigurationLibraryNeeds) {
  std::string error;
  auto library = ResourceLibrary::Load("ZYKSETEW.DLL", nullptr, &error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(library->language(), "E");
  EXPECT_EQ(library->Text(32000), "Yarkon Configuration");
  EXPECT_FALSE(library->Text(32001).empty());
  EXPECT_EQ(library->Format(9140, {"CONN1"}), "Connection CONN1 exists already.");
  // Compares the library with the configuration library's own English table, text by text, so a
  // text changed on one side alone fails here under its id.
  for (const language::StringText& text : language::ConfigLibraryEnglishTexts())
    EXPECT_EQ(library->Text(text.id), text.text) << text.id;
  // An id with no string reads as an empty text, not as a failure.
  EXPECT_EQ(library->Text(1), "");

  const resources::Template* prompt = library->FindTemplate(200);
  ASSERT_NE(prompt, nullptr);
  std::vector<uint32_t> ids;
  // The controls are a bare array with a separate count, so the ids are copied out first; the
  // checks below then hold whatever order the template lists them in.
  for (size_t i = 0; i < prompt->control_count; ++i) ids.push_back(prompt->controls[i].id);
  for (uint32_t id : {1006u, 1007u, 1008u, 1u}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  const resources::Template* book = library->FindTemplate(103);
  ASSERT_NE(book, nullptr);
  bool has_list = false;
  // Id and kind must match on the same control: a 1013 of another kind does not count as the list.
  for (size_t i = 0; i < book->control_count; ++i)
    has_list = has_list || (book->controls[i].id == 1013 && book->controls[i].kind == resources::ControlKind::ListBox);
  EXPECT_TRUE(has_list);
  ASSERT_NE(library->FindIcon(114), nullptr);
  EXPECT_NE(std::string(library->FindIcon(114)->svg).find("<svg"), std::string::npos);
  EXPECT_EQ(library->FindTemplate(999), nullptr);
}

// Two libraries in one process keep their own tables, though both were
// filled by the same macros.
TEST_F(ResourceLibraryTest, EachLibraryHasOnlyItsOwnIds) {
  // Both libraries stay loaded for the whole test, so a table shared between them would show. Id
  // 32000 is in both with different texts, while template 200 and template 500 are each in one
  // only.
  auto english = ResourceLibrary::Load("ZYKSETEW.DLL");
  auto test = ResourceLibrary::Load("YKUITESTEW.DLL");
  ASSERT_TRUE(english);
  ASSERT_TRUE(test);
  EXPECT_NE(english->FindTemplate(200), nullptr);
  EXPECT_EQ(test->FindTemplate(200), nullptr);
  EXPECT_NE(test->FindTemplate(500), nullptr);
  EXPECT_EQ(english->FindTemplate(500), nullptr);
  EXPECT_EQ(test->Text(32000), "Test caption");
  EXPECT_EQ(english->Text(32000), "Yarkon Configuration");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
  // the one-element list below needs none.
  EXPECT_EQ(test->MenuIds(), (std::vector<uint32_t>{700, 800}));
  EXPECT_EQ(test->FrameBarsIds(), std::vector<uint32_t>{700});
  EXPECT_EQ(english->FrameBarsIds(), std::vector<uint32_t>{});
  ASSERT_NE(test->FindAccelerators(900), nullptr);
  EXPECT_EQ(test->FindAccelerators(900)->entry_count, 2u);
  // Sorted by id, whatever order the files registered them in.
  std::vector<uint32_t> templates = test->TemplateIds();
  EXPECT_TRUE(std::is_sorted(templates.begin(), templates.end()));
  EXPECT_EQ(templates.size(), 7u);
}

TEST_F(ResourceLibraryTest, ALoadFailsWithAReason) {
  // in_error is a part of the message to look for, not the whole message.
  struct Case {
    const char* name;
    Status status;
    const char* in_error;
  };
  // The first row also shows how a name maps to a file: ZYKSETXW.DLL is looked for as
  // libzyksetxw.so. The last row names a library that loads elsewhere in these tests, but with a
  // path in front, and ends as LoadFailed instead of NotFound.
  const Case cases[] = {
      {"ZYKSETXW.DLL", Status::NotFound, "libzyksetxw.so"},
      {"YKUITESTNOENTRY.DLL", Status::NoEntry, "not a resource library"},
      {"YKUITESTDUPEW.DLL", Status::BadTable, "string 1 is defined twice"},
      {"../ZYKSETEW.DLL", Status::LoadFailed, ""},
  };
  for (const Case& c : cases) {
    // Starts as Ok, which no row expects, so a load that failed without setting the status would
    // be caught.
    Status status = Status::Ok;
    std::string error;
    EXPECT_FALSE(ResourceLibrary::Load(c.name, &status, &error)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_NE(error.find(c.in_error), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(ResourceLibraryTest, TheLanguageLetterComesFromTheRegistry) {
  EXPECT_EQ(ResourceLibrary::InstalledLanguage(), "E");
  // The installed letter takes the place of %s: with "E" the pattern becomes ZYKSETEW.DLL.
  auto library = ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->language(), "E");

  // Another letter names another file; a retry may give its own.
  auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  // With "X" the same pattern gives ZYKSETXW.DLL, for which there is no file.
  ASSERT_EQ(key.SetString("chLanguage", "X"), os::RegStatus::Ok);
  Status status = Status::Ok;
  EXPECT_FALSE(ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL", &status));
  EXPECT_EQ(status, Status::NotFound);
  // The letter passed last is used in place of the registry's, which still holds "X" here.
  EXPECT_TRUE(ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL", nullptr, nullptr, "E"));

  // The delete goes first, while the "X" written above is still there to remove; the second round
  // writes the value anew. Both must end in NoLanguage, with a message that names the value.
  for (bool remove : {true, false}) {
    if (remove) {
      ASSERT_EQ(key.DeleteValue("chLanguage"), os::RegStatus::Ok);
    } else {
      ASSERT_EQ(key.SetString("chLanguage", ""), os::RegStatus::Ok);
    }
    std::string error;
    EXPECT_FALSE(ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL", &status, &error));
    EXPECT_EQ(status, Status::NoLanguage);
    EXPECT_NE(error.find("chLanguage"), std::string::npos);
  }
}

// A loaded library serves every thread at once.
TEST_F(ResourceLibraryTest, ManyThreadsReadOneLibrary) {
  auto library = ResourceLibrary::Load("ZYKSETEW.DLL");
  ASSERT_TRUE(library);
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The lambda captures library and wrong by reference, so both must outlive the threads; the
    // joins below see to that. Eight readers of 2000 rounds make 16000 calls to Format and as many
    // to FindTemplate.
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The argument changes each round, C0 to C1999, so a result buffer shared between threads
        // would show up as another round's text.
        if (library->Format(9140, {"C" + std::to_string(i)}) != "Connection C" + std::to_string(i) + " exists already.")
          ++wrong;
        if (library->FindTemplate(200) == nullptr) ++wrong;
      }
    });
  }
  // Every thread must be joined before the vector goes, since destroying a joinable std::thread
  // ends the process. It also makes the count final before it is read.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A program's own table serves as a library does, and is checked as one.
TEST_F(ResourceLibraryTest, ABuiltInTableServesAndABadOneIsRefused) {
  static constexpr resources::StringEntry kStrings[] = {{7, "seven"}, {9, "nine"}};
  // In order but with an id repeated, while kUnsorted has distinct ids in falling order, so each
  // table breaks one rule only.
  static constexpr resources::StringEntry kTwice[] = {{7, "seven"}, {7, "again"}};
  static constexpr resources::StringEntry kUnsorted[] = {{9, "nine"}, {7, "seven"}};
  static constexpr resources::Control kControls[] = {{resources::ControlKind::Button, 1, 4, 4, 40, 14, 0, "OK"}};
  static constexpr resources::Template kTemplates[] = {{300, "Own", 100, 40, 0, kControls, 1}};
  // Can name kTemplates without capturing it because that array is static. The table only points
  // at the arrays, so they have to live as long as it does.
  auto table = [](const resources::StringEntry* strings, size_t count, uint32_t version) {
    return resources::Table{resources::kTableMagic, version, "E", strings, count, kTemplates, 1,
                            nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
  };
  const resources::Table good = table(kStrings, 2, resources::kTableVersion);
  // Starts as a failure, so the Ok checked below must have been written by FromTable.
  Status status = Status::NoEntry;
  auto library = ResourceLibrary::FromTable(&good, &status);
  ASSERT_TRUE(library);
  EXPECT_EQ(status, Status::Ok);
  EXPECT_EQ(library->Text(9), "nine");
  // 8 lies between the two ids present, 7 and 9, so a lookup that settled for the nearest entry
  // would fail here.
  EXPECT_EQ(library->Text(8), "");
  ASSERT_NE(library->FindTemplate(300), nullptr);
  EXPECT_STREQ(library->FindTemplate(300)->caption, "Own");
  EXPECT_EQ(library->path(), "");

  const resources::Table twice = table(kTwice, 2, resources::kTableVersion);
  const resources::Table unsorted = table(kUnsorted, 2, resources::kTableVersion);
  // The version has to match exactly: one above is refused just as one below is.
  const resources::Table newer = table(kStrings, 2, resources::kTableVersion + 1);
  // A table of the layout before frame bars.
  const resources::Table old = table(kStrings, 2, resources::kTableVersion - 1);
  // The cast gives the null entry the same type as the others, without which the braced list has
  // no single element type. A null table is reported as BadTable, like a malformed one.
  for (const resources::Table* bad : {&twice, &unsorted, &newer, &old, static_cast<const resources::Table*>(nullptr)}) {
    std::string error;
    EXPECT_FALSE(ResourceLibrary::FromTable(bad, &status, &error));
    EXPECT_EQ(status, Status::BadTable);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace yk::ui
