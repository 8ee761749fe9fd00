/*
 * Drives the port settings, print file and printer DLL windows through child widgets found by
 * object name, and checks what reaches a PDF, a scripted serial line, a private CUPS scheduler or
 * the recorded message boxes. The fixture wires a pass-through object and a port layer to one
 * canvas, so text that a window prints ends up in a PDF in the test's folder. Tests that need a
 * real queue skip when the scheduler could not start. The last test uses no window: it prints
 * through Qt's printer support with the CUPS library pointed at the private socket.
 */
#include "printer/core/ui/port_windows.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <stdexcept>

#include "platform/cups/cups_spooler.h"
#include "platform/cups/testing/test_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_channel.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/core/ui/printer_dll_window.h"
#include "printer/core/ui/tests/window_test.h"
#include "printer/core/ui/text_canvas.h"
#include "validator/common/ui/testing/layout_check.h"
#include <cups/cups.h>

namespace zav::printer {
namespace {

using Box = std::pair<std::string, std::string>;

// The pages of a PDF file that Qt wrote.
int PdfPages(const std::filesystem::path& path) {
  // A file that can't be opened leaves the string empty, so a missing file fails the header check
  // and counts as 0 pages, like one that is not a PDF.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!bytes.starts_with("%PDF")) return 0;
  // Latin-1 turns each byte into one character, so binary data in the file can't upset the
  // conversion. The pattern wants one more character after Page that is not an s: "/Type /Page"
  // and a newline counts, the page tree's "/Type /Pages" does not.
  return static_cast<int>(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                              .count(QRegularExpression("/Type\\s*/Page[^s]")));
}

// The windows on a private scheduler whose one queue is not the default.
class PortWindowsTest : public testing::WindowTest {
 protected:
  // Text given to pass_ lands on canvas_, and the layer's Windows printer road leads to pass_, so
  // both routes end in the same PDF.
  PortWindowsTest() {
    pass_.SetTextPrinter([this](const std::string& text) { canvas_.PrintText(text); });
    layer_.SetWindowsPrinterRoad(&pass_);
  }
  QAbstractButton* Button(QWidget& window, const char* name) {
    return window.findChild<QAbstractButton*>(name);
  }
  // The index is the button's place among the group's children. The group must exist and the index
  // must be in range, as neither is checked.
  QRadioButton* Radio(QWidget& window, const char* group, int index) {
    return window.findChild<QGroupBox*>(group)->findChildren<QRadioButton*>()[index];
  }

