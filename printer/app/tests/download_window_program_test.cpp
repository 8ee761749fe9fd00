// The download window inside the whole program, offscreen, with the program's own event loop
// running: the windows it opens, its keys and its close, and what the program does after them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/app/pervane_app.h"
#include "printer/core/ui/main_window.h"
#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/vfx_container.h"
#include "printer/download/ui/auto_printer_dl_form.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;

class DownloadWindowProgramTest : public ::testing::Test {
 protected:
  DownloadWindowProgramTest() {
    AppConfigRecord release;
    for (std::size_t flag : {0, 3, 5}) release.SetFlag(flag, true);  // the full launcher
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", release));
    download::AutoDLPrefRecord prefs = download::DefaultPrefs(folder_.path());
    prefs.auto_dl_enabled = 1;
    prefs.adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> image = download::EncodePrefs(prefs);
    download::testing::WriteBytes(folder_.path() / "AutoDLPref.dat", image);
    ports_.add("COM3", com3_);
  }
  ~DownloadWindowProgramTest() override {
    if (app_) app_->Shell().threads.Stop(kThreadStopBound);
  }

  // The program as main() runs it: its exits end the event loop.
  void StartProgram() {
    app_ = std::make_unique<PervaneApp>(AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [this] {
                                                   ++ended_;
                                                   QCoreApplication::exit(0);
                                                 }});
    // The distribution notice has come and gone (it holds the window's activation while it stands).
    DistributionNotice& notice = app_->Main().Notice();
    notice.Begin();
    notice.Tick();
    notice.Tick();
    notice.SeenAfterClose();
    app_->Start();
    form_ = dynamic_cast<download::AutoPrinterDLForm*>(app_->Window("AutoPrinterDLForm"));
    ASSERT_NE(form_, nullptr);
  }

  // Runs the program's event loop; `inside` runs once the download window stands over the launcher.
  // Returns false when the loop had to be ended from outside.
  bool RunWithDownloadWindow(std::function<void()> inside) {
    bool bounded_out = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
      QTimer::singleShot(0, &guard, [&] { inside(); });
      QTest::mouseClick(app_->Main().findChild<QLabel*>("Image9"), Qt::LeftButton);
    });
    // A bound, not a wait: a program that ends no loop fails here instead of hanging.
    QTimer::singleShot(20000, &guard, [&] {
      bounded_out = true;
      QCoreApplication::exit(1);
    });
    QCoreApplication::exec();
    return !bounded_out;
  }

  template <typename T = QWidget>
  T* Child(const char* window, const char* name) {
    return app_->Window(window)->findChild<T*>(name);
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  platform::testing::ScriptedLine com3_{clock_};
  ui::ScriptedPrompt prompt_;
  int ended_ = 0;
  std::unique_ptr<PervaneApp> app_;
  download::AutoPrinterDLForm* form_ = nullptr;
};

struct ClosedWindow {
  const char* name;
  // Opens the window from the download window (returns once it closed).
  std::function<void(DownloadWindowProgramTest&, download::AutoPrinterDLForm&)> open;
  // Closes it as the operator does.
  std::function<void(QWidget&, ui::ScriptedPrompt&)> close;
};

// Closing a window that the download window opened brings the download window back; the program
// goes on until its own exit ("Quit Application!") ends it.
TEST_F(DownloadWindowProgramTest, ClosingAWindowItOpenedLeavesTheProgramRunning) {
  const std::vector<ClosedWindow> cases = {
      {"AboutForm",
       [](auto&, download::AutoPrinterDLForm& form) { form.findChild<QToolButton*>("SpeedButton29")->click(); },
       [](QWidget& window, ui::ScriptedPrompt&) { window.close(); }},
      {"PrinterStatusForm",
       [](auto&, download::AutoPrinterDLForm& form) {
         QTest::mouseClick(form.findChild<QGroupBox*>("GroupBox1"), Qt::LeftButton, {}, QPoint(5, 5));
       },
       [](QWidget& window, ui::ScriptedPrompt&) { QTest::keyClick(&window, Qt::Key_Escape); }},
      {"AutoDLPrefForm",
       [](auto&, download::AutoPrinterDLForm& form) { form.findChild<QToolButton*>("SpeedButton40")->click(); },
       [](QWidget& window, ui::ScriptedPrompt& prompt) {
         prompt.QueueButton(QMessageBox::Cancel);  // "Use the Back Button to Implement Changes!"
         window.close();
       }},
  };
  for (const ClosedWindow& c : cases) {
    SCOPED_TRACE(c.name);
    ended_ = 0;
    StartProgram();
    bool opened = false;
    bool back = false;
    bool ran_on = false;
    ASSERT_TRUE(RunWithDownloadWindow([&] {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form_->findChild<QGroupBox*>("GroupBox1")->isVisible(); }, 5000));
      QWidget* window = app_->Window(c.name);
      QTimer::singleShot(0, window, [&, window] {
        opened = window->isVisible();
        c.close(*window, prompt_);
        // What the closing posted is delivered before the window's own loop has returned, as a
        // busy event loop does.
        QCoreApplication::sendPostedEvents();
      });
      c.open(*this, *form_);
      back = form_->isVisible();
      // The program's loop still turns a moment later; then its own exit ends it.
      QTimer::singleShot(50, form_, [&] {
        ran_on = form_->isVisible();
        form_->findChild<QToolButton*>("SpeedButton7")->click();
      });
    }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(back);
    EXPECT_TRUE(ran_on);
    EXPECT_EQ(ended_, 1);
    app_->Shell().threads.Stop(kThreadStopBound);
    app_.reset();
    prompt_.ClearRecords();
  }
}

