// zav-toolsuite-demo: runs the ZAVToolSuite dialog without a display and drives it as an operator
// would: waits until the validator's information is shown, prints every field, chooses
// "Download" (which starts the suite's downloader from the suite folder), waits until the tool
// runs, saves screenshots, and closes the launcher, which ends the tool. Exits with 0 when all
// of that happened without a message box.
//   zav-toolsuite-demo SUITE_DIR SCREENSHOT_DIR [--timeout SECONDS]
// The port table and the device folder come from WINDIR and DOSDEVICES as for ZAVToolSuite.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/toolsuite/core/process_tools.h"
#include "validator/toolsuite/ui/toolsuite_dialog.h"

namespace {

namespace suite = zav::suite;

// main starts it before the dialog is built; Say needs a started timer, so nothing may be printed
// through it earlier.
QElapsedTimer g_run_time;

// Flushes after the line, so progress shows at once when the output goes to a pipe or file. 1500
// ms elapsed prints as 1.5 s.
void Say(const QString& line) {
  std::printf("[%6.1f s] %s\n", static_cast<double>(g_run_time.elapsed()) / 1000.0,
              line.toLocal8Bit().constData());
  std::fflush(stdout);
}

struct Field {
  const char* id;
  const char* label;
};

// Printed in this order. An id must be the object name of a QLineEdit in the dialog, because main
// dereferences the findChild result directly.
constexpr Field kFields[] = {
    {suite::control::kDeviceType, "Device Type"},
    {suite::control::kBootRomVersion, "BOOT ROM Version"},
    {suite::control::kFlashStatus, "Flash ROM Status"},
    {suite::control::kSerialNumber, "Serial Number"},
    {suite::control::kFlashVersion, "Flash ROM Version"},
    {suite::control::kFlashCrc, "Flash ROM CRC16"},
    {suite::control::kProtocolId, "Protocol ID"},
};

constexpr char kUsage[] =
    "usage: zav-toolsuite-demo SUITE_DIR SCREENSHOT_DIR [--timeout SECONDS]\n"
    "Runs ZAVToolSuite offscreen against the validator that the port table (WINDIR) and the device\n"
    "folder (DOSDEVICES) lead to, chooses \"Download\" and saves screenshots. Exit status 0 when the\n"
    "suite's downloader was started and no message box came up.\n";

// Status 2 sets a wrong call, or a screenshot folder that cannot be made, apart from status 1 of a
// run that failed.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Must come before QApplication is constructed, which is when Qt picks its platform plugin. The
  // 0 keeps a value that the caller has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc != 3 && argc != 5) return Usage();
  int timeout_s = 60;
  if (argc == 5) {
    if (std::string(argv[3]) != "--timeout") return Usage();
    // atoi gives 0 for text without a leading number, so the check below refuses that together
    // with zero and negative values.
    timeout_s = std::atoi(argv[4]);
    if (timeout_s <= 0) return Usage();
  }
  QApplication app(argc, argv);
  const QDir shots(QString::fromLocal8Bit(argv[2]));
  if (!shots.exists() && !QDir().mkpath(shots.path())) return Usage();
  // qWaitFor processes events while it waits, so the dialog keeps updating. The time-out counts
  // per wait: with the default, the two waits can take 120 s together.
  const auto wait = [timeout_s](auto condition) { return QTest::qWaitFor(condition, timeout_s * 1000); };

  g_run_time.start();
  const platform::Clock& clock = platform::SystemClock::instance();
  zav::ui::ScriptedPrompt prompt;
  suite::ProcessToolRunner tools(clock);
  suite::CZAVToolSuiteDlg dialog(clock, prompt, platform::serial_port_opener(clock), tools,
                                 std::filesystem::absolute(argv[1]));
  dialog.show();
  auto* status = dialog.findChild<QLineEdit*>(suite::control::kCommunicationStatus);
  auto* combo = dialog.findChild<QComboBox*>(suite::control::kServiceMode);
  QObject::connect(status, &QLineEdit::textChanged,
                   [](const QString& text) { Say(QStringLiteral("Communication Status: %1").arg(text)); });
  const auto screenshot = [&](const QString& name) {
    const QString path = shots.filePath(name);
    Say(dialog.grab().save(path, "PNG") ? QStringLiteral("screenshot %1").arg(path)
                                        : QStringLiteral("cannot save screenshot %1").arg(path));
  };

  // Waits for the enabled combo too, since the text alone does not show that a mode can be chosen.
  const bool connected =
      wait([&] { return status->text() == suite::text::kConnected && combo->isEnabled(); });
  screenshot("launcher-1-connected.png");
  if (!connected) {
    Say("the validator was not found");
    return 1;
  }
  for (const Field& field : kFields) {
    Say(QStringLiteral("%1: %2").arg(field.label, dialog.findChild<QLineEdit*>(field.id)->text()));
  }
  const int download = combo->findText("Download");
  if (download < 0) {
    Say("the validator offers no download");
    return 1;
  }
  Say("choosing \"Download\"");
  combo->setCurrentIndex(download);
  // setCurrentIndex does not emit activated, which QComboBox sends for a user's choice; the emit
  // completes the imitation of the operator.
  emit combo->activated(download);
  // A message box ends the wait as well, so a refused start need not use up the time-out.
  const bool started = wait([&] { return tools.Running() || !prompt.Messages().empty(); });
  Say(tools.Running() ? QStringLiteral("the downloader runs from %1").arg(argv[1])
                      : QStringLiteral("the downloader did not start"));
  screenshot("launcher-2-tool-running.png");
  for (const auto& message : prompt.Messages()) {
    Say(QStringLiteral("message box \"%1\": %2").arg(message.caption, message.text));
  }
  dialog.close();
  Say(tools.Running() ? QStringLiteral("the downloader still runs")
                      : QStringLiteral("launcher closed; the downloader was ended with it"));
  // started is also true after a message box, so the messages are checked again; the tool must
  // have ended with the dialog.
  return started && prompt.Messages().empty() && !tools.Running() ? 0 : 1;
}
