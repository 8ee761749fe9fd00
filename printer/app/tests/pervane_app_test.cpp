/*
 * Runs the assembled program offscreen, from the start-up choice made by the release flags to its
 * windows, worker threads and exits, and once as a separate process from the built start folder. A
 * test usually writes a release file into a temporary folder, lets App() build the program on
 * first use and then calls Start() or ShowModal(). Both can block in a modal loop, so what happens
 * inside a window is queued on a zero timer beforehand. Ports, dialogs and time come from scripted
 * lines, a scripted prompt and a manual clock, and the main fixture counts exits instead of ending
 * the process.
 */
#include "printer/app/pervane_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/core/ui/main_window.h"
#include "printer/tools/ui/strings_windows.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/editor/ui/zym_windows.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window of a later subsystem: records that it was shown (and whether the main window was
// visible then) and closes itself at once.
class RecordingWindow final : public QDialog {
 public:
  RecordingWindow(const char* name, std::function<void()> on_show) : on_show_(std::move(on_show)) {
    setObjectName(name);
    auto* back = new QToolButton(this);
    // The program hides a lone module's Back button by its object name, and the download window's
    // Back has another name than the others. The double needs the matching button or the lookup
    // finds nothing. The std::string makes this a comparison of text, not of pointers.
    back->setObjectName(name == std::string("AutoPrinterDLForm") ? "SpeedButton5" : "SpeedButton1");
  }
  int shown = 0;

 protected:
  void showEvent(QShowEvent* event) override {
    ++shown;
    if (on_show_) on_show_();
    // Closing is left to a zero timer because the modal loop has not started while the show event
    // runs; the timer fires inside that loop and ends it, so the opening call returns.
    QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
    QDialog::showEvent(event);
  }

 private:
  std::function<void()> on_show_;
};

// Builds the program late, on the first App() call, so a test can first lay files into folder_ and
// register ports. The members handed to the program are declared before app_ and so outlive it.
class PervaneAppTest : public ::testing::Test {
 protected:
  // Sets the flags by their index, so {5, 6} gives a record with two of them on. An empty list
  // still writes a file, which start-up treats differently from finding none. A failed write
  // returns from this helper but does not stop the calling test.
  void WriteRelease(std::initializer_list<std::size_t> flags, const char* file = "QVDApplication.cfg") {
    AppConfigRecord record;
    for (std::size_t flag : flags) record.SetFlag(flag, true);
    ASSERT_TRUE(WriteConfigImage(folder_.path() / file, record));
  }

  PervaneApp& App() {
    if (!app_) {
      // The exit callback counts and returns, so the code after an exit keeps running and the test
      // can inspect the program. A count of exactly 1 catches a missing exit as well as a repeated
      // one.
      app_ = std::make_unique<PervaneApp>(
          AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [this] { ++ended_; }});
    }
    return *app_;
  }

  // Puts a recording window in place of the registered one and must run before the step that opens
  // that window. The registry takes ownership; the returned pointer is for reading the count and
  // is good while the program lives.
  RecordingWindow* Double(const char* name, std::function<void()> on_show = {}) {
    auto window = std::make_unique<RecordingWindow>(name, std::move(on_show));
    RecordingWindow* raw = window.get();
    App().Registry().Replace(name, std::move(window));
    return raw;
  }

  // Looks the child up by object name and type. Either one being wrong gives null, so callers must
  // name a child that exists as a T.
  template <typename T = QWidget>
  T* Find(const char* window, const char* child) {
    return App().Window(window)->findChild<T*>(child);
  }

  void TearDown() override {
    // The program goes first, while the clock, ports and prompt still exist; the turn of the event
    // loop then delivers what was left posted, so it does not run into the next test on the shared
    // application object.
    app_.reset();
    QApplication::processEvents();
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  platform::testing::ScriptedLine printer_line_{clock_};  // a printer for the tests that plug one in
  ui::ScriptedPrompt prompt_;
  int ended_ = 0;
  std::unique_ptr<PervaneApp> app_;
};

TEST_F(PervaneAppTest, FortyWindowsInTheirOrder) {
  const auto& names = App().Registry().Names();
  // Asserted before the loop, which uses the same index on kWindowOrder and must not run past its
  // end.
  ASSERT_EQ(names.size(), 40u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kWindowOrder[i]);
  EXPECT_EQ(App().Window("StartupForm"), nullptr);
  EXPECT_EQ(App().Window("AppSupportForm")->objectName(), "AppSupportForm");
  EXPECT_EQ(App().Window("EventViewerForm")->windowTitle(), "Pervane, Inc. - EventViewer");
  EXPECT_EQ(App().Window("ConfigAppForm")->windowTitle(), "Pervane, Inc. - Configure Application Release");
  EXPECT_EQ(App().Window("ZYMPrintForm")->windowTitle(), "Harkon Instruments - ZYM Editor Print Job");
  EXPECT_EQ(App().Window("ZYMUtilityForm")->windowTitle(), "ZYMUtility1");
  // The caption is read as a property of a plain QWidget, so the check does not depend on the
  // button's class.
  EXPECT_EQ(App().Window("PrinterStatusForm")->findChild<QWidget*>("Button1")->property("text").toString(),
            "Reset Printer");
}

TEST_F(PervaneAppTest, PrinterToolWindowsJoinTheRegistry) {
  EXPECT_EQ(App().Window("FileContentsForm")->windowTitle(), "Pervane Inc. - File Contents");
  EXPECT_EQ(App().Window("MakePrintFileForm")->windowTitle(), "Harkon Instruments Print File Editor!");
  QWidget* about = App().Window("AboutZYMEditorForm");
  EXPECT_EQ(about->windowTitle(), "About the ZYM Editor!");
  EXPECT_EQ(about->findChild<QPlainTextEdit*>("Memo3")->toPlainText().toStdString(), App().Shell().os.text);
}

// Neither window is shown: choosing a row in the pop-up reaches the editor through the program's
// wiring alone, and the text lands in the workspace of the registered editor window.
TEST_F(PervaneAppTest, StringsPopUpAppendsToTheEditorWorkspace) {
  auto* popup = dynamic_cast<EditorStringsWindow*>(App().Window("ZYMEdStringsForm"));
  ASSERT_NE(popup, nullptr);
  popup->ChooseRow(2, 6);
  auto* workspace = App().Window("ZYMEditForm")->findChild<QPlainTextEdit*>();
  ASSERT_NE(workspace, nullptr);
  EXPECT_TRUE(workspace->toPlainText().contains("^P|6|1||||||||^"));
}

