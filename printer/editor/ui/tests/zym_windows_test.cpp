/*
 * Drives the editor's windows through their own widgets and checks what reaches the workspace, the
 * printer line, the disk and the logs. A shared fixture builds the windows over one editor object,
 * with a scripted port, clock, prompt and navigator in place of the real ones. Tests find controls
 * by object name, click or send events to them, then compare window texts and geometry with the
 * editor's state. Answers to dialogs must be queued before the click that asks for them, and timer
 * ticks are mostly called by hand, so results do not depend on real time.
 */
#include "printer/editor/ui/zym_windows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "../../tests/editor_testing.h"
#include "platform/testing/temp_folder.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/core/ui/serial_monitor_window.h"
#include "printer/download/ui/printer_status_form.h"
#include "validator/common/ui/testing/layout_check.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::printer::editor {
namespace {

// Navigator that records requests instead of opening windows. ShowModal returns at once, so code
// that expects a modal window to stand runs straight on to its clean-up; a test that needs to look
// at the state in between sets while_modal.
class NoNavigation final : public Navigator {
 public:
  void ShowModal(const std::string& name, QWidget*) override {
    shown.push_back(name);
    // Called before ShowModal returns, so the hook sees what the caller prepared for the modal
    // window and has not yet undone.
    if (while_modal) while_modal(name);
  }
  void ShowBeside(const std::string& name) override { beside.push_back(name); }
  // The count comes first because operator[] on a map would insert a null entry for an unknown
  // name.
  QWidget* Window(const std::string& name) override { return windows.count(name) ? windows[name] : nullptr; }
  void Terminate() override { terminated = true; }
  // Stays false even after Terminate() has set the flag, so code that asks this question carries
  // on as in a running program.
  bool Terminating() const override { return false; }
  void QuitApplication() override {}
  void ShowDistributionNotice() override { ++notices; }
  void RaiseAlarm() override {}
  void LowerAlarm() override {}
  std::vector<std::string> shown;
  std::vector<std::string> beside;
  // Borrowed pointers. Some tests put windows here that live on their own stack, so an entry must
  // not be used after its test body ends.
  std::map<std::string, QWidget*> windows;
  std::function<void(const std::string&)> while_modal;  // runs while a modal window would stand
  bool terminated = false;
  int notices = 0;
};

// Common ground of the window tests: three windows share one editor_ and one context_, so a change
// made through one window can be checked in another or in the editor's state.
class ZymWindowsTest : public ::testing::Test {
 protected:
  ZymWindowsTest() {
    // The members, setup_ among them, are built before this body runs. The port is therefore
    // unknown when the set-up window first fills its list, which stays empty until "FindPorts" is
    // clicked.
    ports_.add("COM3", f_.line);
    // Start as one module among several. In this setting closing the editor asks nothing; the
    // tests of the editor alone switch the flag off themselves.
    shell_.config.SetFlag(kSeveralModules, true);
    nav_.windows["ZYMCommSetupForm"] = &setup_;
  }
  template <typename T>
  T* Find(QWidget& window, const char* name) {
    // findChild searches the whole tree below the window, so nested controls are reached by name
    // alone. A missing name is reported here but does not stop the test, and null goes back to the
    // caller.
    auto* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QString WorkspaceText() { return Find<QPlainTextEdit>(edit_, "Workspace")->toPlainText(); }
  // The editor shown with one text region placed at `at` on the panel.
  RegionImage* ShowWithATextRegionAt(QPoint at);
  // The set-up window's polling tick, its block out of the write queue onto the line.
  void Poll(ZymCommSetupWindow& setup) {
    // The tick hands its block to a write queue. Without the wait, a test reading f_.Writes()
    // right afterwards could look before the block has arrived.
    setup.PollTick();
    editor_.link.WaitWritten();
  }

  // The order of these members matters. Each is built after the ones above it and takes several of
  // them by reference: the clock goes to the calendar and shell, the shell to the context, the
  // context and editor to the windows. Destruction runs the other way, so the windows go first.
  testing::LinkFixture f_;
  platform::testing::ScriptedPorts ports_;
  platform::testing::TempFolder folder_;
  // A fixed start time on the scripted clock keeps the calendar independent of the machine's date.
  ClockCalendar calendar_{f_.clock, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  PrinterShell shell_{ShellSetup{f_.clock, calendar_, folder_.path(), ports_.opener()}};
  ui::ScriptedPrompt prompt_;
  NoNavigation nav_;
  UiContext context_{shell_, prompt_, nav_};
  ZymEditor editor_{f_.clock, ports_.opener(), [](std::string_view, int) {}};
  ZymCommSetupWindow setup_{context_, editor_};
  ZymEditWindow edit_{context_, editor_};
  ZymPrintWindow print_{context_, editor_};
};

// Reads in binary mode so that line ends are compared as they lie on disk. A file that cannot be
// opened yields an empty string, which then fails the comparison in the caller.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A mouse event as the window system gives it, with the buttons held.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  // The global point is worked out from the widget's place at this moment. If a drag has moved the
  // widget since the last event, the same local point means another place on the screen.
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, held,
                    Qt::NoModifier);
  // sendEvent delivers before it returns, so the caller can check the effect on its next line.
  QCoreApplication::sendEvent(widget, &event);
}
// Press and release fall on one point, so this is a click and not a drag. The release reports no
// button held, as a window system does once the button is up.
void Click(QWidget* widget, QPoint at) {
  Mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

RegionImage* ZymWindowsTest::ShowWithATextRegionAt(QPoint at) {
  // Prepares the region images first, so that the text region placed by the click gets index 0,
  // the image returned at the end.
  editor_.regions.SetupImages();
  // The tool is set in the state directly. Clicking a region tool button would also ask the
  // navigator for the region window.
  editor_.state.tool = Tool::kText;
  edit_.show();
  Click(edit_.Graphics().panel(), at);
  return edit_.Graphics().image(0);
}

TEST(WorkspaceText, ControlBytesShowAsSymbolsAndMapBack) {
  // Control bytes map to the Unicode control pictures at 0x2400 plus the byte: 0x1b becomes U+241B
  // and 0x0a becomes U+240A. The byte 0x7f lies outside that row and gets U+2421, while 0xe9 keeps
  // its Latin-1 value U+00E9. The brackets and carets pass through unchanged.
  const std::string line = "\x1b[^]\x1b\n\x7f\xe9";
  const QString text = LineToText(line);
  EXPECT_EQ(text, QString::fromUtf8("\u241b[^]\u241b\u240a\u2421\u00e9"));
  EXPECT_EQ(TextToLine(text), line);
}

TEST_F(ZymWindowsTest, ToolBarAppendsToTheWorkspaceWithVisibleControlBytes) {
  edit_.show();
  EXPECT_EQ(edit_.windowTitle(), "Pervane - ZYMEditor");
  // The mode must be set before the clicks, since the bytes a tool button appends are chosen for
  // the mode in force.
  editor_.state.language_mode = kJournalMode;
  Find<QToolButton>(edit_, "PrinterButton1")->click();  // reset in journal mode: ESC @
  Find<QToolButton>(edit_, "PrinterButton4")->click();  // paper feed: LF
  // The real newline here separates two workspace lines, while the line feed inside the second
  // line appears as U+240A. That is how a line holding a line feed stays one line in the text box.
  EXPECT_EQ(WorkspaceText(), QString::fromUtf8("\u241b@\n\u240a"));
  EXPECT_EQ(editor_.workspace.lines(), (std::vector<std::string>{"\x1b@", "\n"}));
  EXPECT_FALSE(Find<QToolButton>(edit_, "PrinterButton10")->isEnabled());
  Find<QPushButton>(edit_, "CreateTemplate")->click();
  EXPECT_EQ(editor_.workspace.lines().back(), "^T|0|R|66|156|1|^");
  EXPECT_EQ(Find<QListWidget>(edit_, "TemplateObjects")->item(0)->text(), "Current Temp.ID=0");
  edit_.close();
}

TEST_F(ZymWindowsTest, LoadAsksForOtherExtensionsAndAFailedLoadKeepsTheWorkspace) {
  edit_.show();
  const auto text_file = folder_.path() / "a.txt";
  // Two lines with CR LF ends under a foreign extension. The extension brings up the question, and
  // the line ends show further down that the loaded text is split without leftover carriage
  // returns.
  std::ofstream(text_file) << "^b|1|^\r\n^C|^\r\n";
  Find<QPlainTextEdit>(edit_, "Workspace")->setPlainText("kept");
  prompt_.QueueFileAnswer({true, QString::fromStdString(text_file.string()), 1});
  // Queued before the click because the prompt answers while the click is being handled.
  prompt_.QueueButton(QMessageBox::Cancel);
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "This is NOT a ZYM File, Proceed Anyway???");
  EXPECT_EQ(WorkspaceText(), "kept");
  // This name has the expected extension, so no question comes and no button is queued; the load
  // fails because the file does not exist.
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "none.ZYM").string()), 1});
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "Could NOT Find That File!!!");
  EXPECT_EQ(WorkspaceText(), "kept");
  // The same file as in the first attempt, now accepted with Ok. It shows that the question alone
  // kept it out before.
  prompt_.QueueFileAnswer({true, QString::fromStdString(text_file.string()), 1});
  prompt_.QueueButton(QMessageBox::Ok);
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(WorkspaceText(), "^b|1|^\n^C|^");
  EXPECT_EQ(edit_.windowTitle(),
            QString::fromStdString("Harkon Instruments - ZYMEditor: " + text_file.string()));
  edit_.close();
}

