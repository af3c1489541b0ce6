// The create and delete dialogs by the components page's menu commands, so
// that the page opens each with its owner, the main dialog and its mode in
// one call.
#pragma once

#include <cstdint>

namespace yk::ui {
class Window;
}

namespace yk::panel {

class PanelMain;

// Runs the dialog of menu command `command` modally over `parent`: 850
// create connection, 851 queue manager, 852 channel group, 853 queue, 854
// channel; 855 delete connections, 856 queue managers, 857 channel groups,
// 858 queues, 859 channels. Its result (IDOK when something was created or
// deleted); -1 for another command.
int RunCreateOrDeleteDialog(uint32_t command, ui::Window* parent, PanelMain* main);

}  // namespace yk::panel