// Sends the same chosen string twice. With serial output selected but no port open the send ends
// in a message; with a channel attached it goes out as bytes. The choice made by ChooseRow
// survives the refused send.
TEST_F(PervaneAppTest, CommandStringsGoThroughThePortLayer) {
  auto* strings = dynamic_cast<CommandStringsWindow*>(App().Window("PCLStringsForm"));
  ASSERT_NE(strings, nullptr);
  PortLayer& layer = App().Ports().layer;
  layer.serial.serial_selected = true;
  strings->ChooseRow(0, 6);
  strings->Send();
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "No Printer Port is Selected! Setup Port and Try Again.");

  platform::testing::ScriptedLine line(clock_);
  layer.AttachSerialPort(std::shared_ptr<platform::SerialChannel>(line.open().channel));
  // The channel was opened by the test and not by the layer, so the open mark is set by hand; it
  // is what the first send lacked.
  layer.serial.port_open = true;
  strings->Send();
  const std::vector<std::uint8_t> reset{'^', 'r', '|', '^'};
  // Compares the list of writes and not just the bytes, so the four characters of ^r|^ must leave
  // in one write.
  EXPECT_EQ(line.writes(), std::vector<std::vector<std::uint8_t>>{reset});
  // The line is local to this test while the program lives until TearDown, so the layer has to let
  // go of the channel before the line is destroyed.
  layer.CloseSerialPort();
}

TEST_F(PervaneAppTest, SenderOpenedFromTheRs232WindowFillsItsSendBoxes) {
  auto* strings = dynamic_cast<CommandStringsWindow*>(App().Window("PCLStringsForm"));
  ASSERT_NE(strings, nullptr);
  tools::OpenedFrom mark = tools::OpenedFrom::kOther;
  // The timers nest like the windows. The outer one fires in the RS-232 window's loop, queues the
  // inner one and opens the sender; the inner one fires in the sender's loop and closes it. Then
  // the outer callback goes on and closes the RS-232 window.
  QTimer::singleShot(0, [&] {    // the RS-232 window stands
    QTimer::singleShot(0, [&] {  // the sender stands over it
      mark = strings->OpenedFrom();
      strings->ChooseRow(0, 6);
      strings->close();
    });
    App().ShowModal("PCLStringsForm", nullptr);
    App().Window("Rs232Form")->close();
  });
  App().ShowModal("Rs232Form", nullptr);
  EXPECT_EQ(mark, tools::OpenedFrom::kRs232Window);
  // The mark describes the current opening and falls back to kOther once the sender has closed.
  EXPECT_EQ(strings->OpenedFrom(), tools::OpenedFrom::kOther);
  EXPECT_EQ(Find<QLineEdit>("Rs232Form", "Memo3")->text(), "^r|^");
  // The hex box shows each character as two digits and a space, the last one included: ^ is 5E, r
  // is 72, | is 7C.
  EXPECT_EQ(Find<QLineEdit>("Rs232Form", "Memo3Hex")->text(), "5E 72 7C 5E ");

  // Opened on its own, the sender must leave the boxes alone, so after choosing another row they
  // still hold the string from the first round.
  QTimer::singleShot(0, [&] {
    mark = strings->OpenedFrom();
    strings->ChooseRow(0, 9);
    strings->close();
  });
  App().ShowModal("PCLStringsForm", nullptr);
  EXPECT_EQ(mark, tools::OpenedFrom::kOther);
  EXPECT_EQ(Find<QLineEdit>("Rs232Form", "Memo3")->text(), "^r|^");
}

TEST_F(PervaneAppTest, ClassEditorListsTheNamedClassesOfTheTable) {
  App().Ports().classes = std::make_unique<PrinterClassTable>();
  // One entry in the middle of the table gets a name. The list must skip the unnamed entries, so
  // it holds a single line and no blank ones before it.
  App().Ports().classes->At(5)->SetName("WQB60");
  Find<QToolButton>("AddPrinterForm", "SpeedButton6")->click();
  auto* list = Find<QComboBox>("AddPrinterForm", "ComboBox1");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "WQB60");
}

TEST_F(PervaneAppTest, NoModuleFlagShowsTheMainWindow) {
  // A release file without flags is still a configuration: the program starts with its main window
  // and does not end.
  WriteRelease({});
  App().Start();
  EXPECT_TRUE(App().Main().isVisible());
  EXPECT_FALSE(App().Terminating());
  EXPECT_EQ(App().Main().windowTitle().toStdString(), "Pervane Inc Downloader - " + App().Shell().os.text);
}

TEST_F(PervaneAppTest, NoConfigurationEndsCleanly) {
  // No release file was written, so start-up reports it and exits once without showing the main
  // window.
  App().Start();
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "No Configuration Files Found!!!");
  EXPECT_EQ(prompt_.Messages()[0].caption, "Cannot Launch Application!");
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, FirmwareReleaseRunsTheWizardAloneThenEnds) {
  // Flag 8 outranks the other modules: although 3 and 5 are set too, the wizard runs alone and its
  // end is the program's end.
  WriteRelease({8, 3, 5});
  RecordingWindow* wizard = Double("UserFirmwareDLForm");
  App().Start();
  EXPECT_EQ(wizard->shown, 1);
  EXPECT_TRUE(wizard->findChild<QWidget*>("SpeedButton1")->isHidden());
  EXPECT_TRUE(App().Terminating());
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, TheFirmwareReleaseWizardIsTheOnlyWindowAndItsCloseEndsTheProgram) {
  WriteRelease({8});
  QWidget* wizard = App().Window("UserFirmwareDLForm");
  ASSERT_NE(wizard->findChild<QWidget*>("SpeedButton2"), nullptr);  // the wizard itself, not a stand-in
  bool was_shown = false;
  // Queued before Start(), which blocks while the wizard stands. The visibility is noted inside,
  // since the wizard is closed again by the time Start() returns.
  QTimer::singleShot(0, wizard, [&] {
    was_shown = wizard->isVisible();
    wizard->close();  // the close button
  });
  App().Start();
  EXPECT_TRUE(was_shown);
  EXPECT_TRUE(wizard->findChild<QWidget*>("SpeedButton1")->isHidden());
  // Asserted first because back() on an empty list is undefined.
  ASSERT_FALSE(prompt_.Messages().empty());
  EXPECT_EQ(prompt_.Messages().back().text, "If you are ready to Exit-Press OK");
  EXPECT_TRUE(App().Terminating());
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, AutomaticDownloadAloneIsNotFromTheMainWindow) {
  WriteRelease({9});
  RecordingWindow* download = Double("AutoPrinterDLForm");
  App().Start();
  EXPECT_EQ(download->shown, 1);
  EXPECT_TRUE(download->findChild<QWidget*>("SpeedButton5")->isHidden());
  // The mark is false when the release itself opened the window. Closing then ends the program,
  // whereas a window opened from the launcher just closes.
  EXPECT_FALSE(App().Shell().download_from_main_form);
  EXPECT_TRUE(App().Terminating());
}

