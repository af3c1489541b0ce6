/*
 * Runs a tabbed modal window over pages the caller owns. DoModal opens the frame, has Build add an
 * empty widget per page and the button row, then activates a first page; controls of a page are
 * made only when it is first activated. Tab clicks and SetActivePage both go through
 * SheetOps::Activate, which asks the old page and then the new one, while OK and Apply both go
 * through ApplyAll. The shared state is the sheet's page list, active_page (-1 while none is
 * active) and tabs, plus each page's created and modified flags. ClosePages resets these, so that
 * the same sheet can run again.
 */
#include "gui/ui/property_sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"

namespace yk::ui {

using detail::ToQ;

namespace {

// The sheet's buttons, in their order on the window.
struct SheetButton {
  uint32_t id;
  const char* text;
};
constexpr SheetButton kSheetButtons[] = {
    {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "&Apply"}, {IDHELP, "Help"}};

}  // namespace

// --- PropertyPage ----------------------------------------------------------

PropertyPage::PropertyPage(uint32_t template_id) : Window(template_id, nullptr) {
  impl_->kind = detail::WindowKind::Page;
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::SetTitle(std::string_view title) {
  impl_->title = std::string(title);
  RefreshTab();
}

// A change shows at once on the tab of an open sheet.
void PropertyPage::SetTabIcon(uint32_t icon_id) {
  impl_->tab_icon = icon_id;
  RefreshTab();
}

// Does nothing while the sheet has no tabs: the title and icon are already stored, and Build reads
// them when it adds the tab. ClosePages sets tabs to null, so a call after the run is harmless
// too.
void PropertyPage::RefreshTab() {
  auto* sheet = GetSheet();
  if (sheet == nullptr || sheet->impl_->tabs == nullptr) return;
  const int index = sheet->impl_->tabs->indexOf(impl_->widget);
  if (index < 0) return;
  sheet->impl_->tabs->setTabText(index, ToQ(impl_->title_or_caption()));
  sheet->impl_->tabs->setTabIcon(index, detail::ResourceIcon(impl_->tab_icon));
}

// Apply follows the pages together, not this one alone. With pages A and B both modified,
// A.SetModified(false) leaves the button enabled because of B. For a page in no sheet just the
// flag is stored.
void PropertyPage::SetModified(bool modified) {
  impl_->modified = modified;
  PropertySheet* sheet = GetSheet();
  if (sheet == nullptr) return;
  bool any = false;
  for (PropertyPage* page : sheet->impl_->pages) any = any || page->impl_->modified;
  sheet->EnableItem(ID_APPLY_NOW, any);
}

bool PropertyPage::IsModified() const { return impl_->modified; }

// The cast relies on AddPage having stored a PropertySheet here; before that the pointer is null
// and so is the result.
PropertySheet* PropertyPage::GetSheet() const { return static_cast<PropertySheet*>(impl_->sheet); }

bool PropertyPage::IsCreated() const { return impl_->created; }

bool PropertyPage::OnCommand(uint32_t id, Notification code) { return Window::OnCommand(id, code); }

// --- PropertySheet ---------------------------------------------------------

namespace detail {

// What the sheet does that its header does not show: page creation and
// activation.
struct SheetOps {
  // Makes a page's controls once per run; ClosePages clears `created`, so the next run builds them
  // anew and calls OnInitDialog again.
  static bool CreatePage(PropertySheet* sheet, PropertyPage* page) {
    WindowImpl* p = ImplOf(*page);
    if (p->created) return true;
    const ResourceLibrary* resources = Application::Resources();
    p->tmpl = resources != nullptr ? resources->FindTemplate(p->template_id) : nullptr;
    p->base = DialogBaseUnits(State().dialog_font);
    // Set before the page's own code runs, so that a nested call for the same page returns at once
    // instead of building its controls twice.
    p->created = true;
    p->BuildControls();
    if (p->wants_messages || !p->handlers.empty()) p->CreateMessageWindow();
    (void)sheet;
    // True asks for the focus to go to the first control; false leaves it where the page put it.
    bool default_focus = page->OnInitDialog();
    if (default_focus) p->FocusFirstControl();
    return true;
  }

  // Switches the tab without asking the pages. setCurrentIndex emits currentChanged, and the flag
  // makes the handler connected in Build ignore it; otherwise the switch would start a second
  // Activate.
  static void ShowTab(WindowImpl* s, int index) {
    s->changing_page = true;
    s->tabs->setCurrentIndex(index);
    s->changing_page = false;
  }

  // Leaves the active page and activates page `index`; false when either
  // refused (the active page stays).
  static bool Activate(PropertySheet* sheet, int index) {
    WindowImpl* s = ImplOf(*sheet);
    if (index < 0 || index >= static_cast<int>(s->pages.size())) return false;
    // Choosing the active page again succeeds without calling its OnKillActive or OnSetActive.
    if (index == s->active_page) return true;
    PropertyPage* old = s->active_page >= 0 ? s->pages[static_cast<size_t>(s->active_page)] : nullptr;
    // Asked before anything has changed, so a refusal needs no undoing.
    if (old != nullptr && !old->OnKillActive()) return false;
    PropertyPage* page = s->pages[static_cast<size_t>(index)];
    // The tab shows the new page from here on, but active_page still names the old one until the
    // page has agreed. During the new page's OnInitDialog and OnSetActive, GetActivePage therefore
    // returns the old page.
    ShowTab(s, index);
    CreatePage(sheet, page);
    if (!page->OnSetActive()) {
      // The old page has already been told that it is left, so it gets an OnSetActive to match;
      // its answer is ignored. When the sheet is opening there is no old page, and DoModal tries
      // the next one. The refusing page stays created, so it still takes part in OnApply, OnOK and
      // OnCancel.
      if (old != nullptr) {
        ShowTab(s, s->active_page);
        old->OnSetActive();
      }
      return false;
    }
    s->active_page = index;
    return true;
  }

  // OnApply of every page made so far; false (with that page active) when one refuses.
  static bool ApplyAll(PropertySheet* sheet) {
    WindowImpl* s = ImplOf(*sheet);
    // Gives the active page its chance to refuse before any page applies something.
    if (s->active_page >= 0 && !s->pages[static_cast<size_t>(s->active_page)]->OnKillActive()) return false;
    for (size_t i = 0; i < s->pages.size(); ++i) {
      PropertyPage* page = s->pages[i];
      if (!ImplOf(*page)->created) continue;
      // Pages apply in order and nothing is rolled back. If page 1 of 0, 1, 2 refuses, page 0 has
      // applied and page 2 is not asked; the modified flags stay as they were, since they are
      // cleared after the loop.
      if (!page->OnApply()) {
        // Switches directly rather than through Activate, because the active page already agreed
        // to be left at the top of this function.
        if (static_cast<int>(i) != s->active_page) {
          ShowTab(s, static_cast<int>(i));
          s->active_page = static_cast<int>(i);
          page->OnSetActive();
        }
        return false;
      }
    }
    for (PropertyPage* page : s->pages) ImplOf(*page)->modified = false;
    sheet->EnableItem(ID_APPLY_NOW, false);
    return true;
  }

  static void Build(PropertySheet* sheet, QDialog* frame) {
    WindowImpl* s = ImplOf(*sheet);
    auto* layout = new QVBoxLayout(frame);
    int margin = UnitsToPixelsX(s->base, 7);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(UnitsToPixelsY(s->base, 7));
    s->tabs = new QTabWidget(frame);
    s->tabs->setIconSize(QSize(16, 16));
    layout->addWidget(s->tabs);
    const ResourceLibrary* resources = Application::Resources();
    for (PropertyPage* page : s->pages) {
      WindowImpl* p = ImplOf(*page);
      // Just an empty widget for now, sized from the template so that the frame fits pages not yet
      // activated; CreatePage fills it.
      auto* widget = new QWidget();
      widget->setFont(State().dialog_font);
      p->widget = widget;
      State().open_windows.push_back(page);
      p->tmpl = resources != nullptr ? resources->FindTemplate(p->template_id) : nullptr;
      p->base = DialogBaseUnits(State().dialog_font);
      if (p->tmpl != nullptr)
        widget->setMinimumSize(UnitsToPixelsX(p->base, p->tmpl->cx), UnitsToPixelsY(p->base, p->tmpl->cy));
      s->tabs->addTab(widget, ResourceIcon(p->tab_icon), ToQ(p->title_or_caption()));
    }
    // The sheet is wide enough for every tab in one row, so that no tab
    // hides behind scroll arrows.
    const int tab_row = s->tabs->tabBar()->sizeHint().width() + UnitsToPixelsX(s->base, 4);
    if (s->tabs->minimumSizeHint().width() < tab_row) s->tabs->setMinimumWidth(tab_row);
    // Connected after the tabs are added: the first addTab makes its tab current and emits
    // currentChanged, which would activate page 0 before DoModal has picked the start page.
    QObject::connect(s->tabs, &QTabWidget::currentChanged, [sheet, s](int index) {
      if (s->changing_page) return;
      // The user picked a tab: go back until the pages agree.
      ShowTab(s, s->active_page);
      // Qt has already switched when the handler runs. For a click on tab 2 while page 0 is
      // active, tab 0 is put back, and Activate shows tab 2 only if page 0 lets go.
      Activate(sheet, index);
    });
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (const SheetButton& button : kSheetButtons) {
      // Position 0, 0 is a filler, as the row layout places the button; the size is 50 by 14
      // dialog units.
      resources::Control entry{resources::ControlKind::Button, button.id, 0, 0, 50, 14, resources::style::kTabStop,
                               button.text};
      if (button.id == IDOK) entry.style |= resources::style::kDefault;
      std::unique_ptr<Control> control = ControlImpl::Create(s, entry, frame, nullptr);
      QWidget* widget = control->impl()->widget;
      widget->setFixedSize(UnitsToPixelsX(s->base, 50), UnitsToPixelsY(s->base, 14));
      row->addWidget(widget);
      if (button.id == ID_APPLY_NOW) {
        // Nothing is modified yet; SetModified enables the button.
        widget->setEnabled(false);
        widget->setVisible(s->show_apply);
      }
      if (button.id == IDHELP) widget->setVisible(s->show_help);
      // by_id holds a plain pointer and `controls` owns the object, so the pointer has to be taken
      // before the move.
      s->by_id[button.id] = control.get();
      s->controls.push_back(std::move(control));
    }
    layout->addLayout(row);
    // Comes last, because the size hint must count the pages and the button row.
    frame->setFixedSize(frame->sizeHint());
  }

  // Calls OnDestroy on created pages while their controls still exist, then closes every page,
  // activated or not, since Build gave each a widget.
  static void ClosePages(PropertySheet* sheet) {
    WindowImpl* s = ImplOf(*sheet);
    // Removing the tabs later changes the current one: nobody listens now.
    if (s->tabs != nullptr) QObject::disconnect(s->tabs, &QTabWidget::currentChanged, nullptr, nullptr);
    for (PropertyPage* page : s->pages) {
      WindowImpl* p = ImplOf(*page);
      if (p->created) page->OnDestroy();
      p->Close();
      p->created = false;
      p->modified = false;
    }
    s->tabs = nullptr;
    s->active_page = -1;
  }
};

}  // namespace detail

PropertySheet::PropertySheet(std::string_view caption, Window* parent) : Window(0, parent) {
  impl_->kind = detail::WindowKind::Sheet;
  impl_->caption = std::string(caption);
}

PropertySheet::PropertySheet(uint32_t caption_id, Window* parent) : Window(0, parent) {
  impl_->kind = detail::WindowKind::Sheet;
  impl_->caption_id = caption_id;
}

// Matters when the sheet is destroyed while open; after a finished run the window is already
// closed. The pages must still exist here, as ClosePages calls into them.
PropertySheet::~PropertySheet() {
  if (impl_->widget) {
    detail::SheetOps::ClosePages(this);
    impl_->Close();
  }
}

void PropertySheet::AddPage(PropertyPage* page) {
  if (page == nullptr) return;
  page->impl_->sheet = this;
  impl_->pages.push_back(page);
}

int PropertySheet::GetPageCount() const { return static_cast<int>(impl_->pages.size()); }

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? impl_->pages[static_cast<size_t>(index)] : nullptr;
}

void PropertySheet::SetStartPage(int index) { impl_->start_page = index; }

int PropertySheet::GetActiveIndex() const { return impl_->active_page; }

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(impl_->active_page); }