TEST_F(ZymWindowsTest, SetupListsPortsInitialisesAndItsTimerPolls) {
  auto* ports = Find<QComboBox>(setup_, "PortList");
  EXPECT_EQ(ports->count(), 0);  // made before the port was plugged
  Find<QPushButton>(setup_, "FindPorts")->click();
  ASSERT_EQ(ports->count(), 1);
  EXPECT_EQ(ports->itemText(0), "COM3");
  // Showing the editor is what activates it, and activation gives the link its port name. The list
  // must already hold the port, hence the "FindPorts" click before.
  edit_.show();  // activation takes the first listed port
  EXPECT_EQ(editor_.link.state().port_name, "COM3");
  Find<QPushButton>(setup_, "InitializePort")->click();
  EXPECT_TRUE(editor_.link.state().ready);
  auto* up = Find<QToolButton>(setup_, "IntervalUp");
  EXPECT_EQ(up->toolTip(), "Adjust Polling Interval");
  EXPECT_EQ(Find<QWidget>(setup_, "PollingInterval")->toolTip(), "Polling Interval in m/s");
  EXPECT_FALSE(up->isEnabled()) << "the arrows wait for polling";
  Find<QCheckBox>(setup_, "EnablePolling")->setChecked(true);
  EXPECT_TRUE(setup_.PollingTimer().isActive());
  // One step is 50 ms: the interval goes from 1000 to 1050, and the down arrow brings it back to
  // 1000. The first check reads the running timer and the second the link's state, so both have to
  // follow the arrows.
  up->click();
  EXPECT_EQ(setup_.PollingTimer().interval(), 1050);
  Find<QToolButton>(setup_, "IntervalDown")->click();
  EXPECT_EQ(editor_.link.state().interval_ms, 1000);
  Poll(setup_);
  EXPECT_EQ(f_.Writes(), std::vector<std::string>{"^Se|^"});
  EXPECT_TRUE(setup_.LampTimer().isActive());
  // Called by hand instead of waiting for the lamp timer. One request has gone out and no later
  // poll has taken in a reply, so the lamp's tip says "No Answer".
  setup_.LampTick();
  EXPECT_EQ(Find<QToolButton>(edit_, "Lamp1")->toolTip(),
            "  Polling COM3:  No Answer,  Click To Display Printer Status!");
  Find<QCheckBox>(setup_, "EnablePolling")->setChecked(false);
  EXPECT_FALSE(setup_.PollingTimer().isActive());
  edit_.close();
}

// The four lamps are stacked on one spot, so which of them is visible decides what the user sees.
// The test counts lamp ticks to check both the choice of lamp and the blinking.
TEST_F(ZymWindowsTest, StatusLampsLieAtOnePlaceAndAPrinterErrorBlinksThePollingLamps) {
  edit_.show();
  std::array<QToolButton*, 4> lamps{};
  for (std::size_t i = 0; i < lamps.size(); ++i)
    lamps[i] = Find<QToolButton>(edit_, ("Lamp" + std::to_string(i + 1)).c_str());
  for (QToolButton* lamp : lamps) {
    EXPECT_EQ(lamp->parentWidget()->objectName(), "StatusLamps");
    EXPECT_EQ(lamp->geometry(), lamps[0]->geometry()) << "one place for all four";
  }
  // Reads the four lamps in order. isVisible() needs a shown window, which is why the test opens
  // the editor first.
  const auto seen = [&] {
    std::array<bool, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = lamps[i]->isVisible();
    return out;
  };
  const auto opaque = [&] {
    return std::pair{lamps[0]->autoFillBackground(), lamps[1]->autoFillBackground()};
  };
  setup_.LampTick();  // not polling: the first lamp and the no-answer lamp
  EXPECT_EQ(seen(), (std::array<bool, 4>{true, false, false, true}));
  EXPECT_EQ(opaque(), std::pair(false, false));

  // The link's state is filled in by hand, without the "EnablePolling" box, so that lamp ticks
  // come from this test's own calls and can be counted.
  editor_.link.state().port_name = "COM3";
  ASSERT_TRUE(editor_.link.Init());
  editor_.link.state().polling = true;
  editor_.link.state().answering = true;
  editor_.link.state().system_error = true;
  std::vector<std::array<bool, 4>> shown;
  std::vector<std::pair<bool, bool>> blinks;
  // Before the loop the first lamp is visible and transparent. Each tick swaps the first two lamps
  // and flips their background together: tick 1 shows the second lamp opaque, tick 2 the first
  // transparent, tick 3 is like tick 1. The third lamp stays lit throughout.
  for (int tick = 0; tick < 3; ++tick) {
    setup_.LampTick();
    shown.push_back(seen());
    blinks.push_back(opaque());
  }
  EXPECT_EQ(shown, (std::vector<std::array<bool, 4>>{
                       {false, true, true, false}, {true, false, true, false}, {false, true, true, false}}));
  EXPECT_EQ(blinks, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {true, true}}));
  // After an odd number of ticks the lamps are opaque, so this tick also shows that clearing the
  // error takes the background away and does not just stop it changing.
  editor_.link.state().system_error = false;
  setup_.LampTick();
  EXPECT_EQ(opaque(), std::pair(false, false)) << "without an error the lamps stay transparent";
  lamps[0]->click();
  EXPECT_EQ(nav_.shown, (std::vector<std::string>{"PrinterStatusForm"}));
  edit_.close();
}

TEST_F(ZymWindowsTest, PrintWindowRefusesAnEmptyWorkspaceAndLogsManualSending) {
  // Works on a window that was not shown, because click() needs an enabled button and not a
  // visible one.
  Find<QPushButton>(print_, "Button1")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "The Editor Box is Empty. Nothing to Print!");
  EXPECT_EQ(prompt_.Messages().back().caption, "ZYM Editor Help");
  editor_.link.state().port_name = "COM3";
  editor_.link.Init();
  editor_.workspace.SetLines({"^b|1|^", "^C|^"});
  print_.show();
  EXPECT_EQ(print_.findChild<QGroupBox*>()->title(), " Setup and Control Print Job ");
  // One press handles one line. The log gets the first of the two workspace lines, and that line
  // is left as a pending request for the link.
  Find<QPushButton>(print_, "Button1")->click();
  EXPECT_EQ(Find<QPlainTextEdit>(print_, "OutputLog")->toPlainText(), "^b|1|^");
  EXPECT_TRUE(editor_.link.request().pending);
  print_.close();
}

TEST_F(ZymWindowsTest, RegionWindowShowsTheCurrentRegion) {
  ZymEditImageWindow image(context_, editor_);
  editor_.regions.SetupImages();
  // Kind 1 at left 20, top 30, with the starting size of 50 by 20 that the position check below
  // reads back. The result is optional and is dereferenced without a check, so the prepared
  // regions must have room.
  const int r = *editor_.regions.Place(1, 20, 30);
  editor_.regions.current = static_cast<std::uint8_t>(r);
  image.show();
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&image));  // every control and text in sight
  EXPECT_EQ(image.windowTitle(), "Text Region");
  // Reads the number behind each pair of arrows from its "position" property. A missing property
  // would read as 0, so the expected lists use mostly non-zero values.
  const auto positions = [&] {
    std::vector<int> out;
    for (const char* arrows : {"UpDown1", "UpDown2", "UpDown3", "UpDown4"})
      out.push_back(Find<QWidget>(image, arrows)->property("position").toInt());
    return out;
  };
  EXPECT_EQ(positions(), (std::vector<int>{20, 30, 20, 50})) << "left, top, height, width";
  // The width grows by the starting increment of one, 50 to 51. The new value has to reach three
  // places: the template text in the state, the arrows' position and the label.
  Find<QToolButton>(image, "WidthUp")->click();
  EXPECT_EQ(editor_.state.geometry.width_text, "51");
  EXPECT_EQ(positions(), (std::vector<int>{20, 30, 20, 51}));
  EXPECT_EQ(Find<QLabel>(image, "PositionLabel")->text(), "[X = 20 Y = 30] [W = 51 H = 20]");
  // MoveTo changes the region behind the window's back, so ShowCurrent is needed to bring the
  // label and arrows up to Y = 5 before the next step.
  editor_.regions.MoveTo(r, 20, 5);
  image.ShowCurrent();
  Find<QComboBox>(image, "MoveIncrement")->setCurrentIndex(1);  // "Move By 10"
  // From top 5 a step of 10 would give -5, which is held at 0. The region and the arrows take the
  // 0, while the label keeps Y = 5 until the next change writes it again.
  Find<QToolButton>(image, "MoveUp")->click();                  // clamped at 0: the texts stay
  EXPECT_EQ(editor_.regions.region(r).rect.top, 0);
  EXPECT_EQ(Find<QLabel>(image, "PositionLabel")->text(), "[X = 20 Y = 5] [W = 51 H = 20]");
  EXPECT_EQ(positions(), (std::vector<int>{20, 0, 20, 51})) << "the clamped top";
  // Width and height swap, 51 by 20 becoming 20 by 51, and the label is rewritten, so it now shows
  // the clamped top of 0 as well.
  Find<QRadioButton>(image, "Rotate180")->click();  // a quarter turn, as "90" gives
  EXPECT_EQ(Find<QLabel>(image, "PositionLabel")->text(), "[X = 20 Y = 0] [W = 20 H = 51]");
  EXPECT_EQ(positions(), (std::vector<int>{20, 0, 51, 20}));
  image.close();
}