TEST_F(PervaneAppTest, TwoModulesGiveTheFullLauncher) {
  // The file names two modules but not kSeveralModules; start-up finds both and sets that flag
  // itself.
  WriteRelease({5, 6});
  App().Start();
  EXPECT_TRUE(App().Shell().config.Flag(kSeveralModules));
  EXPECT_TRUE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, AModuleDoubleThatClosesLeavesTheMainWindow) {
  WriteRelease({3});
  // The double just ends its dialog and never asks for the program's end, so start-up goes on to
  // the main window. The real editor's close does end the program in a release of its own.
  RecordingWindow* editor = Double("ZYMEditForm");
  App().Start();
  EXPECT_EQ(editor->shown, 1);
  EXPECT_TRUE(App().Main().isVisible());
}

// The printer download launcher alone: no Back, buttons 1 to 4 one place left, and closing it asks
// first and then ends the program.
TEST_F(PervaneAppTest, SingleModuleLauncherAsksAndEnds) {
  WriteRelease({5});
  // Set at the end of the callback. An ASSERT inside a lambda returns from the lambda alone, so
  // this flag shows that the checks ran to their end.
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("PrinterDLoadForm");
    ASSERT_TRUE(window->isVisible());
    const auto x = [&](int n) { return window->findChild<QWidget*>(QString("SpeedButton%1").arg(n))->x(); };
    EXPECT_TRUE(window->findChild<QWidget*>("SpeedButton5")->isHidden());
    // Back sat left of 4, 3, 2, 1: button 4 now has Back's place, each other its neighbour's.
    EXPECT_EQ(x(4), x(5));
    EXPECT_GT(x(3) - x(4), 0);
    // The buttons keep an even spacing after the move. For example, with Back at 10 and a step of
    // 60, buttons 4, 3, 2 and 1 would stand at 10, 70, 130 and 190.
    EXPECT_EQ(x(2) - x(3), x(3) - x(4));
    EXPECT_EQ(x(1) - x(2), x(3) - x(4));
    // The answer is queued before the close because the question is asked inside it. Cancel must
    // leave the window standing; the second close, answered with OK, ends the loop that Start()
    // waits in.
    prompt_.QueueButton(QMessageBox::Cancel);
    window->close();
    EXPECT_TRUE(window->isVisible());
    prompt_.QueueButton(QMessageBox::Ok);
    window->close();
    checked = true;
  });
  App().Start();
  EXPECT_TRUE(checked);
  ASSERT_EQ(prompt_.Messages().size(), 2u);
  EXPECT_EQ(prompt_.Messages()[0].text, "If you are ready to Exit-Press OK");
  EXPECT_EQ(prompt_.Messages()[0].caption, "Exit Application?");
  EXPECT_TRUE(App().Terminating());
  EXPECT_FALSE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, ConfigurePrintersAloneHidesBackAndEnds) {
  WriteRelease({6});
  // A single close answered with OK has to produce one question and no second one when the program
  // ends behind it.
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("PrnConfigMainForm");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>("SpeedButton1")->isHidden());
    prompt_.QueueButton(QMessageBox::Ok);
    window->close();
  });
  App().Start();
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "If you are ready to Exit-Press OK");
  EXPECT_TRUE(App().Terminating());
  EXPECT_FALSE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, ClassEditorAloneFindsNoPrinterAndAsksBeforeEnding) {
  WriteRelease({7});
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("AddPrinterForm");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>("SpeedButton1")->isHidden());
    window->findChild<QToolButton*>("SpeedButton6")->click();
    EXPECT_EQ(window->findChild<QComboBox*>("ComboBox1")->currentText(), "No Printer Found!");
    window->findChild<QToolButton*>("SpeedButton4")->click();
    // Queued after the click above, so that the message about choosing a printer cannot use up the
    // answer meant for the exit question.
    prompt_.QueueButton(QMessageBox::Cancel);
    window->close();
    EXPECT_TRUE(window->isVisible());
    prompt_.QueueButton(QMessageBox::Ok);
    window->close();
  });
  App().Start();
  std::vector<std::string> texts;
  for (const auto& message : prompt_.Messages()) texts.push_back(message.text.toStdString());
  // The order matters here: the refused choice comes first, then one exit question for the
  // cancelled close and one for the accepted close.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Select a Printer and try again!", "If you are ready to Exit-Press OK",
                                      "If you are ready to Exit-Press OK"}));
  EXPECT_TRUE(App().Terminating());
}