// Before the sheet is open this just records the start page. An index out of range is recorded
// too, though the result is false, and DoModal clamps it.
bool PropertySheet::SetActivePage(int index) {
  if (!impl_->widget) {
    impl_->start_page = index;
    return index >= 0 && index < GetPageCount();
  }
  return detail::SheetOps::Activate(this, index);
}

bool PropertySheet::SetActivePage(PropertyPage* page) {
  for (int i = 0; i < GetPageCount(); ++i)
    if (impl_->pages[static_cast<size_t>(i)] == page) return SetActivePage(i);
  return false;
}

void PropertySheet::ShowApplyButton(bool show) { impl_->show_apply = show; }
void PropertySheet::ShowHelpButton(bool show) { impl_->show_help = show; }
void PropertySheet::SetInitiallyHidden(bool hidden) { impl_->initially_hidden = hidden; }

// Returns -1 without opening anything when the sheet is already open, there is no application, the
// caller is not on the GUI thread, or there are no pages.
int PropertySheet::DoModal() {
  detail::WindowImpl* w = impl_.get();
  if (w->widget || Application::Instance() == nullptr || !Application::IsGuiThread() || impl_->pages.empty())
    return -1;
  if (w->caption_id != 0) w->caption = Application::LoadString(w->caption_id);
  w->modal = true;
  w->ending = false;
  w->result = 0;
  w->tmpl = nullptr;
  QDialog* frame = detail::MakeFrame(w, detail::OwnerWidget(parent()));
  w->Open(frame);
  frame->setWindowTitle(ToQ(w->caption));
  detail::SheetOps::Build(this, frame);
  detail::PushModal({this, [w] { w->Command(IDCANCEL, Notification::Clicked); }, [w] { return w->ending; }});
  // With 3 pages a start page of 7 becomes 2. The loop then wraps around, trying 2, 0, 1 until one
  // accepts or a page ends the sheet.
  int start = std::clamp(impl_->start_page, 0, GetPageCount() - 1);
  bool activated = false;
  for (int i = 0; i < GetPageCount() && !activated && !w->ending; ++i)
    activated = detail::SheetOps::Activate(this, (start + i) % GetPageCount());
  detail::CentreFrame(frame);
  // A page may have ended the sheet during its activation; then neither OnInitDialog nor the modal
  // loop runs, and the cleanup below follows directly.
  bool default_focus = w->ending ? true : OnInitDialog();
  if (!w->ending) {
    (void)default_focus;
    detail::RunModal(w, !impl_->initially_hidden);
  }
  detail::PopModal(this);
  // The sheet's OnDestroy comes first, while the pages and their controls are still there.
  OnDestroy();
  detail::SheetOps::ClosePages(this);
  w->Close();
  w->modal = false;
  w->ending = false;
  return w->result;
}

