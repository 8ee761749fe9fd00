// The adjustment window offscreen against the stand-in validator on a pseudo-terminal, the
// operator answering through the prompt and the dialogs.
#include "validator/adjust/ui/adj_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "devices/validator/standin_validator.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "validator/adjust/tests/run_support.h"
#include "validator/common/ui/testing/layout_check.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::adjust {
namespace {

using namespace std::chrono_literals;

// Factor between the fixture's scaled clock and real time: a wait of 2 s on clock_ takes 100 ms.
// The limits given to Pump and the QElapsedTimer measurements run on real time and are not scaled.
constexpr double kTimeScale = 0.05;

// Answers every box with OK (or what is queued for its text) and records what it showed.
class OperatorPrompt final : public ui::Prompt {
 public:
  struct Shown {
    QString text, caption;
    QMessageBox::Icon icon;
  };
  // Kept in the order the boxes came up, so back() is the latest one. Tests that look at several
  // forms in turn clear it between them.
  std::vector<Shown> shown;
  // Keyed by the exact text of the box. Each list is a queue: the front answer serves the next box
  // with that text.
  std::map<QString, std::vector<QMessageBox::StandardButton>> answers;

  // Records NoIcon, so a plain message has no icon of its own to compare in a test.
  void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
    shown.push_back({text, caption, QMessageBox::NoIcon});
  }
  QMessageBox::StandardButton Ask(QWidget* parent, const QString& text, const QString& caption,
                                  QMessageBox::StandardButtons buttons) override {
    return AskWithIcon(parent, QMessageBox::Question, text, caption, buttons);
  }
  // Records the box first, then picks the answer, and returns at once without opening a window.
  // The offered buttons are not consulted: a text with nothing queued gets OK.
  QMessageBox::StandardButton AskWithIcon(QWidget*, QMessageBox::Icon icon, const QString& text,
                                          const QString& caption, QMessageBox::StandardButtons) override {
    shown.push_back({text, caption, icon});
    if (auto found = answers.find(text); found != answers.end() && !found->second.empty()) {
      // Copied before the erase below, which would leave a reference to the front element
      // dangling. When the list runs empty, later boxes with this text fall back to OK.
      const auto answer = found->second.front();
      found->second.erase(found->second.begin());
      return answer;
    }
    return QMessageBox::Ok;
  }
  ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest&) override { return {}; }
  ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest&) override { return {}; }
  // Compares the whole text, not a part of it, so a changed space or full stop counts as not
  // shown.
  bool Showed(const QString& text) const {
    return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
  }
};

// Takes the place of the modal dialogs: each call records itself and returns at once, so a run
// goes on without a nested event loop waiting for a person.
class ScriptedDialogs final : public AdjustDialogs {
 public:
  int family = 40;
  int model_dialogs = 0;
  std::vector<QString> end_windows;
  int manufacture_dialogs = 0;
  // Plays the operator's changes to the counter. Left empty, the dialog counts as opened and
  // closed with nothing edited.
  std::function<void(ManufactureCounter&)> edit;
  // What the window showed while the end window was up.
  bool pages_visible_at_end = true;
  // Runs inside ShowEndWindow, before control goes back to the caller, so it sees the main window
  // as it stands while the end window is up.
  std::function<void()> at_end;

  int SelectModel(QWidget*) override {
    ++model_dialogs;
    return family;
  }
  void EditManufactureNo(QWidget*, ManufactureCounter& counter) override {
    ++manufacture_dialogs;
    if (edit) edit(counter);
  }
  void ShowEndWindow(QWidget*, const QString& text) override {
    end_windows.push_back(text);
    if (at_end) at_end();
  }
};

