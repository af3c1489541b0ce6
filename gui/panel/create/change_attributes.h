// Change of the create dialog: the attribute dialog opened on the holder
// of a new queue or channel, with no confirmation on OK or Cancel and the
// attributes taken as loaded. Kept behind one function so that the create
// dialog does not depend on how the attribute dialog is built.
#pragma once

#include <functional>

namespace yk::ui {
class Window;
}

namespace yk::panel {

class CYKComponent;
class PanelMain;

// Runs the attribute dialog over `parent` on `holder`; 1 when the user
// changed attributes (they are in the holder), else 0.
int ChangeAttributes(ui::Window* parent, PanelMain* main, CYKComponent* holder);

// Tests: replaces the attribute dialog (empty: the real one again).
void SetChangeAttributesForTests(std::function<int(ui::Window*, CYKComponent*)> change);

}  // namespace yk::panel
