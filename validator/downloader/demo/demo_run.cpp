// zav-downloader-demo: runs the ZAVDownloader dialog without a display and drives one download
// through its own controls, as an operator would: waits until the validator is found, presses
// Download, prints every status text, saves screenshots before, during and after the download,
// and exits with 0 only when the validator's CRC equals the file's.
//   zav-downloader-demo SCREENSHOT_DIR [--timeout SECONDS]
// The settings (USBDOWNLOAD.INI), the port table and the device folder come from WINDIR and
// DOSDEVICES as for ZAVDownloader itself.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/downloader/ui/downloader_dialog.h"

namespace {

namespace dl = zav::downloader;

// Say reads this timer, so main starts it before the dialog exists and the first status can be
// printed.
QElapsedTimer g_run_time;

void Say(const QString& line) {
  std::printf("[%6.1f s] %s\n", static_cast<double>(g_run_time.elapsed()) / 1000.0,
              line.toLocal8Bit().constData());
  // Into a pipe or a file stdout is fully buffered; the flush lets a reader follow the run line by
  // line.
  std::fflush(stdout);
}

// Nobody is there to press OK: every box is printed and taken as answered.
class ConsolePrompt final : public zav::ui::Prompt {
 public:
  // Run reads this count: any box ends the wait for the download and makes the result a failure,
  // whatever its text says.
  int messages = 0;

  void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
    ++messages;
    Say(QStringLiteral("message box \"%1\": %2").arg(caption, text));
  }
  // Goes through ShowMessage so that a question counts as a box too. The answer is Ok whichever
  // buttons were offered.
  QMessageBox::StandardButton Ask(QWidget*, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons) override {
    ShowMessage(nullptr, text, caption);
    return QMessageBox::Ok;
  }
  zav::ui::FileDialogResult OpenFile(QWidget*, const zav::ui::FileDialogRequest& r) override {
    return {false, {}, r.filter_index};
  }
  zav::ui::FileDialogResult SaveFile(QWidget*, const zav::ui::FileDialogRequest& r) override {
    return {false, {}, r.filter_index};
  }
};

class Demo {
 public:
  Demo(dl::DownloaderDialog& dialog, ConsolePrompt& prompt, QDir shots, int timeout_ms)
      : dialog_(dialog), prompt_(prompt), shots_(std::move(shots)), timeout_ms_(timeout_ms) {
    status_ = Find<QLineEdit>(dl::control::kStatus);
    progress_ = Find<QProgressBar>(dl::control::kProgress);
    // The signal comes only when the text differs from the last one, so a status set twice in a
    // row is printed once.
    QObject::connect(status_, &QLineEdit::textChanged, [this](const QString& text) {
      Say(QStringLiteral("status: %1").arg(text));
      // One picture in the middle of the transfer.
      if (!during_taken_ && progress_->isVisible() && progress_->value() > 0 && progress_->value() < 100) {
        during_taken_ = Screenshot("2-during.png");
      }
    });
  }

  // Returns the exit code of the program. The order matters: the first picture must be taken
  // before the click, and the CRC fields are read only after the wait has ended.
  int Run() {
    Say(QStringLiteral("file %1, CRC %2, version \"%3\"")
            .arg(Text(dl::control::kFile), Text(dl::control::kHostCrc), Text(dl::control::kVersion)));
    auto* download = Find<QPushButton>(dl::control::kDownload);
    if (!Wait([&] { return download->isEnabled(); })) {
      Say("the validator was not found, or the stored file is not a valid firmware file");
      Screenshot("1-before.png");
      return 1;
    }
    Screenshot("1-before.png");
    Say("pressing Download");
    QTest::mouseClick(download, Qt::LeftButton);

    // Ends at the final success text, at the first message box or at the time-out. The message
    // count covers the whole run, so a box shown before the click ends this wait at once.
    const bool finished =
        Wait([&] { return status_->text() == dl::text::kSuccessWaitCable || prompt_.messages > 0; });
    // A transfer whose status never changed between 0 and 100 percent left no middle picture; this
    // one, taken after the wait, fills the name so that the folder still gets three files.
    if (!during_taken_) during_taken_ = Screenshot("2-during.png");
    Screenshot("3-after.png");

    const QString file_crc = Text(dl::control::kHostCrc);
    const QString device_crc = Text(dl::control::kDeviceCrc);
    // Two empty CRC fields would compare equal, so the file's CRC must be there as well. A
    // matching CRC does not help if a box was shown or the wait ran out.
    const bool ok = finished && prompt_.messages == 0 && !file_crc.isEmpty() && file_crc == device_crc;
    Say(QStringLiteral("file CRC %1, device CRC %2: download %3")
            .arg(file_crc, device_crc.isEmpty() ? QStringLiteral("(none)") : device_crc,
                 ok ? QStringLiteral("succeeded") : QStringLiteral("FAILED")));
    return ok ? 0 : 1;
  }

