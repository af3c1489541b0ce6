// The option values and frame position in the registry: defaults written
// to an empty key, values outside the page ranges taken as unreadable
// (default, written back), the marker text's fixed size, and the frame's
// lost positions.
#include <gtest/gtest.h>

#include <string>

#include "gui/tracer/core/settings.h"
#include "lib/os/registry.h"
#include "testing/yk_testing.h"

namespace yk::tracer {
namespace {

class SettingsTest : public yk::testing::InstallationTest {
 protected:
  // Opens for writing as well, since some tests plant values through it, but does not create the
  // key. It tests false until LoadSettings or a Create has made one.
  static os::RegistryKey TraceKey() {
    return os::RegistryKey::Open(TraceKeyPath(), os::RegAccess::ReadWrite);
  }
};

// The load itself creates the key and fills it, so the same defaults are checked twice: in the
// returned settings and in the registry.
TEST_F(SettingsTest, AnEmptyKeyGetsEveryValueWithItsDefault) {
  const TracerSettings settings = LoadSettings();
  EXPECT_EQ(settings.max_list, 2000u);
  EXPECT_TRUE(settings.erase_file);
  EXPECT_EQ(settings.file_type, kFileContinuous);
  EXPECT_EQ(settings.marker_text, "Marker !!!!!!!!!!!");
  os::RegistryKey key = TraceKey();
  ASSERT_TRUE(key);
  const struct {
    const char* name;
    uint32_t value;
  } kDefaults[] = {{"MaxList", 2000},   {"AutoSave", 0},     {"EraseFile", 1},   {"TraceToFile", 1},
                   {"FileType", 1},     {"FileMax", 3},      {"FindCase", 0},    {"FontHeight", 14},
                   {"FontWidth", 7},    {"FixedLines", 1},   {"LogFrequency", 1}, {"Bad Handle", 1},
                   {"FocusRectangle", 1}};
  for (const auto& value : kDefaults) {
    EXPECT_EQ(key.QueryDword(value.name), value.value) << value.name;
  }
  // Stored as an empty string, which differs from a value that is absent.
  EXPECT_EQ(key.QueryString("FindWhat"), "");
  const auto marker = key.QueryValue("MarkerText");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->bytes.size(), kMarkerTextBytes);
  // The value always takes its full fixed size, so the text is what comes before the first zero
  // byte.
  EXPECT_EQ(marker->bytes.substr(0, marker->bytes.find('\0')), "Marker !!!!!!!!!!!");
}

// The cases sit on both sides of the limits: a LogFrequency of 50 is kept and 51 is not, a FileMax
// of 32 is kept and 33 is not. FileType is no plain range, since 2 and 4 are kept while 3 between
// them falls back to 1.
TEST_F(SettingsTest, ValuesOutsideThePageRangesTakeTheirDefaultsAndAreWrittenBack) {
  const struct {
    const char* name;
    uint32_t stored;
    uint32_t expected;  // what is loaded and found in the registry afterwards
  } kCases[] = {
      {"LogFrequency", 80, 1}, {"LogFrequency", 0, 1},  {"LogFrequency", 50, 50},
      {"FileMax", 0, 3},       {"FileMax", 33, 3},      {"FileMax", 32, 32},
      {"MaxList", 0, 2000},    {"MaxList", 100001, 2000}, {"MaxList", 3, 3},
      {"FontHeight", 9, 14},   {"FontHeight", 31, 14},  {"FontWidth", 16, 7},
      {"FileType", 3, 1},      {"FileType", 5, 1},      {"FileType", 4, 4},
      {"FileType", 2, 2},      {"EraseFile", 7, 1},     {"EraseFile", 0, 0},
  };
  for (const auto& c : kCases) {
    // All cases share one key. Each overwrites its own value, so what the case before left there
    // does not matter.
    os::RegistryKey key = os::RegistryKey::Create(TraceKeyPath());
    ASSERT_EQ(key.SetDword(c.name, c.stored), os::RegStatus::Ok);
    LoadSettings();
    EXPECT_EQ(TraceKey().QueryDword(c.name), c.expected) << c.name << " " << c.stored;
  }
  os::RegistryKey key = TraceKey();
  // Two bad values in one load: each is replaced by its own default, and this time the returned
  // settings are checked too.
  key.SetDword("LogFrequency", 51);
  key.SetDword("FileMax", 0);
  const TracerSettings settings = LoadSettings();
  EXPECT_EQ(settings.log_frequency, 1u);
  EXPECT_EQ(settings.file_max, 3u);
}

// The types are swapped: a string where a number belongs and a number where the marker text
// belongs. The text "12" is not converted to a number; the default replaces it, stored as a number
// again.
TEST_F(SettingsTest, AValueOfTheWrongTypeIsUnreadable) {
  os::RegistryKey key = os::RegistryKey::Create(TraceKeyPath());
  key.SetString("MaxList", "12");
  key.SetDword("MarkerText", 5);
  const TracerSettings settings = LoadSettings();
  EXPECT_EQ(settings.max_list, 2000u);
  EXPECT_EQ(settings.marker_text, "Marker !!!!!!!!!!!");
  EXPECT_EQ(TraceKey().QueryDword("MaxList"), 2000u);
}

TEST_F(SettingsTest, StoreSettingWritesOnlyIntoAnExistingKey) {
  // Nothing has loaded the settings yet, so there is no key. The store must fail without creating
  // one, and it succeeds once LoadSettings has made it.
  EXPECT_FALSE(StoreSetting("MaxList", 5u));
  EXPECT_FALSE(os::RegistryKey::Open(TraceKeyPath()));
  LoadSettings();
  EXPECT_TRUE(StoreSetting("MaxList", 5u));
  EXPECT_EQ(LoadSettings().max_list, 5u);
  EXPECT_TRUE(StoreSetting("MarkerText", "--- here ---"));
  const auto marker = TraceKey().QueryValue("MarkerText");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->bytes.size(), kMarkerTextBytes);
  EXPECT_EQ(LoadSettings().marker_text, "--- here ---");
  // Text that is too long is cut and not refused: of 300 characters, 255 come back.
  EXPECT_TRUE(StoreSetting("MarkerText", std::string(300, 'm')));
  EXPECT_EQ(LoadSettings().marker_text, std::string(255, 'm'));
}

