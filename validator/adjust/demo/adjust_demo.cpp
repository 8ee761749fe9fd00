// zav-adjust-demo: the adjustment window of TRIMKIT_ZAVSuiteEdition_x4 (with --zav3x, of
// TRIMKIT_ZAVSuiteEdition) without a display, worked by a scripted operator: it presses START,
// answers every box with OK, chooses ZAV-4x when the family is asked for, keeps the offered
// manufacture number, hits ENTER at the MAG peak and closes the end window; the window closes when
// the run has ended. Files and port as for the tool itself: the INI, log and counter files relative
// to the working directory, the port that INDEX1 of ZAV_COMPORTFILE_REV3.INI names. Time runs
// faster by the time scale (default 0.05). Prints each status text and box; with a screenshot
// folder saves the first box, the MAG page and the end window. Exits with 0 when the run ended
// with the end window.
//   zav-adjust-demo [--zav3x] [--screenshots DIR] [--timeout SECONDS] [--time-scale FACTOR]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "validator/adjust/ui/adj_form.h"
#include "validator/adjust/ui/small_dialogs.h"
#include "validator/common/ui/prompt.h"

namespace {

using namespace zav::adjust;

struct Options {
  const SeriesProfile* series = &SeriesProfile::X4();
  QString screenshots;
  int timeout_s = 120;
  double time_scale = 0.05;
};

QElapsedTimer g_run_time;

void Say(const QString& line) {
  std::printf("[%6.1f s] %s\n", static_cast<double>(g_run_time.elapsed()) / 1000.0, qPrintable(line));
  std::fflush(stdout);
}

void Save(QWidget& widget, const QString& folder, const char* name) {
  if (folder.isEmpty()) return;
  const QString path = folder + "/" + name;
  widget.grab().save(path);
  Say("screenshot " + path);
}

// Answers every box with OK; the first one shown is also saved as the tool would show it.
class OperatorPrompt final : public zav::ui::Prompt {
 public:
  explicit OperatorPrompt(QString screenshots) : screenshots_(std::move(screenshots)) {}

  void ShowMessage(QWidget* parent, const QString& text, const QString& caption) override {
    AskWithIcon(parent, QMessageBox::NoIcon, text, caption, QMessageBox::Ok);
  }
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons buttons) override {
    return AskWithIcon(parent, QMessageBox::Question, text, caption, buttons);
  }
  QMessageBox::StandardButton AskWithIcon(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          const QString& caption,
                                          QMessageBox::StandardButtons buttons) override {
    Say(QString("box \"%1\": %2 -> OK").arg(caption, QString(text).replace('\n', ' ').replace('\r', ' ')));
    if (!saved_) {
      saved_ = true;
      QMessageBox box(icon, caption, text, buttons, parent);
      box.show();
      QApplication::processEvents();
      Save(box, screenshots_, "adjust-prompt.png");
    }
    return QMessageBox::Ok;
  }
  zav::ui::FileDialogResult OpenFile(QWidget*, const zav::ui::FileDialogRequest&) override { return {}; }
  zav::ui::FileDialogResult SaveFile(QWidget*, const zav::ui::FileDialogRequest&) override { return {}; }

 private:
  QString screenshots_;
  bool saved_ = false;
};

class OperatorDialogs final : public AdjustDialogs {
 public:
  explicit OperatorDialogs(QString screenshots) : screenshots_(std::move(screenshots)) {}
  int end_windows = 0;

  int SelectModel(QWidget*) override {
    Say("model dialog: ZAV-4x");
    return 40;
  }
  void EditManufactureNo(QWidget*, ManufactureCounter& counter) override {
    Say(QString("manufacture number dialog: %1 kept").arg(counter.counter));
  }
  void ShowEndWindow(QWidget* parent, const QString& text) override {
    ++end_windows;
    TEndWinForm window(parent);
    window.SetText(text);
    window.show();
    QApplication::processEvents();
    Say("end window: " + text);
    Save(window, screenshots_, "adjust-end-window.png");
  }

