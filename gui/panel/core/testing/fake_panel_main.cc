/*
 * Stands in for the main dialog by writing calls to a list that tests read back, while keeping a
 * real model and real trees behind them. Tree calls are recorded first and then passed to
 * ComponentTrees, which works on this object. Connection calls reach the model only while
 * run_connections is set. The model pointer can be replaced by Reload, so several methods check it
 * before use.
 */
#include "gui/panel/core/testing/fake_panel_main.h"

#include <cstdio>

#include "gui/panel/model/connection.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/trees/component_trees.h"

namespace yk::panel::testing {

namespace {

// The 41 tree icons in image-list order (icons the library lacks are left out).
constexpr uint32_t kTreeIcons[] = {150, 140, 149, 176, 153, 151, 152, 175, 139, 137, 138, 177, 154, 155,
                                   156, 159, 161, 163, 165, 167, 169, 171, 173, 174, 182, 187, 184, 190,
                                   192, 196, 198, 465, 466, 217, 467, 247, 249, 251, 253, 569, 568};

// Both numbers are always written, so a call with one argument ends in 0: RefreshTree on tree 1
// gives "RefreshTree 1 0". A test must compare with that full text.
std::string Call(const char* name, long a, long b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %ld %ld", name, a, b);
  return text;
}

}  // namespace

// The trees object receives this object while the model is still null; the model arrives with
// Reload at the end. Both lists are filled in the same icon order, so that an image index can
// serve either size.
FakePanelMain::FakePanelMain() : trees(std::make_unique<ComponentTrees>(*this)) {
  for (uint32_t icon : kTreeIcons) {
    small_images.Add(icon);
    large_images.Add(icon);
  }
  Reload();
}

FakePanelMain::~FakePanelMain() = default;

// The old model is destroyed here, so connection and queue manager pointers taken from it are no
// longer valid. Recorded calls stay.
void FakePanelMain::Reload() {
  model = std::make_unique<CYKSettings>();
  model->LoadRegistryValues(0);
}

ui::ImageList* FakePanelMain::GetImageList() {
  return model && model->GetShowSmallIcons() ? &small_images : &large_images;
}

void FakePanelMain::PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues) {
  // The second number packs the two flags: update alone gives 2, show_queues alone 1, both 3. The
  // `only` filter is not recorded.
  calls.push_back(Call("PopulateTree", index, (update ? 2 : 0) | (show_queues ? 1 : 0)));
  trees->PopulateTree(tree, index, only, update, show_queues);
}

void FakePanelMain::RefreshTree(ui::TreeView* tree, int index) {
  calls.push_back(Call("RefreshTree", index));
  trees->RefreshTree(tree, index);
}

void FakePanelMain::CollapseTree(ui::TreeView* tree, int index) {
  calls.push_back(Call("CollapseTree", index));
  trees->CollapseTree(tree, index);
}

void FakePanelMain::StopRefreshTimer() {
  calls.push_back("StopRefreshTimer");
  refresh_timer_active = false;
}

void FakePanelMain::StartRefreshTimer() {
  calls.push_back("StartRefreshTimer");
  refresh_timer_active = true;
}

bool FakePanelMain::Regenerate() {
  calls.push_back("Regenerate");
  // Nothing is reloaded; the result depends only on whether the model has an active connection.
  return model && model->GetActiveConnection() != nullptr;
}

bool FakePanelMain::StartConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) {
  // A null connection is recorded as -1 and, like a call with run_connections off, reports
  // completion 0 and returns true.
  calls.push_back(Call("StartConnection", connection ? connection->GetRegistryIndex() : -1));
  int32_t cc = 0, rc = 0;
  if (run_connections && connection) {
    connection->Start(&cc, &rc, nullptr);
    // A start that ends with a nonzero completion other than 99 can still make the connection the
    // active one, though the method then returns false.
    if (cc != 99 && connection->IsActive()) model->SetActiveConnection(connection);
  }
  if (completion) *completion = cc;
  if (reason) *reason = rc;
  return cc == 0;
}

bool FakePanelMain::StartConnection(uint16_t index, int32_t* completion, int32_t* reason) {
  CYKConnection* connection = model->FindConnection(index);
  if (!connection) {
    // Recorded here only for an unknown index; a known one is recorded by the other overload, so
    // each call leaves one entry.
    calls.push_back(Call("StartConnection", index));
    if (completion) *completion = 2;
    if (reason) *reason = 2085;
    return false;
  }
  return StartConnection(connection, completion, reason);
}

bool FakePanelMain::StopConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) {
  calls.push_back(Call("StopConnection", connection ? connection->GetRegistryIndex() : -1));
  int32_t cc = 0, rc = 0;
  if (run_connections && connection) connection->Stop(&cc, &rc, nullptr);
  // The active connection is cleared whatever completion Stop gave.
  if (run_connections) model->SetActiveConnection(nullptr);
  if (completion) *completion = cc;
  if (reason) *reason = rc;
  return cc == 0;
}

void FakePanelMain::UpdateTaskBar(uint16_t index) { calls.push_back(Call("UpdateTaskBar", index)); }
void FakePanelMain::PressSheetButton(int button) { calls.push_back(Call("PressSheetButton", button)); }
void FakePanelMain::SetTabIcon(int tab, int image) { calls.push_back(Call("SetTabIcon", tab, image)); }

void FakePanelMain::SetNewIconsSize(bool small) {
  calls.push_back(Call("SetNewIconsSize", small ? 1 : 0));
  // Only the model's flag changes; GetImageList then picks the other list at its next call.
  if (model) model->SetShowSmallIcons(small ? 1 : 0);
}

// No program is started; the arguments are kept and success is reported.
bool FakePanelMain::ExecProgram(const std::vector<std::string>& argv) {
  exec_programs.push_back(argv);
  return true;
}

}  // namespace yk::panel::testing