TEST_F(SettingsTest, AFramePositionAbove1500IsReplacedAndWrittenBack) {
  bool usable = false;
  // With no position stored at all, the defaults are returned and still reported as usable.
  FramePosition position = LoadFramePosition(&usable);
  EXPECT_TRUE(usable);
  EXPECT_EQ(position.pos_x, 40);
  EXPECT_EQ(position.size_x, 600);
  EXPECT_EQ(position.size_y, 350);
  position.pos_x = 1600;
  // Below the limit of 1500, so it is kept while pos_x is reset to 40: each coordinate is judged
  // by itself.
  position.pos_y = 1400;
  position.frame_style = kFrameMaximized;
  ASSERT_TRUE(StoreFramePosition(position));
  const FramePosition loaded = LoadFramePosition();
  EXPECT_EQ(loaded.pos_x, 40);
  EXPECT_EQ(loaded.pos_y, 1400);
  EXPECT_EQ(loaded.frame_style, kFrameMaximized);
  EXPECT_EQ(os::RegistryKey::Open(WindowPosKeyPath()).QueryDword("PosX"), 40u);
}

// A hand-edited frame size too large for any screen takes its default
// and is written back, as a lost position does; one a screen can show is
// kept.
TEST_F(SettingsTest, AFrameSizeLargerThanAnyScreenIsReplacedAndWrittenBack) {
  struct Case {
    const char* name;
    uint32_t stored;
    // Points to the member that the registry value ends up in, so one loop can check both sizes.
    int32_t FramePosition::*field;
    int32_t loaded;
  };
  // 8192 is the largest size kept; 8193 already takes the default.
  const Case cases[] = {
      {"SizeX", 100000, &FramePosition::size_x, 600},
      {"SizeY", 100000, &FramePosition::size_y, 350},
      {"SizeX", 8193, &FramePosition::size_x, 600},
      {"SizeX", 8192, &FramePosition::size_x, 8192},
      {"SizeY", 1200, &FramePosition::size_y, 1200},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(os::RegistryKey::Create(WindowPosKeyPath()).SetDword(c.name, c.stored), os::RegStatus::Ok);
    EXPECT_EQ(LoadFramePosition().*c.field, c.loaded) << c.name << " " << c.stored;
    // Reads the registry after the load, so a replaced size must have been written back and a kept
    // one left unchanged.
    EXPECT_EQ(os::RegistryKey::Open(WindowPosKeyPath()).QueryDword(c.name), static_cast<uint32_t>(c.loaded))
        << c.name << " " << c.stored;
  }
}

}  // namespace
}  // namespace yk::tracer
