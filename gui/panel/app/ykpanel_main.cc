// ykpanel: the administration program. One runs per installation; a second
// start hands its request to the running one and ends.
#include "gui/panel/app/program_parts.h"

int main(int argc, char** argv) { return yk::panel::RunPanel(argc, argv); }
