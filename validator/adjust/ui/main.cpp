// TRIMKIT_ZAVSuiteEdition (ZAV-3x) and TRIMKIT_ZAVSuiteEdition_x4 (ZAV-3x and ZAV-4x): the sensor
// adjustment tool. The build chooses the series.
#include <QApplication>
#include <QDate>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "validator/adjust/ui/adj_form.h"
#include "validator/adjust/ui/form_dialogs.h"
#include "validator/adjust/ui/small_dialogs.h"
#include "validator/common/ui/prompt.h"

namespace {

#ifdef ZAV_ADJUST_X4
const zav::adjust::SeriesProfile& Series() { return zav::adjust::SeriesProfile::X4(); }
#else
const zav::adjust::SeriesProfile& Series() { return zav::adjust::SeriesProfile::Zav3x(); }
#endif

// An exception that reaches the event loop is shown, and the program goes on.
class ToolApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  // Qt hands events to their receivers through this function, so a std::exception thrown by a
  // handler is caught here before it unwinds through the event loop. The event then counts as not
  // handled. Exceptions of other types pass through.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(error.what()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  // The help text is printed before the QApplication exists, so it needs no display and opens no
  // port.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: %s\n"
          "Sensor adjustment of %s validators over the service port that INDEX1 of\n"
          "ZAV_COMPORTFILE_REV3.INI names. The tool's files are found relative to the working directory\n"
          "(the suite folder when the launcher starts it).\n",
          Series().program_name.c_str(), Series().x4 ? "ZAV-3x and ZAV-4x" : "ZAV-3x");
      return 0;
    }
  }
  using namespace zav::adjust;
  ToolApplication app(argc, argv);
  QApplication::setApplicationName("TRIMKIT_ZAVSuiteEdition");
  zav::ui::QtPrompt prompt;
  FormDialogs dialogs;
  AdjFormSetup setup;
  setup.series = &Series();
  setup.opener = platform::serial_port_opener();
  // The window keeps references to prompt and dialogs, so both are declared before it and outlive
  // it. Its constructor runs InitAdjustment while dialogs has no forms yet, so a model request at
  // that point gets 0.
  TAdjForm adj_form(std::move(setup), prompt, dialogs);
  // This and the later forms are stack objects with the main window as parent. Being declared
  // after it, they are destroyed first and leave its child list, so the window does not delete
  // them again.
  TRs232cForm rs232c_form([&adj_form](auto done) { adj_form.OpenServicePort(std::move(done)); }, &adj_form);
  adj_form.OpenServicePort();  // the port dialog's creation opens the port
  TSerialForm serial_form(&adj_form);
  std::unique_ptr<TSerialForm2> serial_form2;
  if (Series().x4) serial_form2 = std::make_unique<TSerialForm2>(&adj_form);
  TEndWinForm end_form(&adj_form);
  TSelModelForm model_form(&adj_form);
  TForm1 help_form(&adj_form);
  // The year is worked out at each opening of the serial dialog, so a run over New Year picks up
  // the new one; 2031 gives 31.
  dialogs.Set(&serial_form, &model_form, &end_form, [] { return QDate::currentDate().year() % 100; });
  adj_form.SetWindows(&rs232c_form, &help_form);
  adj_form.show();
  return QApplication::exec();
}