// Esc is a stray key in a module window: in either release it closes nothing and asks nothing.
TEST_F(PervaneAppTest, EscClosesNoModuleWindow) {
  for (const bool alone : {false, true}) {
    // Switches between a release with one module and the full tool in the running program, without
    // a start, so each module window is tried under both.
    App().Shell().config.SetFlag(kSeveralModules, !alone);
    std::vector<std::string> module_windows;
    for (const std::string& name : App().Registry().Names()) {
      // The cast picks out the module windows by class, and other windows are passed over. The
      // list of names checked after the loop keeps the test from passing on an empty selection.
      auto* window = dynamic_cast<ModuleWindow*>(App().Window(name));
      if (window == nullptr) continue;
      module_windows.push_back(name);
      window->show();
      // A key goes first to the widget with the focus, which may pass it up to the window, and
      // then to the window itself. A window without a focus widget gets it directly both times.
      QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
      QTest::keyClick(window, Qt::Key_Escape);
      EXPECT_TRUE(window->isVisible()) << name << (alone ? " alone" : " in the full tool");
      // Hidden and not closed, because a close could ask the exit question and spoil the check for
      // an empty message list.
      window->hide();
    }
    EXPECT_EQ(module_windows, (std::vector<std::string>{"AddPrinterForm", "PrinterDLoadForm", "UserFirmwareDLForm",
                                                        "ZYMEditForm", "PrnConfigMainForm"}));
    EXPECT_TRUE(prompt_.Messages().empty());
    EXPECT_FALSE(App().Terminating());
  }
}

TEST_F(PervaneAppTest, FullToolLauncherClosesWithoutAsking) {
  // With flag 0 set the same launcher that asks when it is alone keeps its Back button, closes
  // without a question and leaves the main window standing.
  WriteRelease({0, 5, 6});
  App().Start();
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("PrnConfigMainForm");
    EXPECT_FALSE(window->findChild<QWidget*>("SpeedButton1")->isHidden());
    window->close();
  });
  App().ShowModal("PrnConfigMainForm", &App().Main());
  EXPECT_TRUE(prompt_.Messages().empty());
  EXPECT_FALSE(App().Terminating());
  EXPECT_TRUE(App().Main().isVisible());
}

TEST_F(PervaneAppTest, ClickOnImage9HidesTheMainWindowUntilTheDownloadWindowCloses) {
  WriteRelease({0, 3, 5});
  // Starts as true and is overwritten when the double is shown, so the check fails if the window
  // never opened or opened over a visible main window.
  bool main_visible_meanwhile = true;
  RecordingWindow* download =
      Double("AutoPrinterDLForm", [&] { main_visible_meanwhile = App().Main().isVisible(); });
  App().Start();
  // Cleared by hand so that the true value at the end must come from the click.
  App().Shell().download_from_main_form = false;
  // Returns after the double has closed itself, so the main window can already be checked as
  // visible again.
  QTest::mouseClick(Find<QLabel>("AppSupportForm", "Image9"), Qt::LeftButton);
  EXPECT_EQ(download->shown, 1);
  EXPECT_FALSE(main_visible_meanwhile);
  EXPECT_TRUE(App().Main().isVisible());
  EXPECT_TRUE(App().Shell().download_from_main_form);
}

TEST_F(PervaneAppTest, DraggingImage1MovesItOnly) {
  WriteRelease({0, 3, 5});
  RecordingWindow* editor = Double("ZYMEditForm");
  App().Start();
  auto* icon = Find<QLabel>("AppSupportForm", "Image1");
  const QPoint start = icon->pos();
  // The grip point in main window coordinates, moved by (300, 200). An icon with its corner at
  // (20, 60) is gripped at (25, 65) and dropped at (325, 265), and its corner then lands on the
  // drop point itself, without the grip offset taken off.
  const QPoint drop = App().Main().mapFromGlobal(icon->mapToGlobal(QPoint(5, 5))) + QPoint(300, 200);
  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(5, 5));
  // Mouse positions are relative to the widget that receives them, so the drop point is mapped
  // back into the icon.
  QTest::mouseRelease(icon, Qt::LeftButton, {}, icon->mapFrom(&App().Main(), drop));
  // Press and release over a distance is a move and not a click, so the module behind the icon
  // must not open.
  EXPECT_EQ(editor->shown, 0);
  EXPECT_EQ(icon->pos(), drop);
  EXPECT_NE(icon->pos(), start);

  // A drop on the tool bar is refused.
  const QPoint before = icon->pos();
  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(icon, Qt::LeftButton, {}, icon->mapFrom(&App().Main(), QPoint(200, 10)));
  EXPECT_EQ(icon->pos(), before);
}

TEST_F(PervaneAppTest, HoverEnlargesOneIconAndRestoresTheOthers) {
  WriteRelease({});
  App().Start();
  auto* image1 = Find<QLabel>("AppSupportForm", "Image1");
  auto* qzl81 = Find<QLabel>("AppSupportForm", "QZL81Image");
  // Sends the enter event itself, as no real pointer moves offscreen. No leave event is sent
  // either, so an icon goes back to its normal size because another one was entered.
  const auto enter = [](QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &event);
  };
  enter(image1);
  EXPECT_EQ(image1->size(), QSize(80, 80));
  enter(qzl81);
  // The enlargement differs by icon: the model icon grows from 150 by 130 to 170 by 150, Image1
  // from 70 by 70 to 80 by 80.
  EXPECT_EQ(qzl81->size(), QSize(170, 150));
  EXPECT_EQ(image1->size(), QSize(70, 70));
  enter(image1);
  EXPECT_EQ(qzl81->size(), QSize(150, 130));
}

void WriteBitmap(const fs::path& path) {
  // One solid colour, so the picture can still be recognised after a label has scaled it.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

bool ShowsTheBlueFile(const QLabel* label) {
  const QImage shown = label->pixmap().toImage();
  // Samples the centre pixel, which does not depend on the label's size. A label without a picture
  // counts as not showing the file.
  return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::blue);
}

// Without the logo no file picture loads; the model icons keep their drawn pictures, never blank.
TEST_F(PervaneAppTest, WithoutTheLogoNoPictureLoads) {
  WriteRelease({});
  // The model's picture file is there but the logo is not: the logo's presence decides whether the
  // other files are read.
  WriteBitmap(folder_.path() / "QZL81.bmp");
  App().Start();
  for (const char* icon : {"QZL81Image", "OrvikImage", "Image1", "Image9"}) {
    const QLabel* label = Find<QLabel>("AppSupportForm", icon);
    EXPECT_FALSE(label->pixmap().isNull()) << icon;
    EXPECT_FALSE(ShowsTheBlueFile(label)) << icon;
  }
  EXPECT_FALSE(ShowsTheBlueFile(Find<QLabel>("AutoPrinterDLForm", "QZL81Image")));
  EXPECT_TRUE(Find<QLabel>("AutoPrinterDLForm", "LogoImage")->pixmap().isNull());
}

