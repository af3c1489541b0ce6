// The application as the component model sees it.
//
// The model is a library without a toolkit: what it needs of the program
// that holds it (the language library for every text it shows, the trace
// handle, the refresh-tick counter of the status refresh, the broadcast of
// a connection's status and the one dial-up object) it asks of the
// ModelHost the program installed. The program's application object
// implements it; tests install a fake.
//
// Without a host the model works on: texts are empty, nothing is traced,
// the tick counter reads 0 and ignores changes, nothing is broadcast and
// there is no dial-up object (a phone entry cannot dial).
#pragma once

#include <cstdint>
#include <string>

namespace yk {
class LanguageLibrary;
}
namespace yk::dialup {
class RasConnection;
}

namespace yk::panel {

// Every member may be called from the GUI thread and from the start/stop
// worker at once; an implementation keeps the tick values and the broadcast
// safe for that (an atomic or a lock of its own).
class ModelHost {
 public:
  virtual ~ModelHost() = default;
  // The program's language library; null when none is loaded. Must outlive
  // the host's installation.
  virtual const LanguageLibrary* Language() const = 0;
  // The trace-client handle of the program; 0 while tracing is off.
  virtual uint32_t TraceHandle() const = 0;
  // The seconds counted since the last status refresh, and the count at
  // which the next refresh runs (the refresh period in seconds).
  virtual int32_t RefreshTickCount() const = 0;
  virtual void SetRefreshTickCount(int32_t count) = 0;
  virtual int32_t RefreshTickLimit() const = 0;
  virtual void SetRefreshTickLimit(int32_t limit) = 0;
  // Tells every interested program of the installation that the started
  // connection's status changed. `cause` holds the failed part's record
  // number in its high 16 bits and the part's kind in its low 16 bits.
  virtual void BroadcastConnectionStatus(int32_t status, int32_t cause) = 0;
  // The program's one dial-up object (owned by the application); null when
  // there is none.
  virtual dialup::RasConnection* DialUp() = 0;
};

// Installs the process's host (null: none). The host must outlive every
// model object's use of it; install it before the first component is made
// (the components load their texts when they are made).
void InstallModelHost(ModelHost* host);
// The installed host, or null.
ModelHost* InstalledModelHost();

// Shortcuts for the model's own code: the language text of `id` (empty
// without a host or library) and the trace handle (0 without a host).
std::string ModelText(uint32_t id);
uint32_t ModelTraceHandle();
// A printf-style trace line on trace point `point` with `line_flags` (4
// entry, 8 exit, 0 in between); nothing is formatted while tracing is off.
void ModelTracePoint(uint16_t point, uint16_t line_flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same on trace point 1, where the model's lines go.
#define ModelTrace(line_flags, ...) ::yk::panel::ModelTracePoint(1, line_flags, __VA_ARGS__)

}  // namespace yk::panel