  // CUPS takes a user's default destination from LPDEST or PRINTER. A value left in the
  // environment of the machine running the tests would change which printer is found, so both are
  // cleared before the scheduler and the windows are built.
  platform::testing::ScopedEnv lpdest_{"LPDEST", std::nullopt};
  platform::testing::ScopedEnv printer_{"PRINTER", std::nullopt};
  platform::testing::TestScheduler scheduler_{{{"ticket", false}}};
  // Members are built in this order and depend on it: the spooler needs the scheduler's socket,
  // pass_ the spooler and the view, canvas_ the path in pdf_, and settings_ the layer, pass_ and
  // canvas_.
  platform::CupsSpooler spooler_{scheduler_.socket(), 2000};
  testing::RecordingPortView view_;
  PassThrough pass_{spooler_, view_, shell_.exceptions};
  std::filesystem::path pdf_ = folder_.path() / "canvas.pdf";
  // Given a path, the canvas writes a PDF there. The last test of the file leaves the path out and
  // prints to the default printer instead.
  QtTextCanvas canvas_{[] { return QFont("Monospace", 12); }, QString::fromStdString(pdf_.string())};
  PortLayer layer_{shell_.clock_record, shell_.exceptions, view_, {}};
  PortSettingsWindow settings_{context_, layer_, pass_, canvas_};
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test body. It ends without a semicolon, so use it as a statement of its own.
#define SKIP_WITHOUT_SCHEDULER()     \
  if (!scheduler_.failure().empty()) \
  GTEST_SKIP() << "no private cupsd on this machine: " << scheduler_.failure()

TEST_F(PortWindowsTest, PassthroughStatesNotTestedUnsupportedSupported) {
  SKIP_WITHOUT_SCHEDULER();
  settings_.show();
  auto* test = Button(settings_, "Button8");
  auto* toggle = Button(settings_, "Button9");
  // No driver test has run yet, so the press is refused with "Press Test, Then try again!" and the
  // caption stays at off.
  toggle->click();  // state 3
  EXPECT_EQ(toggle->text(), "Passthrough Off!");
  // With both variables cleared and ticket not the default, there is no printer to ask. The state
  // becomes kDriverNoPassthrough, and the next toggle press is refused with a different message
  // from the first.
  test->click();  // no default printer: state 0
  EXPECT_EQ(pass_.State(), kDriverNoPassthrough);
  EXPECT_EQ(test->toolTip(), "Passthrough NOT Supported by Printer Driver!");
  toggle->click();
  EXPECT_EQ(toggle->text(), "Passthrough Off!");
  // Naming the queue in LPDEST makes it the default until the test ends, with no change to the
  // scheduler. It must be set before the press, which looks for the printer anew.
  platform::testing::ScopedEnv chosen{"LPDEST", "ticket"};
  test->click();  // state 1
  EXPECT_EQ(test->toolTip(), "Printer Driver Supports Passthrough!");
  toggle->click();
  EXPECT_EQ(toggle->text(), "Passthrough On!");
  EXPECT_TRUE(pass_.PassThroughOn());
  toggle->click();
  EXPECT_EQ(toggle->text(), "Passthrough Off!");
  // Six presses leave three messages. The successful driver test and the two toggles after it
  // report through tooltip and caption alone.
  EXPECT_EQ(view_.Messages(),
            (std::vector<Box>{{"Press Test, Then try again!", "Passthrough Information"},
                              {"Cannot Get Printer Device Context!", "Windows Printer Information"},
                              {"Printer Driver does NOT support Passthrough, Install another driver!",
                               "Passthrough Information"}}));
}

TEST_F(PortWindowsTest, WindowsPrinterTextIsOneDocumentAndManualDocumentKeepsItsPages) {
  settings_.show();
  Radio(settings_, "PortSelectGroup", 0)->click();  // Parallel
  Radio(settings_, "RadioGroup2", 1)->click();      // Windows Printer
  // The doubled backslashes put the escapes into the memo as typed characters, a backslash and an
  // r, not as control characters.
  settings_.Memo7()->setText("Harkon\\r\\n");
  Button(settings_, "Button1")->click();
  EXPECT_EQ(PdfPages(pdf_), 1);
  // With the first PDF gone, the page count at the end can only come from the manual document.
  std::filesystem::remove(pdf_);

  Button(settings_, "Button5")->click();  // refused in Windows-printer mode
  EXPECT_EQ(view_.MessageTexts(),
            std::vector<std::string>{"Select Direct To Port, Press BeginDoc and try Again!"});
  // Direct To Port is what the refusal asked for. Once it is chosen, the same button opens the
  // document and marks its caption with an arrow.
  Radio(settings_, "RadioGroup2", 0)->click();
  EXPECT_EQ(settings_.findChild<QGroupBox*>("RadioGroup2")->toolTip(), "Output is DirectToPort!");
  Button(settings_, "Button5")->click();
  EXPECT_EQ(Button(settings_, "Button5")->text(), "BeginDoc()<--");
  // This adds a page to the open document, so the count is 2: the page BeginDoc started and this
  // one. EndDoc comes before the count because Qt completes the PDF when painting ends.
  Button(settings_, "Button7")->click();
  Button(settings_, "Button6")->click();
  EXPECT_EQ(Button(settings_, "Button5")->text(), "BeginDoc()");
  EXPECT_EQ(Button(settings_, "Button6")->text(), "EndDoc()<--");
  EXPECT_EQ(PdfPages(pdf_), 2);
}

TEST_F(PortWindowsTest, SerialChoiceOpensTheRs232WindowAndShowingClearsTheChoice) {
  settings_.show();
  Radio(settings_, "PortSelectGroup", 1)->click();
  EXPECT_TRUE(layer_.serial.serial_selected);
  EXPECT_FALSE(layer_.parallel.parallel_selected);
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"modal Rs232Form"});
  // The window has to be hidden first, because showing a visible window again sends no show event
  // and the choice would stay.
  settings_.hide();
  settings_.show();
  EXPECT_FALSE(Radio(settings_, "PortSelectGroup", 0)->isChecked());
  EXPECT_FALSE(Radio(settings_, "PortSelectGroup", 1)->isChecked());
  Button(settings_, "Button10")->click();
  EXPECT_EQ(nav_.shown.back(), "modal PrinterDLLForm");
}

TEST_F(PortWindowsTest, PrintFileGoesToTheChosenPort) {
  platform::ManualClock clock;
  platform::testing::ScriptedLine line{clock};
  platform::testing::ScriptedPorts ports;
  ports.add("COM2", line);
  // Only the channel and the error are carried over into the result. The lambda holds ports by
  // reference, so ports, line and clock are declared before the window and outlive it.
  const platform::PortOpener opener = [&ports](std::string_view name) -> platform::OpenedByteChannel {
    auto opened = ports.opener()(name);
    return {std::move(opened.channel), opened.error};
  };
  PrintFileWindow window(context_, view_, opener);
  window.show();
  const auto file = folder_.path() / "ticket.prn";
  std::ofstream(file, std::ios::binary) << std::string(12000, 'p');
  // The answer must be queued before the click, since the file dialog takes it while the click is
  // being handled.
  prompt_.QueueFileAnswer({true, QString::fromStdString(file.string()), 1});
  Button(window, "SpeedButton4")->click();
  EXPECT_EQ(window.findChild<QLabel*>("FileLabel")->text(), "ticket.prn");
  Radio(window, "RadioGroup1", 4)->click();  // Serial Com 2
  // Cancel at the confirmation stops the job before a byte is written. The second press finds no
  // queued button and goes through.
  prompt_.QueueButton(QMessageBox::Cancel);
  Button(window, "SpeedButton5")->click();
  EXPECT_TRUE(line.writes().empty());
  Button(window, "SpeedButton5")->click();
  // The 12000 bytes are more than one write carries, so the line sees two.
  EXPECT_EQ(line.writes().size(), 2u);
  Button(window, "SpeedButton3")->click();
  // The test message adds 21 bytes behind the file, 12021 in all.
  EXPECT_EQ(line.written().size(), 12000u + 21u);
  Button(window, "SpeedButton4")->click();  // cancelled
  EXPECT_EQ(window.findChild<QLabel*>("FileLabel")->text(), "No File Selected!");
  // LPT1 was not added to the scripted ports, so opening it fails and the message names it. It is
  // the only message of the test, so the earlier sends raised none.
  Radio(window, "RadioGroup1", 0)->click();  // LPT1: not there
  Button(window, "SpeedButton3")->click();
  EXPECT_EQ(view_.Messages(), (std::vector<Box>{{"Cannot Open LPT1", "Message To LPT1 Information"}}));
}

// A port whose driver throws: each print file button logs under its own routine and the window stays.
TEST_F(PortWindowsTest, PrintFileFailuresAreLoggedUnderTheirRoutines) {
  PrintFileWindow window(context_, view_, [](std::string_view) -> platform::OpenedByteChannel {
    throw std::runtime_error("driver fault");
  });
  window.show();
  const auto file = folder_.path() / "ticket.prn";
  std::ofstream(file, std::ios::binary) << "ticket";
  prompt_.QueueFileAnswer({true, QString::fromStdString(file.string()), 1});
  Button(window, "SpeedButton4")->click();
  const std::pair<const char*, const char*> cases[] = {
      {"SpeedButton3", "driver fault - WriteStringToParallelPort"},  // Send Test Message To Printer!
      {"SpeedButton5", "driver fault - SendPrintFileToPrinter"},     // Send Print File To Printer!, OK
  };
  for (const auto& [button, line] : cases) {
    Button(window, button)->click();
    // Each press leaves exactly one line: the exception's text, a dash and the routine's name.
    // TakeLines has to empty the log, or the second case would find two lines.
    EXPECT_EQ(shell_.exceptions.TakeLines(), std::vector<std::string>{line});
    EXPECT_TRUE(window.isVisible()) << button;
  }
  // The exception goes to the log and not to a message box.
  EXPECT_TRUE(view_.Messages().empty());
}

class PrinterDllWindowTest : public PortWindowsTest {
 protected:
  QLineEdit* Field(const char* name) { return dll_.findChild<QLineEdit*>(name); }
  PrinterDllWindow dll_{context_, spooler_, pass_, view_};
};

TEST_F(PrinterDllWindowTest, ActivationListsPrintersAndModelSetsPaperAndLimits) {
  SKIP_WITHOUT_SCHEDULER();
  dll_.show();
  EXPECT_EQ(dll_.findChild<QLabel*>("SystemText")->text(), "W2K/NT");
  EXPECT_EQ(Field("MarginEdit1")->text(), "0.0");
  auto* printers = dll_.findChild<QComboBox*>("ComboBox1");
  // One queue gives two rows, and its own text stands at index 1.
  ASSERT_EQ(printers->count(), 2);
  EXPECT_EQ(printers->itemText(1), "ticket  Driver: Local Raw Printer");
  EXPECT_EQ(dll_.findChild<QPushButton*>("PassthroughNote")->text(),
            "Passthrough NOT Supported by This Driver. Pick Another Driver!");

  // Qt sends textActivated for a user's choice only, not for a change made from code, so the
  // signal is emitted by hand.
  emit dll_.findChild<QComboBox*>("ComboBox4")->textActivated("WQB80");
  // The model's paper is 3 by 3 inches, and 576 dot rows over 3 inches is 192 an inch.
  for (const char* limit : {"WidthMin", "WidthMax", "HeightMin", "HeightMax"})
    EXPECT_EQ(Field(limit)->text(), "576");
  EXPECT_EQ(Field("WidthMin")->toolTip(), "Shown in Dot Rows, Inches=3w x 3h");
  // Paper sizes are kept in tenths of an inch, so 3 inches is 30. The margin spin box below counts
  // in tenths as well: 15 shows as 1.5.
  EXPECT_EQ(dll_.Setup().paper_width, 30);
  EXPECT_EQ(dll_.Setup().paper_height, 30);
  EXPECT_EQ(dll_.findChild<QComboBox*>("ComboBox3")->currentText(), "3 x 3   Ins.");
  EXPECT_EQ(Field("String5")->text(), "\\x1B[V \\x00 *H0\\x00");
  dll_.findChild<QSpinBox*>("UpDown5")->setValue(15);
  EXPECT_EQ(Field("MarginEdit5")->text(), "1.5");
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&dll_));  // the chosen printer's page in the preview
}