TEST_F(PervaneAppTest, WithTheLogoTheModelPicturesLoadAndTheBackgroundStaysWhite) {
  WriteRelease({});
  WriteBitmap(folder_.path() / "Harkon3DLogo.bmp");
  WriteBitmap(folder_.path() / "QZL81.bmp");
  // The file exists but cannot be decoded, so start-up has to get past a failed load as well as a
  // missing file.
  std::ofstream(folder_.path() / "QJX 2.wmf") << "not a picture the toolkit reads";
  App().Start();
  EXPECT_TRUE(ShowsTheBlueFile(Find<QLabel>("AppSupportForm", "QZL81Image")));
  EXPECT_TRUE(Find<QLabel>("AppSupportForm", "Image10")->pixmap().isNull());
  // isVisibleTo asks about the label's own state below the main window, whether or not that window
  // is on the screen.
  EXPECT_FALSE(Find<QLabel>("AppSupportForm", "Image10")->isVisibleTo(&App().Main()));
  // The download window's logo and model pictures come from the same files.
  EXPECT_TRUE(ShowsTheBlueFile(Find<QLabel>("AutoPrinterDLForm", "LogoImage")));
  EXPECT_TRUE(ShowsTheBlueFile(Find<QLabel>("AutoPrinterDLForm", "QZL81Image")));
  // No Orvik.bmp was written, so this icon must not pick up another model's file.
  EXPECT_FALSE(ShowsTheBlueFile(Find<QLabel>("AutoPrinterDLForm", "OrvikImage")));
  auto* read_me_picture = Find<QLabel>("ReadMeForm", "Image3");
  EXPECT_FALSE(read_me_picture->pixmap().isNull());
  EXPECT_EQ(read_me_picture->size(), QSize(150, 130));
}

// Orvik.bmp goes into the main window's Orvik icon and the download window's, and into no other.
TEST_F(PervaneAppTest, WithTheLogoTheOrvikPictureLoadsIntoBothOrvikIcons) {
  WriteRelease({});
  WriteBitmap(folder_.path() / "Harkon3DLogo.bmp");
  // The one model file in the folder; the QZL81 icons, whose file is missing, show that it is not
  // spread to others.
  WriteBitmap(folder_.path() / "Orvik.bmp");
  App().Start();
  for (const char* window : {"AppSupportForm", "AutoPrinterDLForm"}) {
    EXPECT_TRUE(ShowsTheBlueFile(Find<QLabel>(window, "OrvikImage"))) << window;
    EXPECT_FALSE(ShowsTheBlueFile(Find<QLabel>(window, "QZL81Image"))) << window;
  }
}

TEST_F(PervaneAppTest, NoticeClosesOnlyWhenItsTimerClosesIt) {
  WriteRelease({});
  App().Start();
  // The notice opens without blocking, so the ticks of its timer are given by hand. The first tick
  // leaves it standing and the second closes it with state 2; a close by the operator is refused
  // before and after the first.
  App().ShowDistributionNotice();
  QWidget* notice = App().Window("DistAgreementForm");
  ASSERT_TRUE(notice->isVisible());
  notice->close();
  EXPECT_TRUE(notice->isVisible());
  App().Main().DistributionTick();
  notice->close();
  EXPECT_TRUE(notice->isVisible());
  App().Main().DistributionTick();
  EXPECT_FALSE(notice->isVisible());
  EXPECT_EQ(App().Main().Notice().State(), 2);
}

TEST_F(PervaneAppTest, WorkerLinesReachTheViewerAndErrorsBlinkUntilItOpens) {
  WriteRelease({});
  App().Start();
  std::thread worker([&] {
    App().Shell().events.Post("from the service thread");
    // An error line does two things: it is listed with two asterisks in front where a plain line
    // has two spaces, and it starts the alarm.
    App().Shell().events.Post("Download Aborted, check Event Viewer!", kError, kRed);
  });
  worker.join();
  auto* memo = Find<QTextEdit>("EventViewerForm", "RichEdit1");
  // Lines posted by a worker reach the window through the GUI thread's event loop, so the wait has
  // to keep turning that loop.
  ASSERT_TRUE(platform::testing::WaitUntil([&] {
    QApplication::processEvents();
    return memo->toPlainText().contains("Download Aborted");
  }));
  EXPECT_TRUE(memo->toPlainText().contains("  from the service thread  12/04/2008"));
  EXPECT_TRUE(memo->toPlainText().contains("**Download Aborted, check Event Viewer!  12/04/2008"));
  // Two entries are the worker's; the other four were logged before them by the program itself. A
  // further line at start-up changes this number.
  EXPECT_EQ(Find<QLabel>("EventViewerForm", "Label1")->text(), "Contains 6 Entries!");
  EXPECT_TRUE(App().Main().AlarmBlinking());
  QWidget* viewer = App().Window("EventViewerForm");
  App().ShowBeside("EventViewerForm");
  // The alarm ends when the viewer becomes the active window; activating it explicitly keeps the
  // test independent of who has the focus offscreen.
  QApplication::setActiveWindow(viewer);
  ASSERT_TRUE(platform::testing::WaitUntil([&] {
    QApplication::processEvents();
    return !App().Main().AlarmBlinking();
  }));
  EXPECT_TRUE(App().Shell().viewer_opened);
}

TEST_F(PervaneAppTest, AnErrorLineRaisesTheEditorsEventLampWhichBlinksUntilTheViewerOpens) {
  WriteRelease({});
  App().Start();
  auto* lamp = Find<QToolButton>("ZYMEditForm", "Image51");
  EXPECT_TRUE(lamp->isHidden());
  EXPECT_FALSE(lamp->isEnabled());
  App().Shell().events.Post("ZYM: (1)Cannot Open File Handle to COM9!", kError);
  // The lamp has two states in one widget: enabled means the alarm is on, while hidden or shown is
  // just the phase of the blinking. So the first wait looks at enabled.
  ASSERT_TRUE(platform::testing::WaitUntil([&] {
    QApplication::processEvents();
    return lamp->isEnabled();
  }));
  EXPECT_FALSE(lamp->isHidden());
  ASSERT_TRUE(platform::testing::WaitUntil([&] {  // the blink timer's first tick
    QApplication::processEvents();
    return lamp->isHidden();
  }));
  // Hidden but still enabled is the dark phase of a running alarm; after the viewer opens the lamp
  // is both hidden and disabled.
  EXPECT_TRUE(lamp->isEnabled());
  QWidget* viewer = App().Window("EventViewerForm");
  App().ShowBeside("EventViewerForm");
  QApplication::setActiveWindow(viewer);
  ASSERT_TRUE(platform::testing::WaitUntil([&] {
    QApplication::processEvents();
    return !lamp->isEnabled();
  }));
  EXPECT_TRUE(lamp->isHidden());
}

