// The program's application object: one per graphical program, made by
// main() on the thread that becomes the GUI thread, before any window.
//
// It starts the toolkit (without quitting when the last window closes: a
// nested dialog's close must not end the program; programs end by
// returning from main or by Quit), holds the resource library every
// template, string, icon, menu and accelerator comes from, and serves the
// GUI thread's lib/os message endpoint inside the toolkit's loop, so that
// messages to the program's lib/os windows run on the GUI thread in every
// loop, nested modal ones included.
//
// SIGTERM and SIGINT are caught (through a self-pipe, never in the signal
// handler itself) and reach OnTermination on the GUI thread; its base
// cancels every open modal window, innermost first, and quits the main
// loop with exit code 128 + signal.
//
//   int main(int argc, char** argv) {
//     yk::ui::Application app(argc, argv);
//     auto resources = yk::ui::ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL");
//     if (!resources) { yk::ui::Beep(yk::ui::BeepKind::Exclamation); return 1; }
//     app.SetResources(resources.get());
//     CMyDialog dialog;
//     dialog.DoModal();
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace yk::ui {

class ResourceLibrary;
class Window;

class Application {
 public:
  // `argc` and `argv` must outlive the object (the toolkit keeps them).
  Application(int& argc, char** argv);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application();

  // The one instance, null when none exists.
  static Application* Instance();
  // True on the thread that made the Application.
  static bool IsGuiThread();

  // Before the Application is made: windows are drawn offscreen, without a
  // display, unless the environment names the platform to draw on.
  static void PreferOffscreen();
  // Runs the events that wait on the GUI thread (paints included), then
  // returns: for code that drives windows without running a loop.
  static void ProcessPendingEvents();

  // The resource library of every later lookup (not owned; null none).
  void SetResources(const ResourceLibrary* resources);
  static const ResourceLibrary* Resources();
  // Text of string `id` of the resources, empty when there is none.
  static std::string LoadString(uint32_t id);

  // Runs the main loop until Quit; its exit code.
  int Run();
  // Ends Run with `exit_code` (and every modal loop, each cancelled first).
  // A modal window or box opened after it, until the next Run, ends at once
  // as cancelled: code that goes on after its loop ended cannot keep a
  // quitting program open.
  void Quit(int exit_code);
  // True from Quit until the next Run or ForgetQuit (false without an
  // Application).
  static bool IsQuitting();
  // Ends the quitting state as the next Run would, without running: for a
  // host that goes on with the same Application after a program in it
  // quit (a test program running one case after another).
  void ForgetQuit();

  // The innermost open modal window (dialog, sheet or box owner), or null.
  static Window* ActiveModal();

  // The dialog font ("DejaVu Sans" 9 pt unless set): templates are sized by it.
  void SetDialogFont(std::string_view family, int point_size);

 protected:
  // SIGTERM (15) or SIGINT (2) arrived; on the GUI thread.
  virtual void OnTermination(int signal);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;
};

}  // namespace yk::ui