TEST_F(PrinterDllWindowTest, ApplyChecksLimitsAndOkKeepsThem) {
  dll_.show();
  // One entry for each way a limit can go: 100 and 9 are kept, 40000 is cut to 32000, and abc is
  // shown as ABC and refused as not a number.
  for (auto [name, text] :
       {std::pair{"WidthMin", "100"}, {"WidthMax", "40000"}, {"HeightMin", "abc"}, {"HeightMax", "9"}})
    Field(name)->setText(text);
  Button(dll_, "Button8")->click();
  EXPECT_EQ(Field("WidthMax")->text(), "32000");
  EXPECT_EQ(Field("HeightMin")->text(), "ABC");
  EXPECT_EQ(view_.Messages().back(), (Box{"Invalid Entry in Height Min Field!", "Printer DLL Help!"}));
  // The bad field has to be put right before the next check, or OK would not have four valid
  // limits to keep.
  Field("HeightMin")->setText("50");
  Button(dll_, "BeginView")->click();
  Button(dll_, "BeginApply")->click();
  EXPECT_EQ(Field("String6")->text(), "\\x1B(U\\x01\\x00\\x0A");
  Button(dll_, "Button8")->click();
  Button(dll_, "OKButton")->click();
  // The order is width min, width max, height min, height max. The cut value 32000 is what is
  // stored, not the 40000 typed.
  EXPECT_EQ(dll_.Setup().current.limits, (std::array<int, 4>{100, 32000, 50, 9}));
  EXPECT_EQ(dll_.Setup().current.strings[kBeginDoc], "\\x1B(U\\x01\\x00\\x0A");
}