 private:
  template <typename Widget>
  Widget* Find(const char* id) const {
    // The lookup needs both the object name and the widget type to match. A missing control ends
    // the program with 2, which keeps it apart from the 1 of a failed download.
    auto* widget = dialog_.findChild<Widget*>(id);
    if (!widget) {
      std::fprintf(stderr, "zav-downloader-demo: control %s missing\n", id);
      std::exit(2);
    }
    return widget;
  }
  QString Text(const char* id) const { return Find<QLineEdit>(id)->text(); }

  template <typename Condition>
  bool Wait(Condition condition) {
    // qWaitFor keeps processing events between its looks at the condition; a plain sleep would
    // freeze the dialog. The limit holds for each wait, not for the run: with 60 seconds, the
    // search and the download may take 60 each.
    return QTest::qWaitFor(condition, timeout_ms_);
  }

  bool Screenshot(const QString& name) {
    const QString path = shots_.filePath(name);
    // grab renders the widget itself into a pixmap, so it needs no visible screen.
    const bool saved = dialog_.grab().save(path, "PNG");
    Say(saved ? QStringLiteral("screenshot %1").arg(path)
              : QStringLiteral("cannot save screenshot %1").arg(path));
    return saved;
  }

  // The dialog and the prompt are borrowed and must outlive this object; main declares them first.
  dl::DownloaderDialog& dialog_;
  ConsolePrompt& prompt_;
  QDir shots_;
  int timeout_ms_;
  QLineEdit* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  bool during_taken_ = false;
};

constexpr char kUsage[] =
    "usage: zav-downloader-demo SCREENSHOT_DIR [--timeout SECONDS]\n"
    "Runs the ZAVDownloader dialog offscreen through one download to the validator found on the\n"
    "port table's ports, prints every status text, saves screenshots into SCREENSHOT_DIR and exits\n"
    "with 0 when the validator's CRC equals the file's. WINDIR and DOSDEVICES apply as for\n"
    "ZAVDownloader.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool AsksForHelp(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The 0 keeps a value that is already set, so a caller can choose another platform plugin. It
  // has to come before QApplication, which reads the variable when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc != 2 && argc != 4) return Usage();
  int timeout_s = 60;
  if (argc == 4) {
    if (std::string(argv[2]) != "--timeout") return Usage();
    // atoi gives 0 for a text without a leading number, so "abc" is turned away by the same test
    // as 0 and negative values.
    timeout_s = std::atoi(argv[3]);
    if (timeout_s <= 0) return Usage();
  }
  QApplication app(argc, argv);
  const QDir shots(QString::fromLocal8Bit(argv[1]));
  if (!shots.exists() && !QDir().mkpath(shots.path())) {
    std::fprintf(stderr, "zav-downloader-demo: cannot make %s\n", argv[1]);
    return 2;
  }
  g_run_time.start();
  // Declared before the dialog that is given it, so it is destroyed after the dialog.
  ConsolePrompt prompt;
  dl::DownloaderDialog dialog(platform::SystemClock::instance(), prompt);
  dialog.show();
  Demo demo(dialog, prompt, shots, timeout_s * 1000);
  const int result = demo.Run();
  dialog.close();
  return result;
}