void PropertySheet::EndDialog(int result) {
  if (!impl_->widget) return;
  impl_->EndModal(result);
}

void PropertySheet::PressButton(uint32_t id) { impl_->Command(id, Notification::Clicked); }

// Every created page must accept OnApply before the first OnOK is called, so a refusal leaves the
// sheet open with no page having seen OnOK.
void PropertySheet::OnOK() {
  if (!detail::SheetOps::ApplyAll(this)) return;
  for (PropertyPage* page : impl_->pages)
    if (page->impl_->created) page->OnOK();
  EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
  for (PropertyPage* page : impl_->pages)
    if (page->impl_->created) page->OnCancel();
  EndDialog(IDCANCEL);
}

bool PropertySheet::OnCommand(uint32_t id, Notification code) {
  if (code == Notification::Clicked || code == Notification::Command) {
    if (id == ID_APPLY_NOW) {
      // The result can be dropped: on a refusal by OnApply, ApplyAll has already brought that page
      // to the front.
      detail::SheetOps::ApplyAll(this);
      return true;
    }
    if (id == IDHELP) {
      impl_->Help();
      return true;
    }
  }
  // OK and Cancel are not handled here and go to the base class with all other commands.
  return Window::OnCommand(id, code);
}

}  // namespace yk::ui
