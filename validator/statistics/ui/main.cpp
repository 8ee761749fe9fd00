// NewTallix_ZAVSuiteEdition: reads, shows, initialises, saves and reloads the acceptance statistics
// of a ZAV validator in its statistics service mode, on the port that the port table names first.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/broken_pipe.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/statistics/ui/tallix_form.h"

namespace {

constexpr char kUsage[] = R"(Usage: NewTallix_ZAVSuiteEdition [--help]
Reads the acceptance statistics of a ZAV validator that is in its statistics service mode, shows
them on eight sheets, initialises its counters with a machine number, and saves, reloads and exports
the readings ("*.txt" comma-separated lines, "*.dat" images).

The validator's port is the one that key INDEX1 of section COMPORT names in
ZAV_COMPORTFILE_REV3.INI in the Windows directory ($WINDIR; COM1 when the key is missing); COMn names
resolve through the device folder ($DOSDEVICES). The program takes no other arguments.

Exit status: 0 after EXIT, 1 when the validator's port cannot be opened.
)";

// Shows an exception that reaches the event loop in the standard box and carries on.
class TallixApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  // Events pass through here on their way to a widget, so an exception thrown by a button handler
  // is stopped before it unwinds through Qt's event loop, which does not support that. The rest of
  // the handler is skipped. Exceptions not derived from std::exception still pass through.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(error.what()));
      return false;
    }
  }
};

// Every box of this program reports an error: shown with the error icon.
class ErrorBoxPrompt final : public zav::ui::Prompt {
 public:
  // Takes the text before the caption, while the QMessageBox constructor wants the caption first.
  void ShowMessage(QWidget* parent, const QString& text, const QString& caption) override {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
  }
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons buttons) override {
    return dialogs_.Ask(parent, text, caption, buttons);
  }
  zav::ui::FileDialogResult OpenFile(QWidget* parent, const zav::ui::FileDialogRequest& request) override {
    return dialogs_.OpenFile(parent, request);
  }
  zav::ui::FileDialogResult SaveFile(QWidget* parent, const zav::ui::FileDialogRequest& request) override {
    return dialogs_.SaveFile(parent, request);
  }

 private:
  // Answers questions and file dialogs unchanged; ShowMessage alone is replaced.
  zav::ui::QtPrompt dialogs_;
};

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  // Help is answered before the QApplication exists, so it works without a display. Other
  // arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  TallixApplication app(argc, argv);
  QApplication::setApplicationName("NewTALLIX");
  // The form keeps a reference to this prompt, so it is declared first and destroyed after the
  // form.
  ErrorBoxPrompt prompt;
  // The callback makes exec() return the given code, which becomes the exit status. Closing the
  // window takes the other way out: Qt ends the loop after the last window closes and exec()
  // returns 0.
  zav::statistics::ui::TTallixForm form(platform::serial_port_opener(platform::SystemClock::instance()),
                                        zav::statistics::LocalDate, prompt,
                                        [](int code) { QApplication::exit(code); });
  form.show();
  return QApplication::exec();
}