// Runs the event loop on the test's thread until the condition holds, and returns false once the
// real-time limit has passed. The condition is tested before any event is handled, so one that is
// already true returns at once. It is called again on every turn, so a condition that also acts,
// as in RunToEnd, needs its own guard against acting twice.
template <typename Condition>
bool Pump(Condition condition, std::chrono::milliseconds limit = 20s) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // Looked at only between batches of events, so one slow handler can carry the wait past the
    // limit.
    if (timer.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Counts paint events on their way to the widget it is installed on. It returns false so that the
// widget still receives the event and paints itself.
struct PaintCounter final : QObject {
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class AdjFormTest : public ::testing::Test {
 protected:
  std::unique_ptr<TAdjForm> MakeForm(const SeriesProfile& series, platform::SerialOpener opener,
                                     LinkTimeouts timeouts = {}) {
    AdjFormSetup setup;
    setup.timeouts = timeouts;
    setup.series = &series;
    setup.clock = &clock_;
    setup.opener = std::move(opener);
    setup.root = root_.path();
    // A fixed day keeps results that depend on the date repeatable, such as the 2501 at the front
    // of the manufacture number 250100001457.
    setup.today = [] { return CivilDate{2025, 1, 17}; };
    auto form = std::make_unique<TAdjForm>(std::move(setup), prompt_, dialogs_);
    // Shown before it is handed out, because isVisible() on a child is false as long as its window
    // is hidden.
    form->show();
    return form;
  }
  // The stand-in on COM1, the paper following the commands.
  void StartValidator(int service_mode, standin::SensorFault fault = standin::SensorFault::kNone,
                      const std::function<void(standin::AdjustModel&)>& adjust = {}) {
    standin::ValidatorModel model;
    model.adjust = standin::AdjustModel::ForMode(service_mode);
    model.adjust->fault = fault;
    // Called after the mode's defaults and the fault are set, so a test's own changes to the model
    // win over both.
    if (adjust) adjust(*model.adjust);
    validator_ = std::make_unique<standin::StandinValidator>(clock_, model);
    validator_->Start(dosdevices_.path(), "COM1");
  }
  void WriteIni(const SeriesProfile& series, const std::string& text) {
    testing::WriteText(root_.path() / series.ini_path, text);
    // The log's folder is made here because opening a file for writing does not create the folders
    // above it.
    std::filesystem::create_directories((root_.path() / series.log_path).parent_path());
  }
  // START, ENTER when the MAG reading captures keys, until START is enabled again.
  void RunToEnd(TAdjForm& form) {
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on with its
    // next line.
    auto* start = form.findChild<QPushButton*>("StrBitBtn");
    ASSERT_TRUE(Pump([&] { return start->isEnabled(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    // Waits for START to go grey first. Without this the wait below could find the button still
    // enabled from before the click and take the run as finished.
    ASSERT_TRUE(Pump([&] { return !start->isEnabled(); }));
    // The condition below is polled many times while keys are captured; this flag lets ENTER go
    // out once only.
    bool entered = false;
    ASSERT_TRUE(Pump(
        [&] {
          if (form.KeyCapture() && !entered) {
            // The page, its bar and track and the status line above it all have room.
            mag_page_seen_ = form.findChild<QTabWidget*>("PageMode")->isVisible() &&
                             form.findChild<QTabWidget*>("PageMode")->currentIndex() == 4;
            for (const char* name : {"MagBar", "MagTrackBar", "StsEdit", "StrBitBtn"}) {
              // An empty visible region means that the control is hidden or clipped away entirely,
              // even where isVisible() is true. One such control makes the whole result false.
              mag_page_seen_ = mag_page_seen_ && !form.findChild<QWidget*>(name)->visibleRegion().isEmpty();
            }
            // Read before ENTER is sent, while the reading is still going on. The label and the
            // grid cell are joined with a space, which gives for example "MAG Data: 20".
            mag_data_seen_ = form.findChild<QLabel*>("MagDataLabel")->text() + " " +
                             form.findChild<QTableWidget*>("MagGrid")->item(1, 1)->text();
            // The key goes to the focused control, as it would from a keyboard, or to the window
            // itself when nothing has the focus.
            QTest::keyClick(form.focusWidget() ? form.focusWidget() : &form, Qt::Key_Return);
            entered = true;
          }
          return start->isEnabled();
        },
        60s));
  }
  QString Status(TAdjForm& form) { return form.findChild<QLineEdit*>("StsEdit")->text(); }
  // START pressed, the run waiting on a validator that never answers, with time-outs of 10 minutes
  // (30 s on the scaled clock).
  std::unique_ptr<TAdjForm> FormWaitingOnASilentValidator() {
    silent_ports_.add("COM1", silent_line_);
    LinkTimeouts endless;
    // In milliseconds: 600000 on the scaled clock is 30 s of real time, longer than the 20 s Pump
    // waits by default, so the read does not run out while a test is looking.
    endless.timeouts = {600000, 0, 600000, 0, 600000};
    auto form = MakeForm(SeriesProfile::X4(), silent_ports_.opener(), endless);
    form->OpenServicePort();
    QTest::mouseClick(form->findChild<QPushButton*>("StrBitBtn"), Qt::LeftButton);
    // Bytes on the line show that the run has sent its first request and now has an answer to wait
    // for. EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(Pump([&] { return !silent_line_.written().empty(); }));
    return form;
  }

  platform::testing::TempEnvFolder dosdevices_{"DOSDEVICES"};
  platform::testing::TempEnvFolder windir_{"WINDIR"};
  platform::testing::TempFolder root_;
  platform::ScaledClock clock_{kTimeScale};
  platform::testing::ScriptedLine silent_line_{clock_};  // says nothing
  platform::testing::ScriptedPorts silent_ports_;
  OperatorPrompt prompt_;
  ScriptedDialogs dialogs_;
  // Declared after the clock and the folders, so it is destroyed before them; it is built with the
  // clock and started in the DOSDEVICES folder.
  std::unique_ptr<standin::StandinValidator> validator_;
  bool mag_page_seen_ = false;
  QString mag_data_seen_;  // the MAG label and the grid's value when the reading began
};

// Looks the controls up by object name in a window whose port has not been opened, so it pins the
// state before any run: number field and pages hidden, number all zeros, port menu entry disabled.
TEST_F(AdjFormTest, EveryNamedControlAndTheCaptionsOfBothBuilds) {
  for (const SeriesProfile* series : {&SeriesProfile::X4(), &SeriesProfile::Zav3x()}) {
    auto form = MakeForm(*series, platform::serial_port_opener(clock_));
    EXPECT_EQ(form->windowTitle().toStdString(), series->window_caption);
    for (const char* name :
         {"StsEdit",  "StrBitBtn", "StopBitBtn",  "Req",        "ManufacNo",  "ChBoxSerialNo1",
          "PageMode", "MagBar",    "MagTrackBar", "pwmEdit",    "speedEdit",  "ActuGroup",
          "Test1SW",  "Test2SW",   "Test3SW",     "WhiteGrid1", "BlackGrid5", "UVGrid",
          "NonGrid3", "MagGrid",   "EEPGrid4",    "OtherGrid"}) {
      EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    }
    EXPECT_EQ(form->findChild<QPushButton*>("StrBitBtn")->text(), "START");
    EXPECT_TRUE(form->findChild<QPushButton*>("StrBitBtn")->isDefault());
    EXPECT_EQ(form->findChild<QPushButton*>("StopBitBtn")->text(), "STOP");
    EXPECT_FALSE(form->findChild<QWidget*>("Req")->isVisible());
    EXPECT_FALSE(form->findChild<QWidget*>("ManufacNo")->isVisible());
    EXPECT_EQ(form->findChild<QLineEdit*>("ManufacNo")->text(), "000000000000");
    EXPECT_FALSE(form->findChild<QWidget*>("PageMode")->isVisible());
    auto* track = form->findChild<QSlider*>("MagTrackBar");
    EXPECT_EQ(track->maximum(), 510);
    // 510 / 51 gives ten equal intervals along the track.
    EXPECT_EQ(track->tickInterval(), 51);
    EXPECT_EQ(form->findChild<QLabel*>("Panel0")->text(), " Mode: Normal");
    EXPECT_EQ(form->findChild<QLabel*>("Panel2")->width(), 400);
    // The last panel takes what is left of the window, never more.
    EXPECT_LE(form->findChild<QLabel*>("Panel3")->geometry().right(), form->statusBar()->width());
    EXPECT_FALSE(form->findChild<QProgressBar*>("MagBar")->isTextVisible());
    QStringList visible_menus;
    for (QAction* action : form->menuBar()->actions()) {
      // Hidden menus stay in the menu bar's action list, so only the visible ones are compared, in
      // their order.
      if (action->isVisible()) visible_menus << action->text();
    }
    EXPECT_EQ(visible_menus, (QStringList{"File", "COM", "Help"}));
    EXPECT_FALSE(form->findChild<QAction*>("RS232C1")->isEnabled());
    // The build with a DOWN bar has two columns more in this grid, 5 against 3.
    EXPECT_EQ(form->findChild<QTableWidget*>("BlackGrid5")->columnCount(), series->has_down_bar ? 5 : 3);
  }
}

// Follows the radio group through three states: MODE=02 in the settings gives "PB unit Test", the
// UP board menu entry gives "Wide Sol Test", and normal mode gives "Motor Speed". The group
// displays the mode and does not choose it.
TEST_F(AdjFormTest, ActuatorCheckShowsTheCheckerModesTest) {
  WriteIni(SeriesProfile::X4(), "MODE=02\n");  // the DOWN-board check
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  const auto radios = form->findChild<QWidget*>("ActuGroup")->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 3);
  // Gives an empty string when no button is checked, which matches none of the expected captions.
  const auto checked = [&radios] {
    for (QRadioButton* radio : radios) {
      if (radio->isChecked()) return radio->text();
    }
    return QString();
  };
  EXPECT_EQ(checked(), "PB unit Test");
  radios[0]->click();  // a click is overridden at once
  EXPECT_EQ(checked(), "PB unit Test");
  QAction* up_board = nullptr;
  for (QAction* action : form->findChildren<QAction*>()) {
    if (action->text() == "Checker UP Board") up_board = action;
  }
  ASSERT_NE(up_board, nullptr);
  up_board->trigger();
  // Pumped rather than checked at once, since the new state may arrive only after further events
  // are handled.
  EXPECT_TRUE(Pump([&] { return checked() == "Wide Sol Test"; }));
  form->SelectRunMode(RunMode::kNormal);  // any mode selection ends the board check
  EXPECT_TRUE(Pump([&] { return checked() == "Motor Speed"; }));
}

TEST_F(AdjFormTest, PortFailureBoxTextsOfBothBuilds) {
  // INDEX1 names a port that is linked to nothing.
  testing::WriteText(windir_.path() / "ZAV_COMPORTFILE_REV3.INI", "[COMPORT]\r\nINDEX1=COM250\r\n");
  for (const SeriesProfile* series : {&SeriesProfile::X4(), &SeriesProfile::Zav3x()}) {
    prompt_.shown.clear();
    auto form = MakeForm(*series, platform::serial_port_opener(clock_));  // nothing on COM1
    bool done = false;
    bool opened = true;
    // The result comes through the callback, so the test pumps until it has run. The flag starts
    // as true, so only a reported failure can turn it to false.
    form->OpenServicePort([&](bool ok) {
      opened = ok;
      done = true;
    });
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_FALSE(opened);
    // Has to be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(prompt_.shown.empty());
    EXPECT_EQ(prompt_.shown.back().caption, "RS232C PORT");
    EXPECT_EQ(prompt_.shown.back().icon, QMessageBox::Warning);
    const QString text = prompt_.shown.back().text;
    // Only the start of the text is compared, as the error code after it depends on the system.
    // The X4 text holds a character outside ASCII, hence fromUtf8.
    EXPECT_TRUE(text.startsWith(series->x4 ? QString::fromUtf8("CAN NOT COM PORT\xEF\xBC\x81\n\r Error Code:")
                                           : QString("Failed Opening COM Port!\n\r Error Code:")))
        << text.toStdString();
  }
}

// Takes one X4 run from START to the end window, with ENTER pressed once at the MAG reading, and
// checks what was shown on the way as well as the final state.
TEST_F(AdjFormTest, WholeX4RunShowsTheMagPageAndTheEndWindowOnce) {
  StartValidator(6, standin::SensorFault::kNone, [](standin::AdjustModel& model) {
    model.manufacture_no = "250199000042";
    // Far from the live level of 20 or 21, so a label that showed a stored mean would be noticed.
    model.stored_mag_means = {77, 78, 79, 80, 81, 82, 83, 84};  // adjusted before
  });
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  auto* pages = form->findChild<QTabWidget*>("PageMode");
  dialogs_.at_end = [&] { dialogs_.pages_visible_at_end = pages->isVisible(); };
  // Each status text with the colour it is shown in.
  auto* status = form->findChild<QLineEdit*>("StsEdit");
  std::vector<std::pair<QString, QColor>> shown;
  QObject::connect(status, &QLineEdit::textChanged, [&](const QString& text) {
    // The colour is taken at the moment the text changes, so the window has to set the palette
    // before the text; the other way round would record the colour of the previous status.
    shown.emplace_back(text, status->palette().color(QPalette::Text));
  });
  // START is the default button, which ENTER normally presses. The count must stay at 1, the click
  // made by RunToEnd.
  QSignalSpy starts(form->findChild<QPushButton*>("StrBitBtn"), &QPushButton::clicked);
  form->OpenServicePort();
  RunToEnd(*form);
  EXPECT_EQ(starts.count(), 1) << "ENTER at the MAG peak does not press START";
  EXPECT_TRUE(mag_page_seen_);
  // The live level (20 at gain index 0, 21 on every third sample), not the stored mean.
  EXPECT_TRUE(mag_data_seen_ == "MAG Data: 20" || mag_data_seen_ == "MAG Data: 21")
      << mag_data_seen_.toStdString();
  // The colour of ordinary text in this application's palette, which the success line must use
  // instead of the blue of the steps.
  const QColor window_text = QApplication::palette().color(QPalette::WindowText);
  int steps = 0;
  for (const auto& [text, colour] : shown) {
    if (text.contains("Step ")) {
      ++steps;
      EXPECT_EQ(colour, QColor(Qt::blue)) << text.toStdString();
    }
    if (text == " ADJUSTMENT SUCCESSFUL!!") {
      EXPECT_EQ(colour, window_text);
    }
  }
  EXPECT_EQ(steps, 9);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().first, " ADJUSTMENT SUCCESSFUL!!");
  ASSERT_EQ(dialogs_.end_windows.size(), 1u);
  EXPECT_EQ(dialogs_.end_windows[0], "ZAV-4x Adjustment finished successfully!!");
  EXPECT_FALSE(pages->isVisible());
  EXPECT_EQ(Status(*form), " ADJUSTMENT SUCCESSFUL!!");
  EXPECT_TRUE(prompt_.Showed("Please make sure validation sensor area is absolutely clean."));
  // The validator's own number, shown since the first image read.
  EXPECT_TRUE(form->findChild<QLineEdit*>("ManufacNo")->isVisible());
  EXPECT_EQ(form->findChild<QLineEdit*>("ManufacNo")->text(), "250199000042");
}

// The longest texts of the status line, a red error among them, are read whole beside the
// manufacture number, START and STOP, which stand on the top line from step 7 to the run's end.
TEST_F(AdjFormTest, LongestStatusTextsAreReadWholeBesideTheManufactureNumber) {
  StartValidator(6);
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  form->OpenServicePort();
  RunToEnd(*form);
  ASSERT_TRUE(form->findChild<QLineEdit*>("ManufacNo")->isVisible());
  // A full disk is not made for a test: the texts go into the field as the run's report puts them.
  auto* status = form->findChild<QLineEdit*>("StsEdit");
  for (const char* text :
       {" STATUS: Full Floppy Disk. Please Change Floppy Disk.( - )",
        " STATUS:  Input new data and Push Send Button", " Press Start button to start calibration."}) {
    // The run is over, so nothing competes for the field, while the number beside it is still
    // visible and takes its room.
    status->setText(text);
    EXPECT_TRUE(ui::testing::LaidOutForPeople(form.get())) << text;
  }
}

TEST_F(AdjFormTest, Zav3xRunHasNoDownBarColumns) {
  StartValidator(2);
  WriteIni(SeriesProfile::Zav3x(), "MODE=00\n");
  auto form = MakeForm(SeriesProfile::Zav3x(), platform::serial_port_opener(clock_));
  form->OpenServicePort();
  RunToEnd(*form);
  ASSERT_EQ(dialogs_.end_windows.size(), 1u);
  EXPECT_EQ(dialogs_.end_windows[0], "ZAV Adjustment finished successfully!!");
  EXPECT_EQ(form->findChild<QTableWidget*>("BlackGrid5")->columnCount(), 3);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "ZAV30.DAT"));
}

// A gain fault makes the run stop at an error. START must then stay disabled until the operator
// presses STOP, which brings it back.
TEST_F(AdjFormTest, FailureMarksCellsAndStopBringsStartBack) {
  StartValidator(6, standin::SensorFault::kGainOver);
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  form->OpenServicePort();
  auto* start = form->findChild<QPushButton*>("StrBitBtn");
  ASSERT_TRUE(Pump([&] { return start->isEnabled(); }));
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(Pump([&] { return Status(*form) == " Press STOP Button!!"; }, 60s))
      << Status(*form).toStdString();
  // Cell takes the column first and the table's item takes the row first, so (4, 1) here and (1,
  // 4) below are the same cell, checked in the core's grid and on the screen.
  EXPECT_TRUE(form->Grids().Find("WhiteGrid1")->Cell(4, 1).starts_with("Err :"));
  EXPECT_TRUE(form->findChild<QTableWidget*>("WhiteGrid1")->item(1, 4)->text().startsWith("Err :"));
  EXPECT_EQ(form->findChild<QLineEdit*>("StsEdit")->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_FALSE(start->isEnabled());
  QTest::mouseClick(form->findChild<QPushButton*>("StopBitBtn"), Qt::LeftButton);
  EXPECT_TRUE(Pump([&] { return start->isEnabled(); }));
}

// The field appears with the click itself, while the dialog is waited for through the event loop.
// The edit sets the counter to 1457, which comes out padded with zeros behind year and month as
// 250100001457.
TEST_F(AdjFormTest, ChangeSerialTickedOpensTheDialogUntickedHidesTheField) {
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  dialogs_.edit = [](ManufactureCounter& counter) { counter.counter = 1457; };
  auto* box = form->findChild<QCheckBox*>("ChBoxSerialNo1");
  auto* field = form->findChild<QLineEdit*>("ManufacNo");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(field->isVisible());
  ASSERT_TRUE(Pump([&] { return dialogs_.manufacture_dialogs == 1; }));
  EXPECT_TRUE(Pump([&] { return field->text() == "250100001457"; })) << field->text().toStdString();
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(field->isVisible());
}

TEST_F(AdjFormTest, EscapeInTheMagReadingReachesOnlyTheCore) {
  StartValidator(6);
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  form->OpenServicePort();
  auto* start = form->findChild<QPushButton*>("StrBitBtn");
  // ESC could also reach the buttons. No click on STOP and only the test's own click on START show
  // that the key went to the reading alone.
  QSignalSpy stops(form->findChild<QPushButton*>("StopBitBtn"), &QPushButton::clicked);
  QSignalSpy starts(start, &QPushButton::clicked);
  ASSERT_TRUE(Pump([&] { return start->isEnabled(); }));
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(Pump([&] { return form->KeyCapture(); }, 60s));
  QTest::keyClick(form.get(), Qt::Key_Escape);
  // The end of key capture is the sign that the reading took the ESC.
  ASSERT_TRUE(Pump([&] { return !form->KeyCapture(); }));
  EXPECT_EQ(stops.count(), 0);
  EXPECT_EQ(starts.count(), 1);
  EXPECT_TRUE(dialogs_.end_windows.empty());
}

TEST_F(AdjFormTest, ChangeDataEditsAreClampedShownAndSent) {
  StartValidator(6);
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");
  auto form = MakeForm(SeriesProfile::X4(), platform::serial_port_opener(clock_));
  form->OpenServicePort();
  auto* start = form->findChild<QPushButton*>("StrBitBtn");
  auto* white = form->findChild<QTableWidget*>("WhiteGrid1");
  auto* bar = form->findChild<QTableWidget*>("WhiteGrid5");
  ASSERT_TRUE(Pump([&] { return start->isEnabled(); }));
  EXPECT_FALSE(white->isEnabled());
  form->SelectRunMode(RunMode::kChangeData);
  // Both signs are awaited, since the cells may be edited only after the grid is enabled and the
  // button sends only in this mode.
  ASSERT_TRUE(Pump([&] { return start->text() == "SEND" && white->isEnabled(); }));
  EXPECT_EQ(form->findChild<QTabWidget*>("PageMode")->currentIndex(), 0);
  EXPECT_EQ(form->findChild<QLabel*>("Panel0")->text(), " Mode: Chang data");
  EXPECT_EQ(Status(*form), " STATUS:  Input new data and Push Send Button");

  // One edit in a cell: text is what the operator types, shown is what the cell must hold
  // afterwards.
  struct Edit {
    QTableWidget* grid;
    int row, col;
    QString text, shown;
  };
  // Both values are saved before any edit, because refused input must bring back exactly these.
  const QString reading = white->item(1, 1)->text();
  const QString second_da = white->item(2, 2)->text();
  // In the white grid a D/A of 300 becomes 255 and a gain of 20 becomes 15, while 20 in the same
  // row of the bar grid is within its range and stays. The reading in row 1 cannot be changed, and
  // "abc" is no number, so both cells return to their old contents.
  for (const Edit& e :
       {Edit{white, 2, 1, "300", "255"}, Edit{white, 3, 1, "20", "15"}, Edit{bar, 3, 1, "20", "20"},
        Edit{white, 1, 1, "77", reading}, Edit{white, 2, 2, "abc", second_da}}) {
    SCOPED_TRACE(e.grid->objectName().toStdString() + " " + e.text.toStdString());
    e.grid->item(e.row, e.col)->setText(e.text);
    // No events are pumped in between, so the correction has to happen within setText itself.
    EXPECT_EQ(e.grid->item(e.row, e.col)->text(), e.shown);
  }

  QTest::mouseClick(start, Qt::LeftButton);  // SEND
  std::vector<std::vector<std::uint8_t>> received;
  ASSERT_TRUE(Pump([&] {
    validator_->WithAdjustDialect([&](standin::AdjustDialect& dialect) { received = dialect.Received(); });
    return std::any_of(received.begin(), received.end(),
                       [](const auto& frame) { return frame[2] == cmd::kSetDa; });
  }));
  // Byte 3 is the first value after the command byte. It must carry the corrected 15 and 255, not
  // the typed 20 and 300.
  for (const auto& frame : received) {
    if (frame.size() > 3 && frame[2] == cmd::kSetGains) {
      EXPECT_EQ(frame[3], 15) << "channel 0 gain";
    }
    if (frame.size() > 3 && frame[2] == cmd::kSetDa) {
      EXPECT_EQ(frame[3], 255) << "channel 0 D/A";
    }
  }

  // Leaving the change-data mode locks the cells again and turns SEND back into START.
  form->SelectRunMode(RunMode::kStep);
  EXPECT_TRUE(Pump([&] { return !white->isEnabled() && start->text() == "START"; }));
}

// While the worker waits on a validator that never answers, the window thread stays free: every
// repaint it is asked for arrives within 100 ms.
TEST_F(AdjFormTest, RepaintsWhileAStepWaitsOnASilentValidator) {
  auto form = FormWaitingOnASilentValidator();
  auto* status = form->findChild<QLineEdit*>("StsEdit");
  PaintCounter paints;
  status->installEventFilter(&paints);
  qint64 slowest_us = 0;
  for (int i = 0; i < 20; ++i) {
    // Taken before the request, so that only a paint arriving after it ends the wait.
    const int before = paints.count;
    QElapsedTimer timer;
    timer.start();
    // update() only queues a paint, which a free event loop must deliver. repaint() would paint
    // directly and so measure nothing of the loop.
    status->update();
    ASSERT_TRUE(Pump([&] { return paints.count > before; }, 1s));
    // Keeps the worst of the 20 rounds in whole microseconds; the limit of 100000 below is the 100
    // ms.
    slowest_us = std::max(slowest_us, timer.nsecsElapsed() / 1000);
  }
  RecordProperty("slowest_repaint_us", static_cast<int>(slowest_us));
  std::printf("slowest of 20 repaints while the step waits: %lld us\n", static_cast<long long>(slowest_us));
  EXPECT_LT(slowest_us, 100000);
}

TEST_F(AdjFormTest, ClosingDuringASilentExchangeEndsAtOnce) {
  auto form = FormWaitingOnASilentValidator();  // only closing ends its read
  QElapsedTimer timer;
  timer.start();
  form->close();
  // Destroying the form is part of the measured time, so an exchange that held up the end of the
  // worker would show here; the read's own time-out is 30 s away.
  form.reset();
  EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(AdjFormTest, ClosingWithABoxOpenEndsAtOnce) {
  // The scripted prompt returns at once and opens nothing, so this test needs boxes that really
  // are on the screen.
  ui::QtPrompt real_boxes;
  WriteIni(SeriesProfile::X4(), "MODEL=40\n");  // the start shows no box
  AdjFormSetup setup;
  setup.clock = &clock_;
  setup.opener = platform::serial_port_opener(clock_);
  setup.root = root_.path();
  auto form = std::make_unique<TAdjForm>(std::move(setup), real_boxes, dialogs_);
  form->show();
  // The operator closes the window while the box is open: from inside the box's own event loop.
  QElapsedTimer timer;
  bool closed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Fires every 5 ms, doing nothing until a modal box is up and nothing after the one close.
    if (closed || QApplication::activeModalWidget() == nullptr) return;
    // Started just before the close, so the time spent waiting for the box to appear is not
    // counted.
    timer.start();
    form->close();
    closed = true;
  });
  watch.start(5);
  QTest::mouseClick(form->findChild<QPushButton*>("StrBitBtn"), Qt::LeftButton);  // "Prerequisite"
  // Waits for the box to go as well: the form must not be destroyed while the box's event loop is
  // still running on top of it.
  ASSERT_TRUE(Pump([&] { return closed && QApplication::activeModalWidget() == nullptr; }));
  watch.stop();
  form.reset();
  EXPECT_LT(timer.elapsed(), 1000);
}

// Both builds as a person sees them: at start, with the status line's long texts, at the MAG step
// (from step 7 the manufacture number stands beside START and STOP) and at the end of a run.
TEST_F(AdjFormTest, LaidOutForPeopleAtStartAtTheMagStepAndAtTheEnd) {
  for (const SeriesProfile* series : {&SeriesProfile::X4(), &SeriesProfile::Zav3x()}) {
    SCOPED_TRACE(series->window_caption);
    validator_.reset();
    StartValidator(series->has_down_bar ? 6 : 2);
    WriteIni(*series, series->has_down_bar ? "MODEL=40\n" : "MODE=00\n");
    auto form = MakeForm(*series, platform::serial_port_opener(clock_));
    form->OpenServicePort();
    auto* start = form->findChild<QPushButton*>("StrBitBtn");
    ASSERT_TRUE(Pump([&] { return start->isEnabled(); }));
    EXPECT_TRUE(ui::testing::LaidOutForPeople(form.get()));
    QTest::mouseClick(start, Qt::LeftButton);
    // Makes the checks and the ENTER at the MAG step happen once, although the condition is polled
    // again and again.
    bool at_mag = false;
    ASSERT_TRUE(Pump(
        [&] {
          if (form->KeyCapture() && !at_mag) {
            at_mag = true;
            EXPECT_TRUE(form->findChild<QWidget*>("ManufacNo")->isVisible());
            EXPECT_TRUE(ui::testing::LaidOutForPeople(form.get()));
            // The window takes keys while it is the active one (so also on a display without a
            // window manager, where nothing activates it).
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), 1000));
            QTest::keyClick(form->focusWidget() ? form->focusWidget() : form.get(), Qt::Key_Return);
          }
          // START may still be enabled in the first polls after the click, so it counts as the end
          // of the run only once the MAG step has been passed.
          return at_mag && start->isEnabled();
        },
        60s));
    EXPECT_TRUE(ui::testing::LaidOutForPeople(form.get()));
  }
}

}  // namespace
}  // namespace zav::adjust