TEST_F(PrinterDllWindowTest, SchedulerDownListsNothing) {
  // The scheduler must be down before the window is shown, because showing fills the printer list.
  // No skip is needed: the test wants a scheduler that does not answer.
  scheduler_.Stop();
  dll_.show();
  EXPECT_EQ(dll_.findChild<QComboBox*>("ComboBox1")->count(), 0);
  EXPECT_EQ(view_.Messages().front(), (Box{"EnumPrinters Error!", "Printer DLL Help!"}));
}

// The canvas on the system's default printer: Qt's printer support over a private scheduler whose
// default queue takes whatever it is given.
TEST(QtTextCanvasTest, EachDocumentIsOneJobOnTheDefaultPrinter) {
  platform::testing::ScopedEnv lpdest{"LPDEST", std::nullopt};
  platform::testing::ScopedEnv printer{"PRINTER", std::nullopt};
  platform::testing::TestScheduler scheduler({{"canvas", true}});
  if (!scheduler.failure().empty())
    GTEST_SKIP() << "no private cupsd on this machine: " << scheduler.failure();
  // Sends the CUPS library, and Qt's print support with it, to the private socket. It has to come
  // before the canvas prints, and it lasts beyond this test unless it is reset.
  cupsSetServer(scheduler.socket().c_str());
  {
    QtTextCanvas canvas([] { return QFont("Monospace", 10); });
    ASSERT_TRUE(canvas.PrintText("Harkon Test Message"));
    // Printing only hands the job over. Without the wait the count could be read while the job is
    // still being worked on.
    ASSERT_TRUE(scheduler.WaitUntilIdle());
    EXPECT_EQ(scheduler.CompletedJobs("canvas"), 1);
    ASSERT_TRUE(canvas.BeginDocument());
    // A second page does not make a second job: the whole document raises the count from 1 to 2.
    canvas.NewPage();
    canvas.EndDocument();
    ASSERT_TRUE(scheduler.WaitUntilIdle());
    EXPECT_EQ(scheduler.CompletedJobs("canvas"), 2);
  }
  // Null puts the CUPS library back on its default server. The inner scope has ended by now, so
  // the canvas is destroyed while the private server is still set.
  cupsSetServer(nullptr);
  const auto output = scheduler.Output("canvas");
  EXPECT_TRUE(std::string(output.begin(), output.end()).starts_with("%PDF")) << output.size();
}

}  // namespace
}  // namespace zav::printer