TEST_F(ZymWindowsTest, PlacingDrawsTheRegionsPictureAndTheTurnTurnsThatPicture) {
  ZymEditImageWindow image(context_, editor_);
  RegionImage* text = ShowWithATextRegionAt({40, 60});
  // A copy, not a reference: the turn replaces the region's picture later, and the copy is what
  // the turned one is compared with.
  const QImage placed = text->picture();
  ASSERT_EQ(placed.size(), QSize(50, 20));
  // Counts black pixels in row 0. On a picture 50 wide, a solid edge gives 50 and a dotted one
  // something between 1 and 49, which tells the two kinds of frame apart.
  const auto top_edge = [](const QImage& picture) {
    int black = 0;
    for (int x = 0; x < picture.width(); ++x) black += picture.pixelColor(x, 0) == QColor(Qt::black);
    return black;
  };
  EXPECT_GT(top_edge(placed), 0);
  EXPECT_LT(top_edge(placed), 50) << "dotted";
  EXPECT_EQ(placed.pixelColor(25, 10), QColor(Qt::white));
  editor_.state.tool = Tool::kBox;
  Click(edit_.Graphics().panel(), {200, 60});
  const QImage& box = edit_.Graphics().image(1)->picture();
  ASSERT_EQ(box.size(), QSize(50, 20));
  EXPECT_EQ(top_edge(box), 50) << "solid";

  // Placing the box came last, so the text region is made current again; otherwise the turn would
  // not be sure to act on the picture held in `text`.
  editor_.regions.current = 0;
  image.show();
  Find<QRadioButton>(image, "Rotate90")->click();
  const QImage& turned = text->picture();
  ASSERT_EQ(turned.size(), QSize(20, 50));
  // With a height of 20, the pixel (25, 0) lands at (19, 25), and the corner (49, 0) lands at (19,
  // 49). The dots must match one by one, which a newly drawn frame would not guarantee.
  for (int x = 0; x < 50; ++x)  // (x, y) -> (height - 1 - y, x): the top edge is now the right edge
    EXPECT_EQ(turned.pixelColor(19, x), placed.pixelColor(x, 0)) << x;
  // This pixel comes from (25, 9) of the placed picture, inside the frame, so the inside has
  // stayed white.
  EXPECT_EQ(turned.pixelColor(10, 25), QColor(Qt::white));
  EXPECT_EQ(text->size(), QSize(20, 50));
  image.close();
  edit_.close();
}

// Builds the drag controller on its own, without the editor window, so that a hook can be made to
// throw. The exception must be caught and logged, and the drag must be over afterwards.
TEST_F(ZymWindowsTest, ADragHandlerThatThrowsIsLoggedByNameAndTheDragEnds) {
  editor_.regions.SetupImages();
  ASSERT_EQ(editor_.regions.Place(1, 40, 60), 0);
  // The drop's hook fails: the region label cannot be written.
  GraphicsWorkspace workspace(editor_.regions, nullptr);
  DragController::Hooks hooks;
  hooks.region_dropped = [](int) { throw std::runtime_error("Label gone"); };
  DragController drag(workspace, editor_.regions, std::move(hooks));
  // The log has to be attached before the drag, since the line checked below is written while the
  // release is handled.
  drag.SetExceptionLog(&shell_.exceptions);
  RegionImage* image = workspace.image(0);
  Mouse(image, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  // The grip is at (5, 5), so going to (25, 35) shifts the region by 20 and 30: its left edge goes
  // from 40 to 60.
  Mouse(image, QEvent::MouseMove, {25, 35}, Qt::LeftButton);
  Mouse(image, QEvent::MouseButtonRelease, {25, 35}, Qt::NoButton);
  EXPECT_EQ(shell_.exceptions.TakeLines(),
            std::vector<std::string>{"Label gone - ZYMEditForm::Image1EndDrag"});
  EXPECT_EQ(editor_.regions.region(0).rect.left, 60) << "moved before the failing step";
  // The mark is the region's index plus one, so region 0 is marked as 1; a refused drop elsewhere
  // in these tests leaves 0. It is set even though the hook failed.
  EXPECT_EQ(editor_.regions.marked, 1);
  // If the exception had left the drag running, this move would shift the region again.
  Mouse(image, QEvent::MouseMove, {45, 45}, Qt::LeftButton);  // no drag goes on
  EXPECT_EQ(editor_.regions.region(0).rect.left, 60);
}

TEST_F(ZymWindowsTest, RegionWindowShowsThePageOfTheRegionsKindOrOfThePressedTool) {
  ZymEditImageWindow image(context_, editor_);
  auto* pages = Find<QStackedWidget>(image, "RegionPages");
  const auto shown_page = [&] { return pages->currentWidget()->objectName(); };
  // The regions have not been set up yet, so index 0 is a sample entry without a kind. The window
  // then falls back to the text page, and showing it must not give the region a kind.
  editor_.regions.current = 0;  // a sample region: no kind
  image.show();
  EXPECT_EQ(image.windowTitle(), "Unknown Region");
  EXPECT_EQ(shown_page(), "TextPage");
  EXPECT_EQ(editor_.regions.region(0).kind, RegionKind::kNone);
  image.close();

  editor_.regions.SetupImages();
  const struct {
    int tool;
    const char* page;
    const char* caption;
  } kinds[] = {{1, "TextPage", "Text Region"},
               {2, "BarcodePage", "Barcode Region"},
               {3, "LinePage", "Line Region"},
               {4, "BoxPage", "Region"},
               {5, "GraphicsPage", "Grahpics Region"}};
  // Each kind gets its own left edge, ten times its tool number, so the regions lie at 10, 20, 30,
  // 40 and 50. The first of them is recognised by X = 10 at the end of the test.
  for (const auto& kind : kinds) {
    const int index = *editor_.regions.Place(kind.tool, 10 * kind.tool, 40);
    editor_.regions.current = static_cast<std::uint8_t>(index);
    image.show();
    EXPECT_EQ(image.windowTitle(), kind.caption) << kind.tool;
    EXPECT_EQ(shown_page(), kind.page) << kind.tool;
    image.close();
  }
  // The outline goes with the region shown, away from the one dropped last.
  editor_.regions.marked = 1;
  editor_.regions.current = 2;
  image.show();
  EXPECT_EQ(editor_.regions.outlined, 2);
  EXPECT_TRUE(editor_.regions.outline_shown());
  image.close();
  EXPECT_FALSE(editor_.regions.outline_shown());
  // Opened by a region tool: that tool's page, whatever the region's kind.
  editor_.state.tool = Tool::kBarCode;
  editor_.regions.current = 0;
  image.show();
  // The two answers come from different places: the caption from the region's kind, which is text
  // for region 0, and the page from the tool that is pressed.
  EXPECT_EQ(image.windowTitle(), "Text Region");
  EXPECT_EQ(shown_page(), "BarcodePage");
  EXPECT_EQ(edit_.Graphics().image(0)->toolTip(), "[X = 10 Y = 40] [W = 50 H = 20]");
  image.close();
}

TEST_F(ZymWindowsTest, RegionWindowControlsWaitForARegionAndTheHelpLineFollowsTheWindow) {
  ZymEditImageWindow image(context_, editor_);
  auto* help = Find<QLabel>(edit_, "HelpLine");
  auto* list = Find<QListWidget>(image, "RegionList");
  // No region is chosen before the window opens, so its controls must start disabled and the list
  // must stand on its last row.
  editor_.regions.current = kNoRegion;
  image.show();
  EXPECT_EQ(help->text(), "Move, Size or define Template or Region!");
  // isHidden() is used because the editor window is not open in this test. isVisible() would be
  // false for any child of an unopened window, whereas isHidden() tells whether the label itself
  // was hidden.
  EXPECT_FALSE(help->isHidden());
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(2)->text(), "Select Region");
  for (const char* control : {"MoveUp", "WidthUp", "MoveIncrement", "RotateGroup"})
    EXPECT_FALSE(Find<QWidget>(image, control)->isEnabled()) << control;
  // Choosing a row takes effect at once: the row number becomes the current region and the
  // controls come alive without reopening the window.
  list->setCurrentRow(1);  // "Region 2"
  EXPECT_EQ(editor_.regions.current, 1);
  for (const char* control : {"MoveUp", "WidthUp", "MoveIncrement", "RotateGroup"})
    EXPECT_TRUE(Find<QWidget>(image, control)->isEnabled()) << control;
  EXPECT_EQ(Find<QLabel>(image, "PositionLabel")->text(), "[X = 10 Y = 40] [W = 50 H = 20]");
  image.close();
  EXPECT_EQ(help->text(), "");
  EXPECT_TRUE(help->isHidden());
}

