#pragma once
// What every window of the printer utility reaches: the shell's core, the prompt for message boxes
// and file dialogs, and the navigation between the windows (owned by the program).
#include <QDialog>
#include <QString>
#include <string>

#include "printer/core/printer_shell.h"
#include "validator/common/ui/prompt.h"

class QWidget;

namespace zav::printer {

class Navigator {
 public:
  virtual ~Navigator() = default;
  // Modal navigation: hides `from` (when given), shows the named window modally, and shows `from`
  // again when it closes, unless the program is ending.
  virtual void ShowModal(const std::string& name, QWidget* from) = 0;
  // Shows the named window without waiting; it stays usable beside a modal window.
  virtual void ShowBeside(const std::string& name) = 0;
  virtual QWidget* Window(const std::string& name) = 0;
  // Asks the application to end: every modal show returns, nothing more opens.
  virtual void Terminate() = 0;
  virtual bool Terminating() const = 0;
  virtual void QuitApplication() = 0;
  virtual void ShowDistributionNotice() = 0;
  // The error alarm: raised by an error line, lowered when the event viewer is activated.
  virtual void RaiseAlarm() = 0;
  virtual void LowerAlarm() = 0;
};

struct UiContext {
  PrinterShell& shell;
  ui::Prompt& prompt;
  Navigator& nav;
};

inline constexpr char kExitQuestion[] = "If you are ready to Exit-Press OK";
inline constexpr char kExitCaption[] = "Exit Application?";

QString Qs(const std::string& text);

inline constexpr char kWinErrorCaption[] = "Windows Error Information!";
// DisplayWinError: the system's text for an error number in an information box.
void DisplayWinError(UiContext& context, int error);
// DisplayLastWinError: only while the debug switch is on, the calling thread's last error (errno),
// when there is one.
void DisplayLastWinError(UiContext& context);

// Places a window at the main window's top and left.
void PlaceAtMainWindow(UiContext& context, QWidget* window);

// A window of a release module: in a single-module release (flag 0 clear) closing it asks first
// and then ends the program; in the full tool it just closes.
class ModuleWindow : public QDialog {
 public:
  ModuleWindow(UiContext& context, const char* object_name, QWidget* parent = nullptr);

 protected:
  bool SingleModule() const;
  void closeEvent(QCloseEvent* event) override;
  // Esc leaves the window open.
  void keyPressEvent(QKeyEvent* event) override;
  UiContext& context_;
};

}  // namespace zav::printer
