/*
 * Loads small test libraries through Library and checks which file a name leads to, what the
 * loaded library offers, and which status a refusal carries. Load looks up plain names in the
 * program directory, while LoadExit looks them up in the exits folder under the test's home; both
 * also take absolute paths. A result converts to true while its library is loaded, and otherwise
 * status() and error_text() tell the reason.
 */
#include "lib/os/library.h"

#include <cstdlib>
#include <filesystem>

#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::Library;

using EntryFunction = int (*)(int);

class LibraryTest : public yk::testing::InstallationTest {};

TEST_F(LibraryTest, ProductNamesMapToTheProgramDirectory) {
  std::string expected = yk::os::ProgramDir() + "/libyktestentry.so";
  // Case, a .DLL ending and a missing lib prefix make no difference: YKTESTENTRY.DLL becomes
  // libyktestentry.so.
  for (const char* name : {"yktestentry", "yktestentry.DLL", "YKTESTENTRY.DLL", "libyktestentry.so"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Library::PathFor(name), expected);
    auto lib = Library::Load(name);
    ASSERT_TRUE(lib) << lib.error_text();
    EXPECT_EQ(lib.path(), expected);
    ASSERT_TRUE(lib.HasEntry());
    EXPECT_EQ(reinterpret_cast<EntryFunction>(lib.Entry())(1), 43);
    EXPECT_NE(lib.Symbol("TestOther"), nullptr);
    EXPECT_EQ(lib.Symbol("NoSuchSymbol"), nullptr);
  }
  EXPECT_TRUE(Library::Load(expected));  // absolute path
}

TEST_F(LibraryTest, LoadAndUnloadNotificationsRun) {
  // The variable is cleared first, so that finding it set after Unload can only come from this
  // run.
  unsetenv("YK_TEST_LIBRARY_UNLOADED");
  auto lib = Library::Load("yktestentry");
  ASSERT_TRUE(lib);
  // The symbol is an int variable, not a function, so its address is read as data, and this must
  // happen before Unload.
  EXPECT_EQ(*static_cast<int*>(lib.Symbol("test_library_loaded")), 1);
  EXPECT_EQ(getenv("YK_TEST_LIBRARY_UNLOADED"), nullptr);
  lib.Unload();
  EXPECT_FALSE(lib);
  EXPECT_NE(getenv("YK_TEST_LIBRARY_UNLOADED"), nullptr);
}

TEST_F(LibraryTest, AMarkInADependencyDoesNotCount) {
  auto lib = Library::Load("yktestplain");
  ASSERT_TRUE(lib) << lib.error_text();
  EXPECT_NE(lib.Symbol("TestPlain"), nullptr);
  EXPECT_FALSE(lib.HasEntry());
}

TEST_F(LibraryTest, FailuresSayWhy) {
  struct Case {
    const char* name;
    Library::Status status;
  };
  // A relative name with a slash is refused for its form, whereas a plain name or an absolute path
  // gets as far as a search and is NotFound.
  const Case cases[] = {
      {"yknosuchlibrary", Library::Status::NotFound},
      {"/nonexistent/libx.so", Library::Status::NotFound},
      {"../bin/yktestentry", Library::Status::BadName},
      {"sub/yktestentry", Library::Status::BadName},
      {"", Library::Status::BadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lib = Library::Load(c.name);
    EXPECT_FALSE(lib);
    EXPECT_EQ(lib.status(), c.status);
    EXPECT_FALSE(lib.error_text().empty());
  }
  // A file that is not a library.
  auto not_a_library = Library::Load(yk::os::ProgramDir() + "/ykos_library_test");
  EXPECT_EQ(not_a_library.status(), Library::Status::LoadFailed);
}

TEST_F(LibraryTest, ExitLibrariesComeFromTheExitsDirectoryOrAnAbsolutePath) {
  std::string exits = home() + "/exits";
  std::filesystem::create_directories(exits);
  // The copy has capitals and no lib prefix, which shows that exit names keep their case and gain
  // only the .so ending.
  std::filesystem::copy_file(yk::os::ProgramDir() + "/libyktestentry.so", exits + "/MyExit.so");

  for (const char* name : {"MyExit", "MyExit.DLL", "MyExit.so"}) {
    SCOPED_TRACE(name);
    auto lib = Library::LoadExit(name);
    ASSERT_TRUE(lib) << lib.error_text();
    EXPECT_EQ(lib.path(), exits + "/MyExit.so");
  }
  EXPECT_TRUE(Library::LoadExit(exits + "/MyExit.so"));
  // Never a product library by name, never a relative path.
  EXPECT_EQ(Library::LoadExit("yktestentry").status(), Library::Status::NotFound);
  // Refused although, taken from the exits folder, it would lead back to the very file loaded
  // above.
  EXPECT_EQ(Library::LoadExit("../exits/MyExit.so").status(), Library::Status::BadName);
  EXPECT_EQ(Library::LoadExit("..").status(), Library::Status::BadName);
}

}  // namespace