// The editor-only release: every window exists before the editor opens, so the editor finds its
// link set-up (port list, timers) and its print window.
TEST_F(PervaneAppTest, EditorAloneOpensWithItsSetUpAndPrintWindowsBuilt) {
  // Registered before the program is built, so the editor's link set-up finds a COM3 to list and
  // to open.
  ports_.add("COM3", printer_line_);
  WriteRelease({3});
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QWidget* editor = App().Window("ZYMEditForm");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->findChild<QWidget*>("SpeedButton1")->isHidden());
    auto* setup = dynamic_cast<editor::ZymCommSetupWindow*>(App().Window("ZYMCommSetupForm"));
    ASSERT_NE(setup, nullptr);
    auto* ports = setup->findChild<QComboBox*>("PortList");
    ASSERT_EQ(ports->count(), 1);
    EXPECT_EQ(ports->itemText(0), "COM3");
    EXPECT_TRUE(setup->LampTimer().isActive());
    setup->findChild<QPushButton*>("InitializePort")->click();  // the port the activation took
    setup->findChild<QCheckBox*>("EnablePolling")->setChecked(true);
    // One poll is run by hand instead of waiting for the timer. It sends ^Se|^, which is five
    // characters, the length the wait below looks for.
    setup->PollTick();
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return printer_line_.written().size() == 5; }));
    const auto written = printer_line_.written();
    EXPECT_EQ(std::string(written.begin(), written.end()), "^Se|^");
    bool printed = false;
    // Queued from inside the editor's own callback. The click on the output button blocks in the
    // print window's loop, which fires this timer, and the click returns once that window has
    // closed.
    QTimer::singleShot(0, [&] {
      QWidget* print = App().Window("ZYMPrintForm");
      EXPECT_TRUE(print->isVisible());
      EXPECT_EQ(print->windowTitle(), "Harkon Instruments - ZYM Editor Print Job");
      print->close();
      printed = true;
    });
    editor->findChild<QPushButton*>("OutputStrings")->click();
    EXPECT_TRUE(printed);
    // In this release the editor is the whole program, so its close asks the exit question and OK
    // ends Start().
    prompt_.QueueButton(QMessageBox::Ok);
    editor->close();
    checked = true;
  });
  App().Start();
  EXPECT_TRUE(checked);
  EXPECT_EQ(prompt_.Messages().back().text, "If you are ready to Exit-Press OK");
  EXPECT_TRUE(App().Terminating());
}

TEST_F(PervaneAppTest, TheViewerStaysUsableBesideAModalWindow) {
  WriteRelease({0, 3, 5});
  App().Start();
  QWidget* viewer = App().Window("EventViewerForm");
  bool checked = false;
  QTimer::singleShot(0, [&] {
    App().ShowBeside("EventViewerForm");
    // Qt blocks input to windows outside the modal window's family. Making the viewer a child of
    // the modal window keeps it usable, and it stays a window of its own.
    EXPECT_EQ(viewer->parentWidget(), App().Window("ConfigAppForm"));
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    QTest::mouseClick(viewer->findChild<QWidget*>("Button1"), Qt::LeftButton);
    // The click reached the button, which shows that the viewer's input was not blocked.
    EXPECT_FALSE(App().Shell().events.ViewerOn());
    App().Window("ConfigAppForm")->close();
    checked = true;
  });
  App().ShowModal("ConfigAppForm", &App().Main());
  EXPECT_TRUE(checked);
  App().ShowBeside("EventViewerForm");
  // With no modal window standing the viewer goes back to having no parent, so it no longer
  // depends on the closed one.
  EXPECT_EQ(viewer->parentWidget(), nullptr);
  EXPECT_TRUE(viewer->isVisible());
}

TEST_F(PervaneAppTest, WorkerMessagesNeverStackUpForOneText) {
  WriteRelease({});
  App().Start();
  std::thread worker([&] {
    // The three calls are made before the GUI loop turns, so they fall on one waiting message and
    // the text is shown once.
    for (int i = 0; i < 3; ++i) App().ShowWorkerMessage("Error Writting Serial Port", "Serial Port Error!");
  });
  worker.join();
  QApplication::processEvents();
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].caption, "Serial Port Error!");
  // Once the message has been shown the same text may come again; the total of 2 is one for the
  // burst and one for this call.
  App().ShowWorkerMessage("Error Writting Serial Port", "Serial Port Error!");
  QApplication::processEvents();
  EXPECT_EQ(prompt_.Messages().size(), 2u);
}

TEST_F(PervaneAppTest, DebugLinesFromAWorkerOnlyWithTheSwitchOn) {
  WriteRelease({});
  App().Start();
  auto* label1 = Find<QLabel>("AppDebugForm", "Label1");
  DownloadDebugState ports;
  // The last of the nine ports gets command 5, which appears as the ninth group of three digits,
  // 005.
  ports.command[8] = 5;
  std::thread([&] { App().UpdateDebugDisplay(ports); }).join();
  QApplication::processEvents();
  // With the switch off the update is dropped and the label keeps its initial text.
  EXPECT_EQ(label1->text(), "Label1");
  App().Shell().switches.debug = true;
  std::thread([&] {
    // Two updates arrive before the loop turns; the label must end with the later one and not with
    // the zeros of this one.
    App().UpdateDebugDisplay(DownloadDebugState{});
    App().UpdateDebugDisplay(ports);
  }).join();
  QApplication::processEvents();
  EXPECT_EQ(label1->text(), "ADLCommand  = 000 000 000 000 000 000 000 000 005");
}

