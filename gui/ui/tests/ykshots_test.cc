// ykshots over the English library and the test library: a PNG for every
// template, one for every frame and one of the icons, none of them empty, and none of one
// colour but a template whose controls are all hidden.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <filesystem>

#include "gui/ui/resource_library.h"
#include "testing/yk_testing.h"

namespace yk::ui {
namespace {

// Whether an image has a pixel of another colour than its first.
bool HasTwoColours(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// Whether a template shows anything when opened (a hidden dialog's template
// may hold hidden controls only, and then draws as one colour).
bool ShowsAControl(const resources::Template& t) {
  for (size_t i = 0; i < t.control_count; ++i)
    if ((t.controls[i].style & resources::style::kHidden) == 0) return true;
  return false;
}

class YkshotsTest : public yk::testing::InstallationTest {
 protected:
  int Shoot(const std::vector<std::string>& args) {
    auto child = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/ykshots", args,
                                                  {"QT_QPA_PLATFORM=offscreen"});
    return child.Wait(std::chrono::seconds(60));
  }
};

TEST_F(YkshotsTest, EveryTemplateAndTheIconsAreDrawn) {
  for (const char* library_name : {"ZYKSETEW.DLL", "YKUITESTEW.DLL"}) {
    const std::string dir = home() + "/shots-" + library_name;
    ASSERT_EQ(Shoot({library_name, dir}), 0) << library_name;
    auto library = ResourceLibrary::Load(library_name);
    ASSERT_TRUE(library);
    std::vector<std::string> files = {"icons.png"};
    std::vector<std::string> blank;
    for (uint32_t id : library->TemplateIds()) {
      files.push_back(std::to_string(id) + ".png");
      if (!ShowsAControl(*library->FindTemplate(id))) blank.push_back(files.back());
    }
    for (uint32_t id : library->FrameBarsIds()) files.push_back("frame" + std::to_string(id) + ".png");
    ASSERT_FALSE(library->TemplateIds().empty());
    for (const std::string& file : files) {
      QImage image(QString::fromStdString(dir + "/" + file));
      ASSERT_FALSE(image.isNull()) << library_name << " " << file;
      EXPECT_GT(image.width(), 16) << file;
      EXPECT_GT(image.height(), 16) << file;
      const bool is_blank = std::find(blank.begin(), blank.end(), file) != blank.end();
      EXPECT_EQ(HasTwoColours(image), !is_blank) << library_name << " " << file;
    }
    size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) written += entry.path().extension() == ".png";
    EXPECT_EQ(written, files.size());
  }
}

TEST_F(YkshotsTest, FailuresHaveTheirOwnCodes) {
  EXPECT_EQ(Shoot({}), 1);
  EXPECT_EQ(Shoot({"ZYKSETXW.DLL", home() + "/none"}), 2);
  EXPECT_EQ(Shoot({"YKUITESTNOENTRY.DLL", home() + "/none"}), 2);
  EXPECT_FALSE(std::filesystem::exists(home() + "/none"));
}

}  // namespace
}  // namespace yk::ui
