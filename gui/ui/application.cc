/*
 * Hosts the Qt application for the window layer and carries outside events into its loop. The
 * constructor sets up socket notifiers for the os message endpoint and for termination signals;
 * both can lead to Quit. Quit cancels the open modal windows, forces those that refuse, and then
 * exits the loop that Run recorded. The modal stack, resources and dialog font live in one shared
 * AppState, which outlasts the Application object, so the destructor clears what depends on Qt by
 * hand.
 */
#include "gui/ui/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QSocketNotifier>

#include <thread>

#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"
#include "lib/os/message_loop.h"
#include "lib/os/termination_signals.h"

namespace yk::ui {

namespace {

Application* instance = nullptr;
std::thread::id gui_thread;

}  // namespace

namespace detail {

// Created on first use, so SetResources works even before an Application exists.
AppState& State() {
  static AppState state;
  return state;
}

BaseUnits DialogBaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  // The average width of the 52 letters, as dialog units are defined.
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  BaseUnits base;
  // Dividing by 26 gives twice the average letter width, and (n + 1) / 2 halves it rounding up: an
  // advance of 338 gives 13, then 7.
  base.x = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  base.y = metrics.height();
  // Keeps both units positive for a font that reports no size, since dialogs scaled by zero would
  // collapse.
  if (base.x <= 0) base.x = 6;
  if (base.y <= 0) base.y = 13;
  return base;
}

void PushModal(ModalEntry entry) { State().modal_stack.push_back(std::move(entry)); }

// Removes the innermost entry of the window even if others lie above it; an unknown window changes
// nothing.
void PopModal(Window* window) {
  auto& stack = State().modal_stack;
  for (size_t i = stack.size(); i-- > 0;) {
    if (stack[i].window == window) {
      stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

int ModalPosition(const Window* window) {
  auto& stack = State().modal_stack;
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].window == window) return static_cast<int>(i);
  return -1;
}

// Leaves the entry at `position` itself alone: with three entries and position 0, entry 2 is
// cancelled, then entry 1. False means one refused, and those below it were not asked.
bool CancelModalsAbove(size_t position) {
  auto& stack = State().modal_stack;
  // The stack changes under the cancels (an entry ends and is popped only
  // when its loop returns, but a cancel may open a box): walk by index
  // from the top each time.
  for (;;) {
    int top = -1;
    for (size_t i = stack.size(); i-- > position + 1;) {
      if (!stack[i].ended()) {
        top = static_cast<int>(i);
        break;
      }
    }
    if (top < 0) return true;
    // A copy, because the cancel may push an entry and reallocate the stack under a reference.
    ModalEntry entry = stack[static_cast<size_t>(top)];
    entry.cancel();
    if (!entry.ended()) return false;
  }
}

}  // namespace detail

struct Application::Impl {
  std::unique_ptr<QApplication> qt;
  std::unique_ptr<QSocketNotifier> signal_watch;
  // Points to the local loop of the innermost Run, null when none is running.
  QEventLoop* main_loop = nullptr;
  int exit_code = 0;
  bool quitting = false;
};

namespace detail {

void WatchMessageEndpoint() {
  Application* app = Application::Instance();
  if (app == nullptr) return;
  AppState& state = State();
  int descriptor = os::MessageEndpointDescriptor();
  // Repeated calls are cheap; the notifier is rebuilt only when the descriptor has changed.
  if (descriptor == state.watched_descriptor && state.endpoint_watch) return;
  state.endpoint_watch.reset();
  state.watched_descriptor = descriptor;
  if (descriptor < 0) return;
  state.endpoint_watch = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
  QObject::connect(state.endpoint_watch.get(), &QSocketNotifier::activated, [app] {
    int exit_code = 0;
    if (!os::PumpPendingMessages(&exit_code)) app->Quit(exit_code);
  });
}

}  // namespace detail

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  instance = this;
  gui_thread = std::this_thread::get_id();
  // Measured with the offscreen platform: with quit-on-last-window-closed
  // the close of a nested dialog can end the whole program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Notifiers and fonts need a live QApplication, so this precedes them.
  impl_->qt = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  SetDialogFont("DejaVu Sans", 9);
  detail::WatchMessageEndpoint();
  int signal_pipe = os::CatchTerminationSignals();
  if (signal_pipe >= 0) {
    impl_->signal_watch = std::make_unique<QSocketNotifier>(signal_pipe, QSocketNotifier::Read);
    QObject::connect(impl_->signal_watch.get(), &QSocketNotifier::activated, [this] {
      while (int signal = os::TakeTerminationSignal()) OnTermination(signal);
    });
  }
}

Application::~Application() {
  // Notifiers go before the QApplication whose event loop serves them.
  impl_->signal_watch.reset();
  detail::State().endpoint_watch.reset();
  detail::State().watched_descriptor = -1;
  detail::State().modal_stack.clear();
  impl_->qt.reset();
  instance = nullptr;
}

Application* Application::Instance() { return instance; }

void Application::PreferOffscreen() {
  // A platform set in the environment wins. Call this before constructing the Application, since
  // Qt picks its platform then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void Application::ProcessPendingEvents() { QApplication::processEvents(); }

bool Application::IsGuiThread() { return instance != nullptr && std::this_thread::get_id() == gui_thread; }

void Application::SetResources(const ResourceLibrary* resources) { detail::State().resources = resources; }

const ResourceLibrary* Application::Resources() { return detail::State().resources; }

std::string Application::LoadString(uint32_t id) {
  const ResourceLibrary* resources = Resources();
  return resources != nullptr ? resources->Text(id) : std::string();
}

int Application::Run() {
  QEventLoop loop;
  // Run may be nested: the outer loop is put back afterwards, so a later Quit reaches it.
  QEventLoop* outer = impl_->main_loop;
  impl_->main_loop = &loop;
  impl_->quitting = false;
  int code = loop.exec();
  impl_->main_loop = outer;
  return impl_->quitting ? impl_->exit_code : code;
}

void Application::Quit(int exit_code) {
  impl_->exit_code = exit_code;
  impl_->quitting = true;
  // Every modal window gets its Cancel, innermost first; one that refuses
  // is ended all the same, since the program is ending.
  auto& stack = detail::State().modal_stack;
  if (!stack.empty()) {
    detail::CancelModalsAbove(0);
    // The call above spares entry 0, so the bottom window gets its Cancel here.
    if (!stack[0].ended()) stack[0].cancel();
  }
  // Walks a copy, as ending a window may alter the stack.
  for (const detail::ModalEntry& entry : std::vector<detail::ModalEntry>(stack)) {
    if (entry.window != nullptr && !entry.ended()) detail::ImplOf(*entry.window)->ForceEnd(IDCANCEL);
  }
  if (impl_->main_loop != nullptr) impl_->main_loop->exit(exit_code);
}

void Application::ForgetQuit() {
  impl_->quitting = false;
  impl_->exit_code = 0;
}

bool Application::IsQuitting() { return instance != nullptr && instance->impl_->quitting; }

Window* Application::ActiveModal() {
  auto& stack = detail::State().modal_stack;
  for (size_t i = stack.size(); i-- > 0;)
    if (stack[i].window != nullptr) return stack[i].window;
  return nullptr;
}

void Application::SetDialogFont(std::string_view family, int point_size) {
  QFont font{detail::ToQ(family), point_size};
  font.setStyleHint(QFont::SansSerif);
  detail::State().dialog_font = font;
  QApplication::setFont(font);
}

// Follows the shell convention: SIGTERM, 15, gives exit code 143.
void Application::OnTermination(int signal) { Quit(128 + signal); }

}  // namespace yk::ui
