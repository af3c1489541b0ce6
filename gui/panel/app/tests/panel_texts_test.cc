// The administration program's English library holds the text of every
// string its code loads (the program, its model, the gui/ui layer and the
// configuration library it hands the library to), and each text takes the
// inserts the code formats into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "gui/panel/attributes/attr_tables.h"
#include "gui/ui/resource_library.h"
#include "testing/string_ids.h"

namespace yk::panel {
namespace {

using testing::InsertUse;
using testing::LoadedId;

std::vector<LoadedId> Range(uint32_t first, uint32_t last, int inserts, const char* where) {
  std::vector<LoadedId> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back({id, inserts, where});
  return ids;
}

// What the scan of the code cannot see: ids the code computes, or keeps in
// tables it walks through functions.
std::vector<LoadedId> ComputedIds() {
  std::vector<LoadedId> ids;
  auto add = [&ids](std::vector<LoadedId> more) { ids.insert(ids.end(), more.begin(), more.end()); };
  add(Range(557, 559, 0, "CYKComponent::SetStatus: stopped, in transition, running"));
  add({{560, 2, "CYKComponent::SetUserStatus(560): completion and reason code"},
       {570, 2, "CYKComponent::SetUserStatus(570): completion and reason code"},
       {561, 1, "CYKQueue: the depth"}});
  for (uint32_t id : {982u, 983u, 984u, 1069u})
    ids.push_back({id, 0, "CYKConnection: the failing part (queue manager, group, phone entry, channels)"});
  add(Range(755, 771, 0, "CYKPhoneEntry::StateText: dial states 0-17"));
  add(Range(772, 777, 0, "CYKPhoneEntry::StateText: the inserts of 778"));
  add(Range(1057, 1061, 0, "CYKPhoneEntry::StateText: dial states 18-22"));
  add({{1072, 0, "CYKPhoneEntry::StateText: dial state 14"}});
  // A channel's user status and action come from the channel library's
  // evaluation of its status: messages 1000-1018 formatted with the code
  // text and two inserts (each message uses those it needs), actions.
  for (LoadedId id : Range(1000, 1018, 3, "rrxGetChanErrStat: channel message")) {
    id.every_insert_used = false;
    ids.push_back(id);
  }
  add({{1020, 0, "rrxGetChanErrStat: channel action"},
       {1021, 0, "rrxGetChanErrStat: channel action"},
       {1023, 0, "rrxGetChanErrStat: channel action"},
       {1024, 0, "rrxGetChanErrStat: channel action"}});
  add(Range(128, 136, 0, "CPagSInfo::SetStatus(128 + step)"));
  add(Range(141, 148, 0, "CPagSInfo: the failed step, insert of 157"));
  add(Range(891, 893, 0, "CDlgCNCrt: the kinds of connection"));
  for (uint32_t id : {189u, 191u, 193u, 195u, 197u, 199u, 201u, 203u, 204u, 206u, 207u, 567u, 860u})
    ids.push_back({id, 0, "CDlgCStat: the kind of component"});
  ids.push_back({32000, 0, "the caption of every box"});
  for (const AttributeDescriptor& row : AllDescriptors()) {
    if (row.label_id == 0) continue;
    ids.push_back({LabelStringId(row.label_id), 0, "attribute name"});
    ids.push_back({row.help_id, 0, "attribute explanation"});
    if (row.kind != kKindList && row.kind != kKindRange) continue;
    for (const ListEntry& entry : FixedList(row.subkind)) {
      if (entry.text == nullptr) ids.push_back({entry.string_id, 0, "attribute list entry"});
    }
  }
  return ids;
}

TEST(PanelTextsTest, TheLibraryHasEveryStringTheProgramLoads) {
  std::string error;
  auto library = ui::ResourceLibrary::Load("ZYKSETEW.DLL", nullptr, &error);
  ASSERT_NE(library, nullptr) << error;

  std::vector<testing::Loader> loaders = testing::UiLoaders();
  loaders.insert(loaders.end(), {{"ModelText", 0, InsertUse::kPlain, -1, ""},
                                 {"Text", 0, InsertUse::kPlain, -1, ""},
                                 {"SetUserAction", 0, InsertUse::kPlain, -1, ""},
                                 {"SetUserStatus", 0, InsertUse::kUnchecked, -1, ""},
                                 {"SetStatus", 0, InsertUse::kPlain, -1, "/sysinfo/"},
                                 {"Row", 0, InsertUse::kPlain, -1, "dlg_component_status"},
                                 {"Row", 1, InsertUse::kPlain, -1, "dlg_component_status"}});
  const std::vector<testing::IdTable> tables = {
      {"kChannelLines", {0, 1}}, {"kTimeouts", {0}}, {"kTabCaptions", {-1}}, {"kRates", {0}}};
  std::vector<LoadedId> ids = testing::ScanLoadedStringIds({"gui/panel", "gui/ui", "lib/config"}, loaders, tables);

  // The scan reads the code: a few calls it must have found.
  auto found = [&ids](uint32_t id) {
    return std::any_of(ids.begin(), ids.end(), [id](const LoadedId& loaded) { return loaded.id == id; });
  };
  for (uint32_t id : {562u /*SetUserAction*/, 981u /*a constant's*/, 907u /*MessageBox*/, 1053u /*Format ?:*/,
                      472u /*table*/, 948u /*table*/, 468u /*Row*/, 32001u /*the layer*/, 9000u /*ykcfglib*/})
    EXPECT_TRUE(found(id)) << id;

  const std::vector<LoadedId> computed = ComputedIds();
  ids.insert(ids.end(), computed.begin(), computed.end());
  for (const std::string& fault : testing::MissingOrMisformatted(ids, *library)) ADD_FAILURE() << fault;
}

// The letter after a single '&' of a control's text (Alt and the letter
// reach that control), 0 when it has none.
char AccessKey(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    ++i;
  }
  return 0;
}

// Alt and a letter reach one control only: where two controls of a dialog
// share the letter, the keys move the focus between them and never press
// the button or check the box. A page of the property sheet shares its
// letters with the sheet's "&Apply", and the queue and channel-group
// variants of the channel dialogs put other labels in.
TEST(PanelTextsTest, NoTwoControlsOfADialogShareAnAccessKey) {
  std::string error;
  auto library = ui::ResourceLibrary::Load("ZYKSETEW.DLL", nullptr, &error);
  ASSERT_NE(library, nullptr) << error;
  const std::vector<uint32_t> pages = {122, 119, 124, 117, 235, 126};
  // Template, then control id and the string put into it.
  using Relabels = std::map<uint32_t, uint32_t>;
  const std::multimap<uint32_t, Relabels> variants = {
      {209, {{721, 868}, {722, 870}, {705, 871}}},  // Create Queue
      {239, {{721, 868}}},                          // Delete Queues
      {239, {{721, 869}}},                          // Delete Channel Groups
  };
  for (uint32_t id : library->TemplateIds()) {
    const resources::Template* dialog = library->FindTemplate(id);
    ASSERT_NE(dialog, nullptr);
    std::vector<Relabels> labellings = {{}};
    const auto [first, last] = variants.equal_range(id);
    for (auto it = first; it != last; ++it) labellings.push_back(it->second);
    for (const Relabels& relabels : labellings) {
      std::map<char, std::vector<std::string>> owners;
      if (std::find(pages.begin(), pages.end(), id) != pages.end()) owners['a'].push_back("&Apply");
      for (size_t i = 0; i < dialog->control_count; ++i) {
        const resources::Control& control = dialog->controls[i];
        const auto relabel = relabels.find(control.id);
        const std::string text = relabel != relabels.end() ? library->Text(relabel->second) : control.text;
        if (const char key = AccessKey(text); key != 0) owners[key].push_back(text);
      }
      for (const auto& [key, texts] : owners) {
        if (texts.size() < 2) continue;
        std::string list;
        for (const std::string& text : texts) list += " \"" + text + "\"";
        ADD_FAILURE() << "template " << id << " (" << dialog->caption << "), Alt+" << key << ":" << list;
      }
    }
  }
}

}  // namespace
}  // namespace yk::panel