TEST_F(ZymWindowsTest, EventLampAppearsInFrontOnAnErrorBlinksAndOpensTheViewer) {
  edit_.show();
  auto* lamp = Find<QToolButton>(edit_, "Image51");
  EXPECT_TRUE(lamp->isHidden());
  EXPECT_FALSE(lamp->isEnabled());
  // Raising the lamp changes the editor's state; the separate event_lamp_changed() call makes the
  // window follow. The tests make both calls, in this order, wherever the lamp is to change on
  // screen.
  editor_.event_lamp.Raise();
  editor_.event_lamp_changed();
  EXPECT_TRUE(lamp->isVisible());
  EXPECT_TRUE(lamp->isEnabled());
  std::vector<bool> blinks;
  // The lamp starts visible, so three ticks give hidden, visible, hidden.
  for (int tick = 0; tick < 3; ++tick) {
    editor_.event_lamp.tick();
    editor_.event_lamp_changed();
    blinks.push_back(lamp->isVisible());
  }
  EXPECT_EQ(blinks, (std::vector<bool>{false, true, false}));
  // A fourth tick brings the lamp back into view before it is clicked.
  editor_.event_lamp.tick();
  editor_.event_lamp_changed();
  lamp->click();
  EXPECT_EQ(nav_.beside, std::vector<std::string>{"EventViewerForm"});
  // Lowering has to win over blinking: the tick that follows must not show the lamp again.
  editor_.event_lamp.Lower();
  editor_.event_lamp.tick();  // the blink timer's last tick changes nothing
  editor_.event_lamp_changed();
  EXPECT_TRUE(lamp->isHidden());
  EXPECT_FALSE(lamp->isEnabled());
  edit_.close();
}

TEST_F(ZymWindowsTest, ZoomButtonsAndTheAdjustTemplateBoxStayHidden) {
  edit_.show();
  for (const char* zoom : {"ZoomIn", "ZoomOut"}) {
    auto* button = Find<QToolButton>(edit_, zoom);
    EXPECT_TRUE(button->isHidden()) << zoom;
    EXPECT_EQ(button->toolTip(), zoom == std::string("ZoomIn") ? "Zoom In!" : "Zoom Out!");
  }
  auto* adjust = Find<QGroupBox>(edit_, "AdjustTemplateBox");
  EXPECT_EQ(adjust->title(), "Adjust Template");
  // The box is forced into view first. Otherwise the checks below would pass without showing that
  // the preferences click hides and disables it.
  adjust->setEnabled(true);
  adjust->show();
  Find<QPushButton>(edit_, "PreferencesButton")->click();  // hides the pop-up boxes first
  EXPECT_TRUE(adjust->isHidden());
  EXPECT_FALSE(adjust->isEnabled());
  edit_.close();
}

// Opens the port monitor from the editor and looks at it twice: while it would stand as a modal
// window, and after it has closed. It runs with recording off and on, since the record button's
// text depends on that.
TEST_F(ZymWindowsTest, MonitorOpensDisplayOnlyWithoutThePortsReceiveAndRestoresItsButtons) {
  ::zav::printer::testing::RecordingPortView port_view;
  WindowMonitorView monitor_view;
  PrinterPorts ports{shell_, port_view, monitor_view, ports_.opener(),
                     [](std::string_view) { return platform::OpenedByteChannel{}; }};
  SerialMonitorWindow monitor(context_, ports);
  nav_.windows["SerialMonitorForm"] = &monitor;
  edit_.SetMonitorPorts(&ports);
  auto* quit = Find<QToolButton>(monitor, "SpeedButton2");
  auto* record = Find<QToolButton>(monitor, "SpeedButton9");
  for (const bool recording : {false, true}) {
    // Set again in each round, so the check inside the hook shows that this click switched
    // receiving off.
    ports.layer.serial.receive_enabled = true;
    ports.monitor.record = recording;
    bool checked = false;
    // The hook runs inside the button click. A failed ASSERT leaves just the hook and not the
    // test, with `checked` still false, so the check after the click catches both that case and a
    // monitor that was not opened.
    nav_.while_modal = [&](const std::string& name) {
      ASSERT_EQ(name, "SerialMonitorForm");
      EXPECT_FALSE(ports.layer.serial.receive_enabled);
      EXPECT_TRUE(ports.monitor.display_only[1]);
      EXPECT_TRUE(quit->isHidden());
      EXPECT_FALSE(quit->isEnabled());
      EXPECT_FALSE(record->isHidden());
      EXPECT_TRUE(record->isEnabled());
      EXPECT_EQ(record->text(), recording ? "RecordStatus" : "Record Off");
      EXPECT_EQ(record->toolTip(), "Turns Recording On / Off!");
      checked = true;
    };
    Find<QPushButton>(edit_, "MonitorButton")->click();
    EXPECT_TRUE(checked);
    // After the modal call returns the two buttons have changed places again: quit is back, and
    // record is hidden and disabled.
    EXPECT_FALSE(quit->isHidden());
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_TRUE(record->isHidden());
    EXPECT_FALSE(record->isEnabled());
  }
  std::vector<std::string> events;
  // Two rounds with one entering and one leaving line make four events. The searched text must
  // begin at the third character, so the longer message, 40 characters, ends at 42 and fits in the
  // 45 kept.
  for (const auto& line : shell_.events.TakeLines())
    if (line.text.find("Port Monitor") != std::string::npos) events.push_back(line.text.substr(0, 45));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].find("Entering Port Monitor From ZYM Editor!"), 2u);
  EXPECT_EQ(events[1].find("Leaving Port Monitor Back To ZYM Editor!"), 2u);
  // The hook refers to a variable of a loop round that has ended, so it must not stay callable.
  nav_.while_modal = nullptr;
}

TEST_F(ZymWindowsTest, StatusWindowShowsTheDecodedAnswerAndItsResetAsksTheLinkWhileTheEditorIsActive) {
  download::PrinterStatusForm form;
  // Must be registered before the second set-up window is built. The fixture's own setup_ was made
  // earlier, when no status window was known, so it cannot serve here.
  nav_.windows["PrinterStatusForm"] = &form;
  ZymCommSetupWindow setup(context_, editor_);  // takes the status window when it is built
  f_.printer.SetStatusBits({0x04, 0, 0, 0, 0});
  editor_.link.state().port_name = "COM3";
  ASSERT_TRUE(editor_.link.Init());
  editor_.link.state().polling = true;
  // Two polls are needed. The first writes the status request to the line, and the second takes in
  // the answer and fills the form.
  Poll(setup);
  EXPECT_EQ(f_.Writes(), std::vector<std::string>{"^Se|^"});
  Poll(setup);
  EXPECT_EQ(Find<QGroupBox>(form, "GroupBox1")->title(), " COM3 Printer Status ");
  EXPECT_TRUE(Find<QLabel>(form, "Label1")->text().startsWith("Raw Data: *S|"));
  EXPECT_EQ(Find<QLabel>(form, "Label3")->text(), "Printer is Idle.");
  EXPECT_EQ(Find<QLabel>(form, "Label6")->text(), "Paper Out!!!");
  EXPECT_EQ(Find<QLabel>(form, "Label28")->text(), "Printer Pocketed.");
  EXPECT_EQ(Find<QLabel>(form, "Label29")->text(), "No Print Jobs Processed!");
  EXPECT_EQ(Find<QLabel>(form, "Label33")->text(),
            "Break->0  Frame->0  RxOverrun->0  TxFull->0  Overrun->0  RxParity->0");

  // The reset button belongs to a window that other modules may use too, so it reaches this link
  // only while the editor is active. The kind is compared first, to show that the inactive click
  // left no reset behind.
  editor_.state.active = false;
  Find<QPushButton>(form, "Button1")->click();
  EXPECT_NE(editor_.link.request().kind, RequestKind::kReset);
  editor_.state.active = true;
  Find<QPushButton>(form, "Button1")->click();
  EXPECT_TRUE(editor_.link.request().pending);
  EXPECT_EQ(editor_.link.request().kind, RequestKind::kReset);
  // The click merely leaves a pending request; the next polling tick sends it as "^r|^".
  Poll(setup);
  EXPECT_EQ(f_.Writes().back(), "^r|^");
  EXPECT_EQ(Find<QLabel>(form, "Label3")->text(), "") << "the reset clears the status texts";
}

