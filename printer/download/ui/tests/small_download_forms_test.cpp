/*
 * Tests the smaller download windows: the view of the selections, the manual printer recovery, the
 * preferences and the automatic download form. The recovery tests share a fixture with a real
 * engine and session on a scripted port, so a click can be checked in the engine's port state as
 * well as in labels, prompts and log lines. Prepare() has to succeed before the recovery window is
 * shown, since it asks the caution and sets the port. The last test makes dialogs and a hook
 * throw, and checks that each handler logs under its own name.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/null_download_view.h"
#include "printer/download/ui/adl_printer_recovery_form.h"
#include "printer/download/ui/auto_dl_pref_form.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/download/ui/view_selections_form.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer::download::small_download_forms_test {
namespace {

QString Text(const QWidget& form, const char* name) { return form.findChild<QLabel*>(name)->text(); }

TEST(ViewSelectionsFormTest, ShowsTheGroupOfTheDownloadType) {
  AutoDLPrefRecord prefs = DefaultPrefs("/start");
  prefs.firmware_type_text = "RX";
  prefs.use_factory[5] = 0;
  // The zero byte ends the text: of '^', 'F', 0, 'Z' the label shows just ^F.
  prefs.rs232_flush.bytes = {'^', 'F', 0, 'Z'};
  ViewSelectionsForm form(prefs);
  form.Activate();
  EXPECT_FALSE(form.findChild<QGroupBox*>("GroupBox2")->isHidden());
  EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBox1")->isHidden());
  EXPECT_EQ(form.findChild<QGroupBox*>("GroupBox2")->title(), " RS232 Selections  ");
  EXPECT_EQ(Text(form, "Label8"), "Using Factory ENQ.A");
  EXPECT_EQ(Text(form, "Label9"), "Flush String: ^F");
  EXPECT_EQ(Text(form, "Label14"), "Firmware Type: RX");
  EXPECT_EQ(Text(form, "Label1"), "Using Factory PRNSTAT.NX");
  // The form was built earlier and still sees this change on the next Activate(), so it refers to
  // the caller's record instead of holding a copy. The record must outlive the form.
  prefs.download_type = 1;
  form.Activate();
  EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBox2")->isHidden());
  EXPECT_EQ(Text(form, "Label7"), "");
}

// The order of the members matters: the session is built from the engine, the codes, the folder
// and the ports, and the form from the session and the prompt. Destruction runs the other way, so
// the form goes before what it uses.
class RecoveryFormTest : public ::testing::Test {
 protected:
  RecoveryFormTest() {
    // The port has to be known by name before OpenPort(2), because the session opens its ports
    // through ports.opener().
    ports.add("COM2", line);
    session.OpenPort(2);
  }
  void Click(const char* name) { form.findChild<QToolButton*>(name)->click(); }

  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  platform::testing::ScriptedLine line{clock};
  platform::testing::ScriptedPorts ports;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), 0, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), ports.opener(), SessionSwitches{}, [](const std::filesystem::path& path) {
        return ReadContainer(path);
      }};
  ui::ScriptedPrompt prompt;
  std::vector<std::string> log;
  ADLPrinterRecoveryForm form{session, prompt, [this](const LogLine& l) { log.push_back(l.text); }};
};

TEST_F(RecoveryFormTest, StepsInOrderThroughThePrompt) {
  ASSERT_TRUE(form.Prepare(2));
  EXPECT_EQ(form.windowTitle(), "Harkon Instruments-Printer Recovery Comm Port 2");
  ASSERT_EQ(prompt.Messages().size(), 1u);  // an idle port asks only the caution (answered OK)
  EXPECT_EQ(prompt.Messages()[0].text, "CAUTION!!! Only Use This If Automatic Download Does Not Work!!!");
  prompt.ClearRecords();
  form.show();
  EXPECT_EQ(engine.Port(2).state.recovery_flush_kind, 8);
  const auto radios = form.findChild<QGroupBox*>("RadioGroup1")->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 2);
  EXPECT_TRUE(radios[1]->isChecked());  // the RS232 type shows "RS232  Printer"
  EXPECT_EQ(radios[1]->text(), "RS232  Printer");
  // This radio is already checked, yet clicking it still counts as a choice: the flush kind goes
  // from the 8 set on showing to 9.
  radios[1]->click();
  EXPECT_EQ(engine.Port(2).state.recovery_flush_kind, 9);
  // Tried too early on purpose. The button first demands the flush, and once that is marked as
  // sent it demands the soft loader, so the two refusals show the order of the steps.
  Click("SpeedButton3");
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0].text, "Must Send Printer Flush First!!!");
  EXPECT_EQ(prompt.Messages()[0].caption, "Manual Printer Control!");
  Click("SpeedButton1");
  EXPECT_EQ(engine.Port(2).state.poll_setting, 4);
  EXPECT_EQ(Text(form, "Label4"), "Process State: Sending Flush To Printer!");
  EXPECT_EQ(log.back(), "Manual Mode: Flush Sent Port 2");
  // The click on SpeedButton1 only requests the flush, through poll_setting 4. The test sets the
  // sent mark by hand to get past the first refusal.
  engine.Port(2).state.recovery_flush_sent = true;
  Click("SpeedButton3");
  EXPECT_EQ(prompt.Messages().back().text, "Must Send Soft Loader First!!!");
  form.UpdateRecoveryStatus();
  EXPECT_EQ(Text(form, "Label5"),
            "Flush State: Sent To Printer! OK To Re Send until Both LED's on Printer are ON!!!");
  Click("SpeedButton7");
  EXPECT_EQ(engine.Port(2).state.poll_setting, 7);
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form));
}

TEST_F(RecoveryFormTest, OpeningForAnotherPortHidesTheProgressBarOfThePortShownBefore) {
  // All three bars start out on, so the checks below can tell which port Prepare() switched off:
  // moving from 1 to 2 clears 1, and moving from 2 to 3 clears 2.
  for (const int port : {1, 2, 3}) engine.Port(port).block.progress_shown = true;
  ASSERT_TRUE(form.Prepare(2));  // the window starts on port 1
  EXPECT_FALSE(engine.Port(1).block.progress_shown);
  EXPECT_TRUE(engine.Port(2).block.progress_shown);
  ASSERT_TRUE(form.Prepare(3));
  EXPECT_FALSE(engine.Port(2).block.progress_shown);
  EXPECT_TRUE(engine.Port(3).block.progress_shown);
  // Prepare() asks the caution before it changes ports, so a Cancel leaves port 3 as the current
  // one with its bar still on.
  prompt.QueueButton(QMessageBox::Cancel);
  engine.Port(3).block.progress_shown = true;
  EXPECT_FALSE(form.Prepare(2));  // refused: nothing hidden
  EXPECT_TRUE(engine.Port(3).block.progress_shown);
}

TEST_F(RecoveryFormTest, CancelOnTheCautionKeepsTheWindowClosed) {
  prompt.QueueButton(QMessageBox::Cancel);
  EXPECT_FALSE(form.Prepare(2));
}

// Every box and file dialog fails: the handler that asked ends with its own exception line.
class ThrowingPrompt final : public ui::Prompt {
 public:
  void ShowMessage(QWidget*, const QString&, const QString&) override { Fail(); }
  QMessageBox::StandardButton Ask(QWidget*, const QString&, const QString&,
                                  QMessageBox::StandardButtons) override {
    Fail();
  }
  ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest&) override { Fail(); }
  ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest&) override { Fail(); }

 private:
  // Being noreturn, this lets the overrides that promise a result end without a return statement.
  [[noreturn]] static void Fail() { throw std::runtime_error("no dialog"); }
};

TEST_F(RecoveryFormTest, FailingHandlersLogTheirOwnLine) {
  ExceptionLog exceptions;
  // The recovery and preferences forms log through the session, while the download form gets the
  // same log through its hooks. One log therefore collects the lines of all three.
  session.SetExceptionLog(&exceptions);
  ThrowingPrompt failing;
  ADLPrinterRecoveryForm recovery{session, failing, {}};
  AutoDLPrefForm preferences{session, failing, {}};
  int viewer_failures = 1;
  // The lambda is called on the spot, so the hooks are complete before the form is constructed
  // with them.
  AutoPrinterDLForm download{session, prompt, [&] {
                               AutoDLFormHooks hooks;
                               hooks.exceptions = &exceptions;
                               hooks.viewer_opened = [&]() -> bool {
                                 // The old value is tested and then lowered: the first call sees 1
                                 // and throws, the second sees 0 and returns false. So exactly one
                                 // activation fails.
                                 if (viewer_failures-- > 0) throw std::runtime_error("viewer lost");
                                 return false;
                               };
                               return hooks;
                             }()};
  // Returns an action instead of clicking at once, so that building the table triggers nothing.
  // QAbstractButton covers tool buttons and push buttons alike.
  const auto click = [](QWidget& window, const char* name) {
    return [&window, name] { window.findChild<QAbstractButton*>(name)->click(); };
  };
  struct Row {
    const char* what;
    std::function<void()> act;
    const char* line;
  };
  const std::vector<Row> table{
      {"recovery", [&] { EXPECT_FALSE(recovery.Prepare(2)); }, "no dialog - ADLPrinterRecovery"},
      {"load", click(preferences, "SpeedButton1"), "no dialog - AutoDLPrefForm::SpeedButton1Click"},
      {"Linkara select", click(preferences, "Button8"), "no dialog - AutoDLPrefForm::Button8Click"},
      {"RS232 select", click(preferences, "Button9"), "no dialog - AutoDLPrefForm::Button9Click"},
      {"activation", [&] { download.Activate(); }, "viewer lost - AutoPrinterDLForm::FormActivate"},
  };
  for (const Row& row : table) {
    row.act();
    // TakeLines() also empties the log, so each row must have produced exactly its one line and
    // cannot pass on a line from the row before.
    EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{row.line}) << row.what;
  }
  // The failed activation left no flag behind: the next one runs through.
  EXPECT_FALSE(download.GraphicDisplayTimer()->isActive());
  download.Activate();
  EXPECT_TRUE(exceptions.TakeLines().empty());
  // The timer was still stopped after the failed activation; it runs only now that the hook
  // returned without throwing.
  EXPECT_TRUE(download.GraphicDisplayTimer()->isActive());
}

}  // namespace
}  // namespace zav::printer::download::small_download_forms_test
