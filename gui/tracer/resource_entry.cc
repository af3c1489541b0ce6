// libyktracerres.so: the trace viewer's built-in resource table as a
// resource library, so that ykshots can draw its dialogs and pages
// and its frame ("ykshots yktracerres DIR"). The program itself never
// loads it.
#include "gui/tracer/frame_resources.h"
#include "lib/os/library.h"

namespace {
const yk::resources::Table* TracerTableEntry() { return yk::tracer::TracerResourceTable(); }
}  // namespace

YK_LIBRARY_ENTRY(TracerTableEntry);