TEST_F(ZymWindowsTest, CloseReturnsInTheFullToolAndAsksFirstInTheEditorOnlyRelease) {
  edit_.show();
  EXPECT_TRUE(editor_.state.active);
  EXPECT_EQ(nav_.notices, 1) << "activation asks for the distribution notice";
  edit_.close();
  // With several modules, closing hides the window, marks the editor inactive and leaves the
  // program running, without a question.
  EXPECT_FALSE(edit_.isVisible());
  EXPECT_FALSE(editor_.state.active);
  EXPECT_TRUE(prompt_.Messages().empty());
  EXPECT_FALSE(nav_.terminated);

  // From here on the editor is the whole application, so closing it would end the program and has
  // to be confirmed.
  shell_.config.SetFlag(kSeveralModules, false);
  edit_.show();
  EXPECT_TRUE(Find<QPushButton>(edit_, "SpeedButton1")->isHidden()) << "no Back button alone";
  prompt_.QueueButton(QMessageBox::Cancel);
  edit_.close();
  // Cancel must undo the close completely. The window stays and the editor is still active, which
  // the port and status handling rely on.
  EXPECT_TRUE(edit_.isVisible());
  EXPECT_TRUE(editor_.state.active);
  EXPECT_EQ(prompt_.Messages().back().text, "If you are ready to Exit-Press OK");
  EXPECT_EQ(prompt_.Messages().back().caption, "Exit Application?");
  prompt_.QueueButton(QMessageBox::Ok);
  edit_.close();
  EXPECT_FALSE(edit_.isVisible());
  EXPECT_TRUE(nav_.terminated);
}

TEST_F(ZymWindowsTest, PreferencesApplyTheirRowsAndAChangedInventoryChoiceAsksAgain) {
  edit_.show();
  // The port is opened before the preferences are applied, because a changed inventory choice is
  // turned into a request to the link.
  editor_.link.state().port_name = "COM3";
  editor_.link.Init();
  Find<QPushButton>(edit_, "PreferencesButton")->click();
  auto* box = Find<QGroupBox>(edit_, "PreferencesBox");
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->pos(), QPoint(128, 128));
  EXPECT_TRUE(Find<QRadioButton>(*box, "OutputToEditor")->isChecked());
  Find<QCheckBox>(*box, "ShowCommandToolBar")->setChecked(false);
  Find<QRadioButton>(*box, "OutputToPrinter")->setChecked(true);
  // Moves the choice away from the condensed inventory. Apply notices the difference and asks the
  // printer again.
  Find<QRadioButton>(*box, "Complete")->click();
  Find<QPushButton>(*box, "ApplyPreferences")->click();
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(Find<QGroupBox>(edit_, "PrinterToolBar")->isVisible());
  EXPECT_EQ(editor_.state.preferences.output, ToolBarOutput::kPrinter);
  EXPECT_FALSE(editor_.state.preferences.condensed_inventory);
  EXPECT_TRUE(editor_.link.request().pending);
  EXPECT_EQ(editor_.link.request().kind, RequestKind::kInventory);

  // Cleared by hand, since no poll runs here to send the request. Left standing, it could not be
  // told from a new one.
  editor_.link.request().pending = false;
  Find<QPushButton>(edit_, "PreferencesButton")->click();
  Find<QPushButton>(*box, "ApplyPreferences")->click();  // the choice unchanged: nothing asked
  EXPECT_FALSE(editor_.link.request().pending);
  // Sends the event that a pointer entering the button would cause, as a test run has no real
  // pointer over the window.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(Find<QPushButton>(edit_, "ClearWorkspace"), &enter);
  EXPECT_EQ(Find<QLabel>(edit_, "HelpLine")->text(), "Clears Editor Workspace!");
  edit_.close();
}

TEST_F(ZymWindowsTest, PrinterChoiceAndPrintJobBoxes) {
  edit_.show();
  EXPECT_EQ(Find<QPushButton>(edit_, "PrinterChoice")->toolTip(), "QZL-81");
  Find<QPushButton>(edit_, "PrinterChoice")->click();
  auto* choice = Find<QGroupBox>(edit_, "PrinterChoiceBox");
  EXPECT_TRUE(choice->isVisible());
  // Changing the row is already the choice: tip, model code and geometry follow, and the box
  // closes without a further button.
  Find<QListWidget>(*choice, "PrinterList")->setCurrentRow(2);
  EXPECT_EQ(Find<QPushButton>(edit_, "PrinterChoice")->toolTip(), "WQB80");
  EXPECT_EQ(editor_.state.model_code, 7);
  EXPECT_EQ(TemplateLine(editor_.state.geometry), "^T|0|R|66|156|1|^");
  EXPECT_FALSE(choice->isVisible());

  Find<QPushButton>(edit_, "PrintJob")->click();
  EXPECT_TRUE(Find<QGroupBox>(edit_, "PrintJobBox")->isVisible());
  // Opening the box also appends a print line with placeholders to the workspace, for the user to
  // fill in.
  EXPECT_EQ(editor_.workspace.lines().back(), "^P|0|<copies>|<pr1_data>|<pr2_data>|...|<prN_data>|^");
  EXPECT_EQ(editor_.state.tool, Tool::kPrintJob);
  Find<QPushButton>(edit_, "PrintJobClose")->click();
  EXPECT_FALSE(Find<QGroupBox>(edit_, "PrintJobBox")->isVisible());
  Find<QPushButton>(edit_, "PrintJob")->click();
  Click(Find<QFrame>(edit_, "TopBar"), {2, 2});  // the bar hides the boxes and shows the event viewer
  EXPECT_FALSE(Find<QGroupBox>(edit_, "PrintJobBox")->isVisible());
  EXPECT_EQ(nav_.beside, std::vector<std::string>{"EventViewerForm"});
  edit_.close();
}

TEST_F(ZymWindowsTest, ARegionToolPlacesOneRegionWhereThePanelIsClicked) {
  editor_.regions.SetupImages();
  edit_.show();
  EXPECT_TRUE(Find<QToolButton>(edit_, "RegionTool1")->isChecked()) << "\"Text Region\" is down at start";
  // Pressing the tool asks for the region window. The navigator just records the name, so the tool
  // is still pressed when the panel is clicked next.
  Find<QToolButton>(edit_, "RegionTool4")->click();  // "Box Region"
  EXPECT_EQ(nav_.shown.back(), "ZYMEditImageForm");
  EXPECT_FALSE(Find<QToolButton>(edit_, "RegionTool1")->isChecked());
  auto* panel = edit_.Graphics().panel();
  Click(panel, {30, 40});
  Click(panel, {90, 90});  // the tool is spent: nothing more
  // The next free index is 1, so the second click placed nothing. The region lies where the first
  // click fell, in its starting size of 50 by 20.
  EXPECT_EQ(editor_.regions.next_region(), 1);
  EXPECT_EQ(edit_.Graphics().image(0)->geometry(), QRect(30, 40, 50, 20));
  EXPECT_EQ(edit_.Graphics().image(0)->toolTip(), "Box R=0");
  EXPECT_EQ(editor_.state.tool, Tool::kIdle);
  edit_.close();
}

