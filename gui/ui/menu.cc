/*
 * Builds a popup menu from one popup of a resource menu, or from items appended by code, and runs
 * it modally. The items are kept as a flat list with depths, and changes made by code are kept
 * beside them by command id, so the shared resource is not altered. Only Track turns both into
 * nested QMenus, which last for that call. Where a popup hook is set, it picks the command in
 * place of a shown menu.
 */
#include "gui/ui/menu.h"

#include <QCursor>
#include <QMenu>

#include <deque>
#include <map>
#include <vector>

#include "gui/ui/application.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/window.h"

namespace yk::ui {

struct PopupMenu::Impl {
  uint32_t menu_id = 0;
  int submenu = 0;
  bool valid = false;
  // The popup's items, depth counted from its own items (1).
  std::vector<resources::MenuItem> items;
  std::map<uint32_t, uint16_t> flags;  // by command id, as changed by code
  // A deque leaves its elements in place when it grows at the end. `items` holds c_str() pointers
  // into these strings, which a growing vector would invalidate.
  std::deque<std::string> texts;       // of the items code appended

  // The first item with the id, or -1. Id 0 and separators never match, so neither can be changed
  // or queried by id.
  int Find(uint32_t id) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id && id != 0 && !(items[i].flags & resources::menu::kSeparator)) return static_cast<int>(i);
    return -1;
  }
  // An entry in `flags` replaces the item's own flags as a whole; SetFlag therefore starts from
  // the current value, and graying a checked item keeps its check mark. Items with the same id
  // share the entry.
  uint16_t FlagsOf(const resources::MenuItem& item) const {
    auto changed = flags.find(item.id);
    return changed != flags.end() ? changed->second : item.flags;
  }
  bool SetFlag(uint32_t id, uint16_t flag, bool on) {
    int index = Find(id);
    if (index < 0) return false;
    uint16_t value = FlagsOf(items[static_cast<size_t>(index)]);
    flags[id] = on ? static_cast<uint16_t>(value | flag) : static_cast<uint16_t>(value & ~flag);
    return true;
  }

  // Adds items[*next...] of `depth` to `menu`, with their submenus.
  void Fill(QMenu* menu, size_t* next, uint16_t depth) const {
    // `next` is one cursor shared by all levels of the recursion. For depths 1, 1, 2, 2, 1 the
    // second item opens a submenu, the inner call takes the two items of depth 2 and stops at the
    // last, which the outer loop then adds.
    while (*next < items.size() && items[*next].depth >= depth) {
      const resources::MenuItem& item = items[*next];
      ++*next;
      if (item.flags & resources::menu::kSeparator) {
        menu->addSeparator();
        continue;
      }
      uint16_t state = FlagsOf(item);
      // A submenu is recognised only by a deeper item following it. It gets no command id, as it
      // cannot be chosen.
      if (*next < items.size() && items[*next].depth > item.depth) {
        QMenu* sub = menu->addMenu(detail::ToQ(item.text != nullptr ? item.text : ""));
        sub->setEnabled(!(state & resources::menu::kGrayed));
        Fill(sub, next, static_cast<uint16_t>(item.depth + 1));
        continue;
      }
      QAction* action = menu->addAction(detail::ToQ(item.text != nullptr ? item.text : ""));
      // Track reads the chosen command back from this data.
      action->setData(QVariant::fromValue<uint>(item.id));
      action->setEnabled(!(state & resources::menu::kGrayed));
      if (state & resources::menu::kChecked) {
        // Must come first: Qt does not check an action that is not checkable.
        action->setCheckable(true);
        action->setChecked(true);
      }
      if (state & resources::menu::kDefault) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
      }
    }
  }
};

PopupMenu::PopupMenu(uint32_t menu_id, int submenu) : impl_(std::make_unique<Impl>()) {
  impl_->menu_id = menu_id;
  impl_->submenu = submenu;
  const ResourceLibrary* resources = Application::Resources();
  const resources::Menu* menu = resources != nullptr ? resources->FindMenu(menu_id) : nullptr;
  // The menu stays invalid and empty, and Track returns 0 for it.
  if (menu == nullptr) return;
  int popup = -1;
  for (size_t i = 0; i < menu->item_count; ++i) {
    const resources::MenuItem& item = menu->items[i];
    // Items of depth 0 are the popups themselves: they are counted, not stored. For submenu 1 the
    // second one sets `valid`, the deeper items after it are copied, and the third ends the loop.
    if (item.depth == 0) {
      ++popup;
      if (popup > submenu) break;
      if (popup == submenu) impl_->valid = true;
      continue;
    }
    if (popup == submenu) impl_->items.push_back(item);
  }
}