// Esc on the download window, on the preferences it opened or on a port's manual recovery closes
// nothing: each closes only through its buttons or its close box.
TEST_F(DownloadWindowProgramTest, EscapeNeverClosesAWindowThatHoldsWorkOrRunsATransfer) {
  const std::vector<ClosedWindow> cases = {
      {"AutoPrinterDLForm", [](auto&, download::AutoPrinterDLForm&) {}, [](QWidget&, ui::ScriptedPrompt&) {}},
      {"AutoDLPrefForm",
       [](auto&, download::AutoPrinterDLForm& form) { form.findChild<QToolButton*>("SpeedButton40")->click(); },
       [](QWidget& window, ui::ScriptedPrompt& prompt) {
         prompt.QueueButton(QMessageBox::Cancel);
         window.close();
       }},
      {"ADLPrinterRecoveryForm",
       [](auto&, download::AutoPrinterDLForm& form) {
         form.PageControl()->setCurrentIndex(1);
         QTest::mouseClick(form.findChild<QPushButton*>("Button28"), Qt::LeftButton);
       },
       [](QWidget& window, ui::ScriptedPrompt&) { window.findChild<QToolButton*>("SpeedButton5")->click(); }},
  };
  for (const ClosedWindow& c : cases) {
    SCOPED_TRACE(c.name);
    StartProgram();
    bool kept = false;
    bool download_kept = false;
    ASSERT_TRUE(RunWithDownloadWindow([&] {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form_->findChild<QGroupBox*>("GroupBox1")->isVisible(); }, 5000));
      QWidget* window = app_->Window(c.name);
      QTimer::singleShot(0, window, [&, window] {
        QTest::keyClick(window, Qt::Key_Escape);
        kept = window->isVisible();
        c.close(*window, prompt_);
      });
      c.open(*this, *form_);
      if (window == form_) QCoreApplication::processEvents();
      download_kept = form_->isVisible();
      form_->findChild<QToolButton*>("SpeedButton7")->click();
    }));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(download_kept);
    EXPECT_EQ(ended_, 1);
    ended_ = 0;
    app_->Shell().threads.Stop(kThreadStopBound);
    app_.reset();
    prompt_.ClearRecords();
  }
}

// The SLF files of a combined container that the preferences name are unloaded into the start folder
// when the download window reads them, and the program's exit removes them again.
TEST_F(DownloadWindowProgramTest, ACombinedContainersSLFFilesLiveUntilTheProgramEnds) {
  const std::vector<std::uint8_t> slf(300, 'S');
  const auto container = download::testing::WriteContainer(
      {download::testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST", "<<<<COMBOVFX[22{2}[ONE.SLF][TWO.SLF]"),
       std::vector<std::uint8_t>(64, 1), {slf, slf}, download::ReadScrambleWord(folder_.path()), true});
  download::testing::WriteBytes(folder_.path() / "COMBO.VFX", container);
  download::AutoDLPrefRecord prefs = download::DefaultPrefs(folder_.path());
  prefs.auto_dl_enabled = 1;
  prefs.adl_port_list = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  prefs.rs232_firmware_path = (folder_.path() / "COMBO.VFX").string();
  prefs.rs232_firmware_name = "COMBO.VFX";
  const std::vector<std::uint8_t> image = download::EncodePrefs(prefs);
  download::testing::WriteBytes(folder_.path() / "AutoDLPref.dat", image);
  StartProgram();
  bool unloaded = false;
  ASSERT_TRUE(RunWithDownloadWindow([&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->findChild<QGroupBox*>("GroupBox1")->isVisible(); }, 5000));
    unloaded = fs::exists(folder_.path() / "ONE.tmp") && fs::exists(folder_.path() / "TWO.tmp");
    form_->findChild<QToolButton*>("SpeedButton7")->click();  // "Quit Application!"
  }));
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(fs::exists(folder_.path() / "ONE.tmp"));
  EXPECT_FALSE(fs::exists(folder_.path() / "TWO.tmp"));
}

}  // namespace
}  // namespace zav::printer