TEST_F(ZymWindowsTest, DraggingARegionMovesAndMarksItAndThePreviewScalesIt) {
  auto& graphics = edit_.Graphics();
  RegionImage* image = ShowWithATextRegionAt({50, 200});
  // Grabbed at (5, 5) and let go at (25, 15), the region shifts by 20 and 10, from (50, 200) to
  // (70, 210). The ruler mark shows the region's left edge, 70, and not the pointer's place, and
  // disappears with the drop.
  Mouse(image, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  Mouse(image, QEvent::MouseMove, {25, 15}, Qt::LeftButton);
  EXPECT_EQ(graphics.horizontal_ruler()->mark(), 70) << "the cross-hair follows";
  Mouse(image, QEvent::MouseButtonRelease, {25, 15}, Qt::NoButton);
  EXPECT_EQ(image->geometry(), QRect(70, 210, 50, 20));
  EXPECT_EQ(editor_.regions.marked, 1);
  EXPECT_TRUE(editor_.regions.outline_shown());
  EXPECT_FALSE(graphics.horizontal_ruler()->mark());
  EXPECT_EQ(Find<QLabel>(edit_, "RegionLabel")->text(), "Region: X = 70 Y = 210");
  // Acts on the region marked by the drop, here from 70 to 69.
  Find<QToolButton>(edit_, "MoveLeft")->click();  // the marked region by one
  EXPECT_EQ(image->x(), 69);

  Find<QRadioButton>(edit_, "PreviewView")->setChecked(true);
  EXPECT_EQ(graphics.panel()->geometry(), QRect(8, 15, 180, 450));
  EXPECT_FALSE(graphics.horizontal_ruler()->isVisible());
  // The factor is about 0.397 and results are cut, not rounded: 69 gives 27.4 and 27, 210 gives
  // 83.5 and 83, 50 gives 19.9 and 19, 20 gives 7.9 and 7. The panel's 180 by 450 is a size of its
  // own, as 496 times the factor would be 197.
  EXPECT_EQ(image->geometry(), QRect(27, 83, 19, 7));  // each value times 496/1248
  EXPECT_EQ(Find<QLabel>(edit_, "WorkspaceSizeLabel")->text(), "Workspace Width=180 Height=450");
  Mouse(image, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton);  // nothing is dragged in the preview
  Mouse(image, QEvent::MouseMove, {20, 20}, Qt::LeftButton);
  Mouse(image, QEvent::MouseButtonRelease, {20, 20}, Qt::NoButton);
  EXPECT_EQ(image->pos(), QPoint(27, 83));
  // The design values come back exactly because the region keeps them during the preview. Scaling
  // the shown 27 back up would give 67 and not 69.
  Find<QRadioButton>(edit_, "DesignView")->setChecked(true);
  EXPECT_EQ(image->geometry(), QRect(69, 210, 50, 20));
  EXPECT_EQ(graphics.panel()->size(), QSize(496, 1248));
  edit_.close();
}

TEST_F(ZymWindowsTest, ADropOnAToolBarIsRefusedAndTheDraggedRegionOrPanelGoesBack) {
  auto& graphics = edit_.Graphics();
  RegionImage* image = ShowWithATextRegionAt({50, 200});
  auto* bar = Find<QGroupBox>(edit_, "PrinterToolBar");
  // The bar's geometry is in the window's coordinates, so its centre is turned into a screen point
  // through the window. The point is taken once and used for both drags.
  const QPoint on_bar = edit_.mapToGlobal(bar->geometry().center());
  // The dragged widget moves under the mouse: each event's point is where the bar is.
  const auto over_bar = [&](QWidget* widget, QEvent::Type type, Qt::MouseButtons held) {
    Mouse(widget, type, widget->mapFromGlobal(on_bar), held);
  };
  Mouse(image, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  over_bar(image, QEvent::MouseMove, Qt::LeftButton);
  over_bar(image, QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(image->geometry(), QRect(50, 200, 50, 20));
  // A refused drop leaves no trace: the region is at its old place, nothing is marked and the
  // ruler's mark is gone.
  EXPECT_EQ(editor_.regions.marked, 0);
  EXPECT_FALSE(graphics.horizontal_ruler()->mark());
  // The panel can be dragged as well and follows the same rule, so its place is remembered before
  // it is dropped on the bar.
  const QPoint panel_at = graphics.panel()->pos();
  Mouse(graphics.panel(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  over_bar(graphics.panel(), QEvent::MouseMove, Qt::LeftButton);
  over_bar(graphics.panel(), QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(graphics.panel()->pos(), panel_at);
  edit_.close();
}

TEST_F(ZymWindowsTest, BoxesMoveByTheirFrameAndThePanelByTheDistanceDragged) {
  edit_.show();
  Find<QPushButton>(edit_, "PreferencesButton")->click();
  auto* box = Find<QGroupBox>(edit_, "PreferencesBox");
  // The press falls on the frame, clear of the controls inside. From (3, 3) to (43, 23) is 40 and
  // 20, which takes the box from (128, 128) to (168, 148).
  Mouse(box, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton);
  Mouse(box, QEvent::MouseMove, {43, 23}, Qt::LeftButton);
  Mouse(box, QEvent::MouseButtonRelease, {43, 23}, Qt::NoButton);
  EXPECT_EQ(box->pos(), QPoint(168, 148));
  auto& graphics = edit_.Graphics();
  const QPoint start = graphics.panel()->pos();
  Mouse(graphics.panel(), QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  Mouse(graphics.panel(), QEvent::MouseMove, {110, 90}, Qt::LeftButton);
  Mouse(graphics.panel(), QEvent::MouseButtonRelease, {110, 90}, Qt::NoButton);
  EXPECT_EQ(graphics.panel()->pos(), start + QPoint(10, -10));
  // QRect::bottom() is the last row inside, so adding 1 gives the first row below the ruler, where
  // the panel must begin.
  EXPECT_EQ(graphics.horizontal_ruler()->geometry().bottom() + 1, graphics.panel()->y())
      << "the rulers follow";
  Find<QPushButton>(edit_, "EndButton")->click();
  // The same reckoning for the panel: its end is brought to row 400 of the area.
  EXPECT_EQ(graphics.panel()->geometry().bottom() + 1, 400);
  Find<QPushButton>(edit_, "HomeButton")->click();
  EXPECT_EQ(graphics.panel()->pos(), QPoint(8, 34));
  edit_.close();
}

TEST_F(ZymWindowsTest, PreviewPutsTheWorkspaceBoxBesideThePanelAndReopeningKeepsTheView) {
  edit_.show();
  auto& graphics = edit_.Graphics();
  auto* box = Find<QGroupBox>(edit_, "WorkspaceBox");
  const QPoint design_box = box->pos();
  Find<QRadioButton>(edit_, "PreviewView")->setChecked(true);
  const QWidget* panel = graphics.panel();
  // The panel sits inside another widget, so its right edge is first mapped into window
  // coordinates; the box then begins 10 pixels further right.
  EXPECT_EQ(box->x(), panel->mapTo(&edit_, QPoint(panel->width(), 0)).x() + 10);
  edit_.close();
  edit_.show();
  EXPECT_TRUE(Find<QRadioButton>(edit_, "PreviewView")->isChecked());
  EXPECT_EQ(panel->geometry(), QRect(8, 15, 180, 450)) << "the preview keeps its panel";
  Find<QRadioButton>(edit_, "DesignView")->setChecked(true);
  EXPECT_EQ(box->pos(), design_box);
  // Moves the panel away from its start, so that reopening has something to put back. In the
  // design view the place is reset, whereas the preview above kept its panel.
  graphics.PlacePanel({40, 60});
  edit_.close();
  edit_.show();  // the design panel back at its start place
  EXPECT_EQ(panel->geometry(), QRect(8, 32, 496, 1248));
  edit_.close();
}

TEST_F(ZymWindowsTest, ClicksOnTheWindowTheToolBarFramesAndTheTextBoxHideThePopUps) {
  edit_.show();
  auto* preferences = Find<QGroupBox>(edit_, "PreferencesBox");
  // Opens the preferences afresh for each target and returns whether they survived the click, so
  // one target's result does not carry over to the next.
  const auto open_then_click = [&](QWidget* target, QPoint at) {
    Find<QPushButton>(edit_, "PreferencesButton")->click();
    EXPECT_TRUE(preferences->isVisible());
    Click(target, at);
    return preferences->isVisible();
  };
  EXPECT_TRUE(open_then_click(preferences, {3, 3})) << "its own frame keeps it";
  // The casts give the list one element type, which the loop needs. For the text box the target is
  // its viewport, because that child is what receives the mouse events of a QPlainTextEdit.
  for (QWidget* target : {static_cast<QWidget*>(&edit_), static_cast<QWidget*>(&edit_.Graphics()),
                          Find<QWidget>(edit_, "PrinterToolBar"), Find<QWidget>(edit_, "EditorToolBar"),
                          Find<QPlainTextEdit>(edit_, "Workspace")->viewport()}) {
    EXPECT_FALSE(open_then_click(target, {2, 2})) << target->objectName().toStdString();
    EXPECT_FALSE(preferences->isEnabled());
  }
  Find<QPushButton>(edit_, "PrintJob")->click();
  EXPECT_EQ(Find<QGroupBox>(edit_, "PrintJobBox")->pos(), QPoint(200, 168));
  Find<QPushButton>(edit_, "PrinterChoice")->click();
  EXPECT_EQ(Find<QGroupBox>(edit_, "PrinterChoiceBox")->pos(), QPoint(8, 200));
  edit_.close();
}

TEST_F(ZymWindowsTest, ToolBarsFloatWhereAutoArrangePutsThemAndMoveByTheirFrames) {
  edit_.show();
  auto* editor_bar = Find<QGroupBox>(edit_, "EditorToolBar");
  auto* printer_bar = Find<QGroupBox>(edit_, "PrinterToolBar");
  const int top = edit_.Graphics().y() + 10;
  EXPECT_EQ(editor_bar->pos(), QPoint(575, top));
  // right() is the last column inside the bar, so adding 6 leaves a gap of 5 pixels between the
  // two bars.
  EXPECT_EQ(printer_bar->pos(), QPoint(editor_bar->geometry().right() + 6, top));
  EXPECT_EQ(Find<QGroupBox>(edit_, "WorkspaceBox")->pos(), QPoint(24, 472));
  const QPoint before = printer_bar->pos();
  Mouse(printer_bar, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton);
  // From (2, 2) to (-48, 32) is -50 and +30. Negative local values are normal here, as the pointer
  // leaves the widget to the left.
  Mouse(printer_bar, QEvent::MouseMove, {-48, 32}, Qt::LeftButton);
  Mouse(printer_bar, QEvent::MouseButtonRelease, {-48, 32}, Qt::NoButton);
  EXPECT_EQ(printer_bar->pos(), before + QPoint(-50, 30));
  Find<QPushButton>(edit_, "PreferencesButton")->click();
  // Applying arranges the bars again while auto arrange is on, which undoes the drag.
  Find<QPushButton>(edit_, "ApplyPreferences")->click();  // auto arrange is on
  EXPECT_EQ(printer_bar->pos(), before);
  edit_.close();
}

// Boxes that cannot be shown: every call throws.
class BrokenPrompt final : public ui::Prompt {
 public:
  void ShowMessage(QWidget*, const QString&, const QString&) override { throw std::runtime_error("No box"); }
  QMessageBox::StandardButton Ask(QWidget*, const QString&, const QString&,
                                  QMessageBox::StandardButtons) override {
    throw std::runtime_error("No box");
  }
  ui::FileDialogResult OpenFile(QWidget*, const ui::FileDialogRequest&) override {
    throw std::runtime_error("No box");
  }
  ui::FileDialogResult SaveFile(QWidget*, const ui::FileDialogRequest&) override {
    throw std::runtime_error("No box");
  }
};

// Swaps in a prompt that throws, so that each handler fails at its first message or file box. An
// exception must not escape into Qt's event handling; it has to end up in the log as its text
// followed by the handler's name.
TEST_F(ZymWindowsTest, HandlersLogWhatTheyThrowByNameAndTheWindowsStayUsable) {
  BrokenPrompt broken;
  UiContext context{shell_, broken, nav_};
  {
    ZymPrintWindow print(context, editor_);
    const struct {
      const char* button;
      const char* logged;
    } buttons[] = {{"Button1", "No box - TZYMPrintForm::Button1Click"},
                   {"Button3", "No box - TZYMPrintForm::Button3Click"},
                   {"Button4", "No box - TZYMPrintForm::Button4Click"}};
    for (const auto& b : buttons) {
      Find<QPushButton>(print, b.button)->click();  // the empty workspace's box fails
      // TakeLines also empties the log, so each round sees just the line of its own button.
      EXPECT_EQ(shell_.exceptions.TakeLines(), std::vector<std::string>{b.logged});
    }
    EXPECT_FALSE(editor_.link.request().pending);
  }
  ZymEditWindow edit(context, editor_);
  edit.show();
  Find<QPushButton>(edit, "LoadFile")->click();
  Find<QPushButton>(edit, "SaveStrings")->click();
  // The name in the log is the handler's and not the button's: "SaveStrings" is logged as
  // SpeedButton28Click. Keep these texts when renaming a control.
  EXPECT_EQ(shell_.exceptions.TakeLines(),
            (std::vector<std::string>{"No box - ZYMEditForm::LoadFileClick",
                                      "No box - ZYMEditForm::SpeedButton28Click"}));
  EXPECT_TRUE(edit.isVisible());
  // hide() sends no close event, so the active flag is taken down by hand before the local window
  // goes away.
  editor_.state.active = false;
  edit.hide();
}

TEST_F(ZymWindowsTest, AZymFileThatCannotBeReadIsLoggedAndKeepsTheWorkspace) {
  edit_.show();
  const auto unreadable = folder_.path() / "folder.ZYM";
  // A folder with the right extension gets past both the extension question and the check that the
  // name exists, and fails when its content is read.
  std::filesystem::create_directory(unreadable);
  Find<QPlainTextEdit>(edit_, "Workspace")->setPlainText("kept");
  prompt_.QueueFileAnswer({true, QString::fromStdString(unreadable.string()), 1});
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(shell_.exceptions.TakeLines(),
            std::vector<std::string>{"Cannot read " + unreadable.string() + " -DisplayZYMFile "});
  EXPECT_EQ(WorkspaceText(), "kept");
  edit_.close();
}

TEST(RotateZymImage, TheTopLeftPixelEndsTopRightAndTheSizesSwap) {
  QImage picture(3, 2, QImage::Format_RGB32);
  // One black pixel on white is enough to follow the turn. By (x, y) to (height - 1 - y, x) with
  // height 2, the pixel at (0, 0) goes to (1, 0).
  picture.fill(Qt::white);
  picture.setPixelColor(0, 0, Qt::black);
  QImage base(50, 50, QImage::Format_RGB32);
  base.fill(Qt::white);
  // The result's size comes from the turned picture, 3 by 2 becoming 2 by 3, and not from the 50
  // by 50 base.
  const QImage turned = RotateZymImage(picture, base);
  ASSERT_EQ(turned.size(), QSize(2, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(turned.pixelColor(x, y), (x == 1 && y == 0) ? QColor(Qt::black) : QColor(Qt::white))
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zav::printer::editor

namespace zav::printer::editor {
namespace {

// Esc is a stray key in the editor: it closes nothing, in either release, and the lines typed
// before it reach the file that Save writes.
TEST_F(ZymWindowsTest, EscLeavesTheEditorOpenWithTheTypedLinesForSave) {
  for (const bool alone : {false, true}) {
    shell_.config.SetFlag(kSeveralModules, !alone);
    // Both rounds share one editor, so the lines typed in the first must go before the second
    // begins.
    editor_.workspace.Clear();
    edit_.show();
    auto* workspace = Find<QPlainTextEdit>(edit_, "Workspace");
    QTest::keyClicks(workspace, "^b|1|^");
    QTest::keyClick(workspace, Qt::Key_Escape);
    // Esc is sent to the text box and then to the window itself, because the key could be handled
    // at either place.
    QTest::keyClick(&edit_, Qt::Key_Escape);
    EXPECT_TRUE(edit_.isVisible()) << alone;
    EXPECT_TRUE(editor_.state.active);
    EXPECT_TRUE(prompt_.Messages().empty()) << "no exit question";
    EXPECT_FALSE(nav_.terminated);
    const auto typed = folder_.path() / (alone ? "alone" : "full");
    prompt_.QueueFileAnswer({true, QString::fromStdString(typed.string()), 1});
    Find<QPushButton>(edit_, "SaveStrings")->click();
    // The name was typed without an extension, so the file is looked for with ".ZYM" added. The
    // typed line is ended by CR LF in the file.
    EXPECT_EQ(FileBytes(typed.string() + ".ZYM"), "^b|1|^\r\n") << alone;
    // Hides instead of closing: in the round where the editor stands alone, close() would ask the
    // exit question, for which no answer is queued.
    editor_.state.active = false;
    edit_.hide();
  }
}

// Save offers "Sample.ZYM" and adds the extension to a name typed without one, so that Load finds
// the file under its filter and takes it without a question, every byte as it was.
TEST_F(ZymWindowsTest, AZymFileSavedUnderANameWithoutExtensionLoadsBackByteForByte) {
  edit_.show();
  QTest::keyClicks(Find<QPlainTextEdit>(edit_, "Workspace"), "^T|0|R|66|156|1|^");
  editor_.state.language_mode = kJournalMode;
  Find<QToolButton>(edit_, "PrinterButton1")->click();  // ESC @ as a line of its own
  const auto typed = folder_.path() / "ticket1";
  prompt_.QueueFileAnswer({true, QString::fromStdString(typed.string()), 1});
  Find<QPushButton>(edit_, "SaveStrings")->click();
  const auto& request = prompt_.FileRequests().back();
  // The request's directory field carries the offered file name along with the folder, so its end
  // is what is compared.
  EXPECT_TRUE(request.directory.endsWith("Sample.ZYM")) << request.directory.toStdString();
  EXPECT_EQ(request.default_suffix, "ZYM");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].label, "*.ZYM");
  EXPECT_EQ(request.filters[1].patterns, "*.*");
  const auto saved = folder_.path() / "ticket1.ZYM";
  // The file holds the real ESC byte 0x1b, not the symbol shown in the text box, and both lines
  // end in CR LF.
  EXPECT_EQ(FileBytes(saved), "^T|0|R|66|156|1|^\r\n\x1b@\r\n");
  EXPECT_FALSE(std::filesystem::exists(typed));
  EXPECT_EQ(editor_.state.short_name, "ticket1.ZYM");

  // Emptied first, so that the lines found after loading can have come from the file alone.
  Find<QPushButton>(edit_, "ClearWorkspace")->click();
  EXPECT_EQ(WorkspaceText(), "");
  prompt_.QueueFileAnswer({true, QString::fromStdString(saved.string()), 1});
  Find<QPushButton>(edit_, "LoadFile")->click();
  // The text after << is evaluated just when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(prompt_.Messages().empty()) << prompt_.Messages().front().text.toStdString();
  // Loading starts in the folder of the file saved before.
  EXPECT_TRUE(
      prompt_.FileRequests().back().directory.endsWith(QString::fromStdString(folder_.path().string())));
  EXPECT_EQ(editor_.workspace.lines(), (std::vector<std::string>{"^T|0|R|66|156|1|^", "\x1b@"}));
  EXPECT_EQ(WorkspaceText(), QString::fromUtf8("^T|0|R|66|156|1|^\n\u241b@"));
  EXPECT_EQ(edit_.windowTitle(), QString::fromStdString("Harkon Instruments - ZYMEditor: " + saved.string()));
  edit_.close();
}

TEST_F(ZymWindowsTest, AFailedSaveTellsTheUserAndIsLogged) {
  edit_.show();
  QTest::keyClicks(Find<QPlainTextEdit>(edit_, "Workspace"), "^b|1|^");
  // The folder "gone" is not created, so the file cannot be opened for writing.
  const auto path = folder_.path() / "gone" / "a.ZYM";
  prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
  Find<QPushButton>(edit_, "SaveStrings")->click();
  // Stops the test if no message came, since the lines below index into the list.
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text,
            QString::fromStdString("Could NOT Save That File!!!\n" + path.string() +
                                   ": No such file or directory"));
  EXPECT_EQ(prompt_.Messages()[0].caption, "ZYM Help");
  EXPECT_EQ(shell_.exceptions.TakeLines(),
            std::vector<std::string>{"Cannot write " + path.string() + " - ZYMEditForm::SpeedButton28Click"});
  EXPECT_EQ(WorkspaceText(), "^b|1|^");
  edit_.close();
}

// A file that cannot be a template is refused at once, and the lines the user had stay.
TEST_F(ZymWindowsTest, AFileTooLargeForATemplateIsRefusedAtOnceAndTheWorkspaceStays) {
  edit_.show();
  Find<QPlainTextEdit>(edit_, "Workspace")->setPlainText("kept");
  // Each entry breaks one limit. The first two are 8 and 15 MiB against 1048576 bytes. The third
  // is small, but its second line has 4000 characters against 2000. The last is exactly 1048576
  // bytes, which the size limit still admits, so its 1048576 line ends meet the limit of 10000
  // lines.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } files[] = {{"zeros.ZYM", std::string(8u << 20, '\0'),
                "This File is Too Large for a ZYM Template. Limit is 1048576 Bytes!"},
               {"line.ZYM", std::string(15u << 20, 'x'),
                "This File is Too Large for a ZYM Template. Limit is 1048576 Bytes!"},
               {"long.ZYM", "^b|1|^\r\n" + std::string(4000, 'x'),
                "Line # 2 is Too Large for a ZYM Template. Limit is 2000 Characters in a single line!"},
               {"lines.ZYM", std::string(1u << 20, '\n'),
                "This File has Too Many Lines for a ZYM Template. Limit is 10000 Lines!"}};
  for (const auto& f : files) {
    const auto path = folder_.path() / f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    prompt_.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
    Find<QPushButton>(edit_, "LoadFile")->click();
    EXPECT_EQ(prompt_.Messages().back().text, f.message);
    EXPECT_EQ(prompt_.Messages().back().caption, "ZYM Help");
    EXPECT_EQ(WorkspaceText(), "kept") << f.name;
    // The title would name the file after a successful load, so it must still be the plain one
    // here.
    EXPECT_EQ(edit_.windowTitle(), "Pervane - ZYMEditor");
  }
  edit_.close();
}

// While the link is open and ready, showing the editor again keeps its port; after Back closed it,
// activation takes the first listed port again.
TEST_F(ZymWindowsTest, ActivationKeepsThePortOfAReadyLinkAndTakesTheFirstOtherwise) {
  platform::testing::ScriptedLine second{f_.clock};
  ports_.add("COM4", second);
  // The second port was added after the list was filled, so the list has to be read again.
  Find<QPushButton>(setup_, "FindPorts")->click();
  auto* list = Find<QComboBox>(setup_, "PortList");
  ASSERT_EQ(list->count(), 2);
  edit_.show();
  EXPECT_EQ(editor_.link.state().port_name, "COM3");
  // A key press chooses as a user does. Setting the index from code would not make the combo box
  // emit activated().
  QTest::keyClick(list, Qt::Key_Down);  // the user picks COM4
  Find<QPushButton>(setup_, "InitializePort")->click();
  ASSERT_TRUE(editor_.link.state().ready);
  // Closing the window leaves the link open and ready, so the port chosen by hand must survive the
  // reopening.
  edit_.close();
  edit_.show();
  EXPECT_EQ(editor_.link.state().port_name, "COM4");
  // Back closes the port as well as the window, so the next activation starts again from the first
  // port in the list.
  Find<QPushButton>(edit_, "SpeedButton1")->click();  // Back closes the port
  EXPECT_FALSE(editor_.link.state().ready);
  edit_.show();
  EXPECT_EQ(editor_.link.state().port_name, "COM3");
  edit_.close();
}

// "Cancel Print Job" pressed while "Send All NO Delay" is going out: no line after it.
TEST_F(ZymWindowsTest, CancelPressedDuringANoDelayJobStopsIt) {
  editor_.link.state().port_name = "COM3";
  ASSERT_TRUE(editor_.link.Init());
  Find<QCheckBox>(setup_, "EnablePolling")->setChecked(true);
  editor_.workspace.SetLines({"^b|1|^", "^C|^", "^f|I|^"});
  print_.show();
  Find<QPushButton>(print_, "Button4")->click();
  // One poll starts the job and puts the first of the three lines on the wire. The remaining two
  // would follow from ServeBurst as the clock goes on.
  Poll(setup_);
  EXPECT_TRUE(editor_.link.BurstRunning());
  Find<QPushButton>(print_, "CancelJob")->click();
  // Lets time pass on the scripted clock before the burst is served, so that the missing second
  // line is due to the cancel and not to a clock standing still.
  f_.clock.advance(std::chrono::milliseconds(40));
  EXPECT_FALSE(editor_.link.ServeBurst());
  EXPECT_EQ(f_.Writes(), std::vector<std::string>{"^b|1|^"});
  print_.close();
}

// With no region chosen the region window stands on "Select Region" with its controls disabled,
// also when a real display gives its list the focus (which picks a first row for a list without one).
TEST_F(ZymWindowsTest, RegionWindowOpensAtSelectRegionEvenWhenItsListTakesTheFocus) {
  ZymEditImageWindow image(context_, editor_);
  editor_.regions.current = kNoRegion;
  image.show();
  auto* list = Find<QListWidget>(image, "RegionList");
  // Sent by hand, so that the case also arises in a run where no window gets real focus.
  QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(list, &focus);
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(), "Select Region");
  EXPECT_EQ(editor_.regions.current, kNoRegion);
  // Both the moving and the sizing controls are checked, after the focus event, because a row
  // picked by accident would have enabled them.
  for (const char* control : {"UpDown1", "UpDown3", "MoveIncrement", "SizeIncrement", "RotateGroup"})
    EXPECT_FALSE(Find<QWidget>(image, control)->isEnabled()) << control;
  auto* move = Find<QGroupBox>(image, "MoveGroup");
  auto* size = Find<QGroupBox>(image, "SizeGroup");
  EXPECT_EQ(move->title(), " Move Template  ");
  EXPECT_EQ(size->title(), "Size Template  ");
  // Arrows 1 and 2 belong to the moving box, 3 and 4 to the sizing box, in line with their order
  // of left, top, height and width.
  for (const char* control : {"UpDown1", "UpDown2", "MoveIncrement"})
    EXPECT_TRUE(move->isAncestorOf(Find<QWidget>(image, control))) << control;
  for (const char* control : {"UpDown3", "UpDown4", "SizeIncrement"})
    EXPECT_TRUE(size->isAncestorOf(Find<QWidget>(image, control))) << control;
  // A deliberate choice must still work after the focus event: row 0 selects region 0 and enables
  // the controls.
  list->setCurrentRow(0);  // "Region 1" chosen
  EXPECT_EQ(editor_.regions.current, 0);
  EXPECT_TRUE(Find<QWidget>(image, "UpDown1")->isEnabled());
  image.close();
}

}  // namespace
}  // namespace zav::printer::editor