PopupMenu::PopupMenu() : impl_(std::make_unique<Impl>()) { impl_->valid = true; }

PopupMenu::~PopupMenu() = default;

void PopupMenu::AppendItem(uint32_t id, std::string_view text) {
  impl_->texts.emplace_back(text);
  // Depth 1 is the popup's own level, where Fill starts. The text points to the copy in `texts`,
  // so the caller's need not last.
  impl_->items.push_back({1, 0, id, impl_->texts.back().c_str()});
}

void PopupMenu::AppendSeparator() { impl_->items.push_back({1, resources::menu::kSeparator, 0, ""}); }

bool PopupMenu::IsValid() const { return impl_->valid; }
uint32_t PopupMenu::menu_id() const { return impl_->menu_id; }
int PopupMenu::submenu() const { return impl_->submenu; }

bool PopupMenu::EnableItem(uint32_t id, bool enable) { return impl_->SetFlag(id, resources::menu::kGrayed, !enable); }
bool PopupMenu::CheckItem(uint32_t id, bool check) { return impl_->SetFlag(id, resources::menu::kChecked, check); }

bool PopupMenu::SetDefaultItem(uint32_t id) {
  // Tested first, so that an unknown id leaves the present default as it is. The loop then clears
  // the mark on every other command, leaving a single default.
  if (impl_->Find(id) < 0) return false;
  for (const resources::MenuItem& item : impl_->items)
    if (item.id != 0) impl_->SetFlag(item.id, resources::menu::kDefault, item.id == id);
  return true;
}

bool PopupMenu::IsItemEnabled(uint32_t id) const {
  int index = impl_->Find(id);
  return index >= 0 && !(impl_->FlagsOf(impl_->items[static_cast<size_t>(index)]) & resources::menu::kGrayed);
}

bool PopupMenu::IsItemChecked(uint32_t id) const {
  int index = impl_->Find(id);
  return index >= 0 && (impl_->FlagsOf(impl_->items[static_cast<size_t>(index)]) & resources::menu::kChecked);
}

std::string PopupMenu::ItemText(uint32_t id) const {
  int index = impl_->Find(id);
  if (index < 0) return {};
  const char* text = impl_->items[static_cast<size_t>(index)].text;
  return detail::StripMnemonic(text != nullptr ? text : "");
}

uint32_t PopupMenu::Track(Window& owner, std::optional<Point> screen_position, bool return_only) {
  if (!impl_->valid) return 0;
  uint32_t chosen = 0;
  auto& hooks = detail::State().hooks;
  if (hooks.popup_menu) {
    chosen = hooks.popup_menu(impl_->menu_id, impl_->submenu);
    // A grayed or unknown item cannot be chosen.
    if (chosen != 0 && !IsItemEnabled(chosen)) chosen = 0;
  } else {
    QMenu menu(detail::WidgetOf(owner));
    size_t next = 0;
    impl_->Fill(&menu, &next, 1);
    QPoint at = screen_position ? QPoint(screen_position->x, screen_position->y) : QCursor::pos();
    bool done = false;
    // Puts the menu on the modal stack, so that whatever cancels the entries above a position can
    // close it too. Both functions refer to locals of this block, so the entry must be popped
    // before the block ends.
    detail::PushModal({nullptr, [&menu, &done] {
                         done = true;
                         menu.close();
                       },
                       [&done] { return done; }});
    QAction* action = menu.exec(at);
    done = true;
    detail::PopModal(nullptr);
    if (action != nullptr) chosen = action->data().toUInt();
  }
  // Sent only after the menu's entry is off the stack, so a dialog opened by the command does not
  // stand above a finished menu. The id is returned in either case.
  if (chosen != 0 && !return_only) owner.SendCommand(chosen);
  return chosen;
}

}  // namespace yk::ui