TEST_F(PervaneAppTest, ReleaseWindowSetsFlag13AndSavesTheBoxes) {
  WriteRelease({0, 3, 5});
  App().Start();
  const fs::path saved = folder_.path() / "XKVApplication.cfg";
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("ConfigAppForm");
    // The release file did not hold this flag: opening the window turned it on, and its box
    // follows.
    EXPECT_TRUE(App().Shell().config.Flag(kQzl80Download));
    EXPECT_TRUE(window->findChild<QCheckBox*>("QZL80DLoadCkBox")->isChecked());
    EXPECT_TRUE(window->findChild<QCheckBox*>("ZYMEditCkBox")->isChecked());
    window->findChild<QCheckBox*>("ZYMEditCkBox")->click();  // off: one module left
    // Each save takes the next queued path. The first can be written; the second lies in a folder
    // that does not exist, so that save fails and ends in the error message.
    prompt_.QueueFileAnswer({true, QString::fromStdString(saved.string()), 1});
    QTest::mouseClick(window->findChild<QWidget*>("SpeedButton2"), Qt::LeftButton);
    prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "no" / "x.cfg").string()), 1});
    QTest::mouseClick(window->findChild<QWidget*>("SpeedButton2"), Qt::LeftButton);
    window->close();
  });
  App().ShowModal("ConfigAppForm", &App().Main());
  AppConfigRecord record;
  ASSERT_EQ(ReadConfigImage(saved, record), ConfigRead::kLoaded);
  // The record is worked out from the boxes at the save: with the editor unticked one module is
  // left, so the flag for several modules goes off although the loaded file had it.
  EXPECT_FALSE(record.Flag(kSeveralModules));
  EXPECT_FALSE(record.Flag(kZymEditor));
  EXPECT_TRUE(record.Flag(kPrinterDownload));
  EXPECT_TRUE(record.Flag(kQzl80Download));
  ASSERT_FALSE(prompt_.Messages().empty());
  EXPECT_EQ(prompt_.Messages().back().text, "Error Writting To File!");
  EXPECT_EQ(prompt_.Messages().back().caption, "File Information");
}

TEST_F(PervaneAppTest, ReleaseWindowReadsAChosenFile) {
  WriteRelease({0, 3, 5});
  AppConfigRecord chosen;
  // Two modules are chosen without the flag for several modules, and reading the file here takes
  // the record as it stands.
  chosen.SetFlag(kConfigurePrinters, true);
  chosen.SetFlag(kAddPrinterClass, true);
  const fs::path other = folder_.path() / "other.cfg";
  ASSERT_TRUE(WriteConfigImage(other, chosen));
  App().Start();
  QTimer::singleShot(0, [&] {
    QWidget* window = App().Window("ConfigAppForm");
    prompt_.QueueFileAnswer({true, QString::fromStdString(other.string()), 1});
    QTest::mouseClick(window->findChild<QWidget*>("SpeedButton1"), Qt::LeftButton);
    EXPECT_TRUE(window->findChild<QCheckBox*>("ConFigPrnCkBox")->isChecked());
    EXPECT_TRUE(window->findChild<QCheckBox*>("AddPrinterCkBox")->isChecked());
    EXPECT_FALSE(window->findChild<QCheckBox*>("ZYMEditCkBox")->isChecked());
    window->close();
  });
  App().ShowModal("ConfigAppForm", &App().Main());
  // Reading replaced the whole record, the path field with what the file holds.
  EXPECT_EQ(App().Shell().config.Text(ConfigText::kAppConfigPath), "");
  EXPECT_TRUE(App().Shell().config.Loaded());
  // Exactly one request shows that the window asked for the file once, with the filter checked
  // below.
  ASSERT_EQ(prompt_.FileRequests().size(), 1u);
  EXPECT_EQ(prompt_.FileRequests()[0].filters[0].label, "XKVApplication.cfg");
  EXPECT_EQ(prompt_.FileRequests()[0].filters[0].patterns, "*.cfg");
  // The chosen release has flag 0 clear: closing the window ends the program.
  EXPECT_TRUE(App().Terminating());
}

// Exit while the comm thread waits inside its pass: the program ends at once.
TEST_F(PervaneAppTest, ExitEndsWhileAWorkerIsMidPass) {
  WriteRelease({});
  std::atomic<bool> in_pass{false};
  // Replaces the comm thread's work, and so must be set before Start() launches the threads.
  App().Shell().threads.SetCommPass([&](std::stop_token stop) {
    in_pass = true;
    // The manual clock is never moved this far, so the sleep can end through the stop token alone,
    // which is what the exit has to trigger.
    clock_.sleep_for(24h, stop);
  });
  App().Start();
  // Both workers must be asleep on the clock before it moves; an advance made earlier could be
  // missed by a thread that had not yet begun to wait.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(20ms);
  // The pass has begun and two sleepers are counted again, so the comm thread is now inside its 24
  // hour wait and not still on its way there.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return in_pass && clock_.sleepers() == 2; }));
  // Measured in real time, because the manual clock stands still during the exit.
  const auto begin = std::chrono::steady_clock::now();
  QTest::mouseClick(Find<QWidget>("AppSupportForm", "SpeedButton4"), Qt::LeftButton);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kThreadStopBound);
  EXPECT_TRUE(App().Shell().threads.Ended());
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(App().Shell().events.LogFileOpen());
}

TEST_F(PervaneAppTest, MainWindowCloseAsksFirst) {
  WriteRelease({});
  App().Start();
  // Cancel keeps the window and the exit count at 0; OK on the next close raises it to 1.
  prompt_.QueueButton(QMessageBox::Cancel);
  App().Main().close();
  EXPECT_TRUE(App().Main().isVisible());
  EXPECT_EQ(ended_, 0);
  prompt_.QueueButton(QMessageBox::Ok);
  App().Main().close();
  EXPECT_EQ(ended_, 1);
}