 private:
  QString screenshots_;
};

int Usage(int status) {
  std::fputs(
      "usage: zav-adjust-demo [--zav3x] [--screenshots DIR] [--timeout SECONDS] [--time-scale FACTOR]\n"
      "Runs the adjustment window offscreen through one whole run with a scripted operator, from the\n"
      "working directory as the tool does. Exit status 0 when the run ended with the end window.\n",
      status == 0 ? stdout : stderr);
  return status;
}

bool ParseOptions(int argc, char* argv[], Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--zav3x") {
      options.series = &SeriesProfile::Zav3x();
    } else if (option == "--screenshots" && has_value) {
      options.screenshots = QString::fromLocal8Bit(argv[++i]);
    } else if (option == "--timeout" && has_value) {
      options.timeout_s = std::atoi(argv[++i]);
      if (options.timeout_s <= 0) return false;
    } else if (option == "--time-scale" && has_value) {
      options.time_scale = std::atof(argv[++i]);
      if (!(options.time_scale > 0.0 && options.time_scale <= 1.0)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") return Usage(0);
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage(2);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("TRIMKIT_ZAVSuiteEdition");
  g_run_time.start();
  if (!options.screenshots.isEmpty()) std::filesystem::create_directories(options.screenshots.toStdString());

  platform::ScaledClock clock(options.time_scale);
  OperatorPrompt prompt(options.screenshots);
  OperatorDialogs dialogs(options.screenshots);
  AdjFormSetup setup;
  setup.series = options.series;
  setup.clock = &clock;
  setup.opener = platform::serial_port_opener(clock);
  TAdjForm form(std::move(setup), prompt, dialogs);
  auto* status = form.findChild<QLineEdit*>("StsEdit");
  auto* start = form.findChild<QPushButton*>("StrBitBtn");
  auto* pages = form.findChild<QTabWidget*>("PageMode");
  QObject::connect(status, &QLineEdit::textChanged, [](const QString& text) { Say("status:" + text); });
  form.show();
  Say(form.windowTitle());

  bool started = false;
  bool port_failed = false;
  form.OpenServicePort([&](bool opened) {
    if (!opened) {
      port_failed = true;
      QApplication::quit();
      return;
    }
    Say("START");
    QTest::mouseClick(start, Qt::LeftButton);
    started = true;
  });

  // The operator watches the window: ENTER once the MAG reading has had a moment to show a peak;
  // STOP when asked for; the end once START is enabled again.
  QElapsedTimer capture_time;
  bool entered = false;
  bool running = false;
  bool stopped = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!started) return;
    if (!start->isEnabled()) running = true;
    if (!running) return;
    if (status->text() == " Press STOP Button!!" && !stopped) {
      Say("STOP");
      QTest::mouseClick(form.findChild<QPushButton*>("StopBitBtn"), Qt::LeftButton);
      stopped = true;
    }
    if (form.KeyCapture() && !entered) {
      if (!capture_time.isValid()) capture_time.start();
      if (capture_time.elapsed() < 500) return;
      if (pages->isVisible() && pages->currentIndex() == 4)
        Save(form, options.screenshots, "adjust-mag-page.png");
      Say("ENTER at the MAG peak");
      QApplication::setActiveWindow(&form);
      QTest::keyClick(&form, Qt::Key_Return);
      entered = true;
    }
    if (start->isEnabled() && !form.KeyCapture()) QApplication::quit();
  });
  watch.start(20);
  QTimer::singleShot(options.timeout_s * 1000, [&] {
    Say("timed out");
    QApplication::quit();
  });
  QApplication::exec();
  const bool success = !port_failed && dialogs.end_windows == 1;
  Say(QString("run ended: %1").arg(success ? "adjusted" : "not adjusted"));
  form.close();
  return success ? 0 : 1;
}