// The start folder that the build lays out starts the program and ends it again.
TEST(StartFolder, StartsAndExitsOffscreen) {
  platform::testing::TempFolder folder;
  // The program is copied out and run in a temporary folder, so its log files do not land in the
  // built start folder.
  for (const char* file : {"PervaneDownloadUtility", "QVDMasterApp.cfg", "PervaneAccess.ini"}) {
    fs::copy_file(fs::path(PERVANE_START_FOLDER) / file, folder.path() / file);
  }
  // An empty device folder gives the program no COM ports, whatever the machine has.
  platform::testing::TempFolder devices;
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("DOSDEVICES", QString::fromStdString(devices.path().string()));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(folder.path().string()));
  // The program is told to end by itself; the wait below is the bound for one that does not.
  program.start(QString::fromStdString((folder.path() / "PervaneDownloadUtility").string()),
                {"--exit-after", "200"});
  ASSERT_TRUE(program.waitForFinished(30000));
  // The status tells a crash from a normal end, and the code then tells a clean end from a
  // reported failure.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  bool logged = false;
  for (const auto& entry : fs::directory_iterator(folder.path() / "LogFiles")) {
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    logged = text.find("Application Started!") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zav::printer

namespace zav::printer {
namespace {

// The download window's expert entry takes the codes the shell read from its settings file, and
// under the minimal interface Esc leaves "Setup Download Operation!" hidden.
class DownloadWindowExpertTest : public ::testing::Test {
 protected:
  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  platform::testing::ScriptedLine printer_line_{clock_};  // a printer for the tests that plug one in
  ui::ScriptedPrompt prompt_;

  // The program with the automatic download's minimal interface, its configuration applied.
  std::unique_ptr<PervaneApp> MinimalInterfaceApp() {
    AppConfigRecord record;
    record.SetFlag(kMinimizeGui, true);
    record.SetFlag(kSeveralModules, true);
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", record));
    auto app = std::make_unique<PervaneApp>(AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [] {}});
    app->Shell().SetupApplicationConfig(*app, app->Hooks());
    return app;
  }
};

TEST_F(DownloadWindowExpertTest, CodesFromTheSettingAndNoButtonWithoutOne) {
  // Written before the program is built, because the shell takes the codes from this file.
  std::ofstream(folder_.path() / "PervaneAccess.ini") << "[ExpertMode]\nCode1=Sesame\n";
  const std::unique_ptr<PervaneApp> program = MinimalInterfaceApp();
  PervaneApp& app = *program;
  auto* window = app.Window("AutoPrinterDLForm");
  auto* form = dynamic_cast<download::AutoPrinterDLForm*>(window);
  ASSERT_NE(form, nullptr);
  // Marking the set-up as shown keeps the activation from opening it, which would block in a modal
  // loop here.
  app.Shell().min_setup_shown = true;  // the set-up is not what this is about
  form->Activate();
  auto* setup = window->findChild<QToolButton*>("SpeedButton40");
  EXPECT_TRUE(setup->isHidden());
  auto* panel = window->findChild<QWidget*>("Panel1");
  auto* memo = window->findChild<QPlainTextEdit*>("Memo1");
  // A right press on the panel begins the code entry in Memo1. Esc gives it up, so a new press is
  // needed before the next try.
  QTest::mousePress(panel, Qt::RightButton);
  QTest::keyClick(memo, Qt::Key_Escape);
  EXPECT_TRUE(setup->isHidden());
  QTest::mousePress(panel, Qt::RightButton);
  QTest::keyClicks(memo, "TULQ");  // a built-in code of other releases is no code here
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_TRUE(setup->isHidden());
  // Removes what the refused try may have left, so that the code typed next stands alone.
  memo->clear();
  QTest::keyClicks(memo, "Sesame");
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_FALSE(setup->isHidden());
  EXPECT_TRUE(app.Shell().access_codes.expert_mode);
  app.Shell().threads.Stop(kThreadStopBound);
}

// With the minimal interface the download window's first activation opens "Download Configuration!";
// Apply writes the preferences file, which the window's next activation reads back.
using MinimalSetUpTest = DownloadWindowExpertTest;

TEST_F(MinimalSetUpTest, ApplyWritesThePreferencesTheDownloadWindowLoads) {
  const auto firmware = download::testing::WriteContainer(
      {download::testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST"), std::vector<std::uint8_t>(1001, 7), {},
       download::ReadScrambleWord(folder_.path())});
  std::ofstream(folder_.path() / "FW.VFX", std::ios::binary)
      .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
  // Declared before the program, so it is destroyed after it and the program never holds a line
  // that is gone.
  platform::testing::ScriptedLine com3{clock_};
  ports_.add("COM3", com3);
  const std::unique_ptr<PervaneApp> program = MinimalInterfaceApp();
  PervaneApp& app = *program;
  app.Shell().port_names.Set(3, "COM3", "COM3");
  // Queued beforehand because the test's one click in the set-up is Apply, and the firmware file
  // is asked for through the prompt while the activation is still blocked.
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "FW.VFX").string()), 1});
  auto* form = dynamic_cast<download::AutoPrinterDLForm*>(app.Window("AutoPrinterDLForm"));
  ASSERT_NE(form, nullptr);
  QWidget* setup = app.Window("MinDLoadForm");
  QTimer::singleShot(0, setup, [setup] { setup->findChild<QPushButton*>("ApplyButton")->click(); });
  form->Activate();  // returns once the set-up closed
  EXPECT_TRUE(app.Shell().min_setup_shown);
  EXPECT_FALSE(setup->isVisible());
  std::ifstream in(folder_.path() / "AutoDLPref.dat", std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The file has one fixed size; checking it first keeps a short or empty file from being decoded.
  ASSERT_EQ(image.size(), 37308u);
  const download::AutoDLPrefRecord written = download::DecodePrefs(image);
  EXPECT_EQ(written.adl_port_list[0], 3);
  EXPECT_EQ(written.rs232_firmware_name, "FW.VFX");
  for (int slot = 0; slot < 9; ++slot) EXPECT_EQ(written.port_done[static_cast<std::size_t>(slot)], 0);

  // Overwrites the preferences in memory with the defaults, so the port 3 found after the
  // activation must come from the file.
  app.Download().Session().prefs() = download::DefaultPrefs(folder_.path());
  form->Activate();  // no second set-up; the file is read back
  EXPECT_EQ(app.Download().Session().prefs().adl_port_list[0], 3);
  EXPECT_TRUE(form->PageControl()->isEnabled());
  app.Shell().threads.Stop(kThreadStopBound);
}

}  // namespace
}  // namespace zav::printer
