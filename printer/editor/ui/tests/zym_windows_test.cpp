#include "printer/editor/ui/zym_windows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "../../tests/editor_testing.h"
#include "platform/testing/temp_folder.h"
#include "validator/common/ui/testing/qt_application.h"

namespace zav::printer::editor {
namespace {

class NoNavigation final : public Navigator {
 public:
  void ShowModal(const std::string& name, QWidget*) override { shown.push_back(name); }
  void ShowBeside(const std::string&) override {}
  QWidget* Window(const std::string& name) override { return windows.count(name) ? windows[name] : nullptr; }
  void Terminate() override {}
  bool Terminating() const override { return false; }
  void QuitApplication() override {}
  void ShowDistributionNotice() override {}
  void RaiseAlarm() override {}
  void LowerAlarm() override {}
  std::vector<std::string> shown;
  std::map<std::string, QWidget*> windows;
};

class ZymWindowsTest : public ::testing::Test {
 protected:
  ZymWindowsTest() {
    ports_.add("COM3", f_.line);
    shell_.config.SetFlag(kSeveralModules, true);
    nav_.windows["ZYMCommSetupForm"] = &setup_;
  }
  template <typename T>
  T* Find(QWidget& window, const char* name) {
    auto* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QString WorkspaceText() { return Find<QPlainTextEdit>(edit_, "Workspace")->toPlainText(); }

  testing::LinkFixture f_;
  platform::testing::ScriptedPorts ports_;
  platform::testing::TempFolder folder_;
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

TEST(WorkspaceText, ControlBytesShowAsSymbolsAndMapBack) {
  const std::string line = "\x1b[^]\x1b\n\x7f\xe9";
  const QString text = LineToText(line);
  EXPECT_EQ(text, QString::fromUtf8("\u241b[^]\u241b\u240a\u2421\u00e9"));
  EXPECT_EQ(TextToLine(text), line);
}

TEST_F(ZymWindowsTest, ToolBarAppendsToTheWorkspaceWithVisibleControlBytes) {
  edit_.show();
  EXPECT_EQ(edit_.windowTitle(), "Pervane - ZYMEditor");
  editor_.state.language_mode = kJournalMode;
  Find<QToolButton>(edit_, "PrinterButton1")->click();  // reset in journal mode: ESC @
  Find<QToolButton>(edit_, "PrinterButton4")->click();  // paper feed: LF
  EXPECT_EQ(WorkspaceText(), QString::fromUtf8("\u241b@\n\u240a"));
  EXPECT_EQ(editor_.workspace.lines(), (std::vector<std::string>{"\x1b@", "\n"}));
  EXPECT_FALSE(Find<QToolButton>(edit_, "PrinterButton10")->isEnabled());
  Find<QPushButton>(edit_, "CreateTemplate")->click();
  EXPECT_EQ(editor_.workspace.lines().back(), "^T|0|R|66|156|1|^");
  edit_.close();
}

TEST_F(ZymWindowsTest, LoadAsksForOtherExtensionsAndAFailedLoadKeepsTheWorkspace) {
  edit_.show();
  const auto text_file = folder_.path() / "a.txt";
  std::ofstream(text_file) << "^b|1|^\r\n^C|^\r\n";
  Find<QPlainTextEdit>(edit_, "Workspace")->setPlainText("kept");
  prompt_.QueueFileAnswer({true, QString::fromStdString(text_file.string()), 1});
  prompt_.QueueButton(QMessageBox::Cancel);
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "This is NOT a ZYM File, Proceed Anyway???");
  EXPECT_EQ(WorkspaceText(), "kept");
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "none.ZYM").string()), 1});
  Find<QPushButton>(edit_, "LoadFile")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "Could NOT Find That File!!!");
  EXPECT_EQ(WorkspaceText(), "kept");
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
  edit_.show();  // activation takes the first listed port
  EXPECT_EQ(editor_.link.state().port_name, "COM3");
  Find<QPushButton>(setup_, "InitializePort")->click();
  EXPECT_TRUE(editor_.link.state().ready);
  Find<QCheckBox>(setup_, "EnablePolling")->setChecked(true);
  EXPECT_TRUE(setup_.PollingTimer().isActive());
  setup_.PollTick();
  EXPECT_EQ(f_.Writes(), std::vector<std::string>{"^Se|^"});
  EXPECT_TRUE(setup_.LampTimer().isActive());
  setup_.LampTick();
  EXPECT_EQ(Find<QLabel>(edit_, "Lamp1")->toolTip(),
            "  Polling COM3:  No Answer,  Click To Display Printer Status!");
  Find<QCheckBox>(setup_, "EnablePolling")->setChecked(false);
  EXPECT_FALSE(setup_.PollingTimer().isActive());
  edit_.close();
}

TEST_F(ZymWindowsTest, PrintWindowRefusesAnEmptyWorkspaceAndLogsManualSending) {
  Find<QPushButton>(print_, "Button1")->click();
  EXPECT_EQ(prompt_.Messages().back().text, "The Editor Box is Empty. Nothing to Print!");
  EXPECT_EQ(prompt_.Messages().back().caption, "ZYM Editor Help");
  editor_.link.state().port_name = "COM3";
  editor_.link.Init();
  editor_.workspace.SetLines({"^b|1|^", "^C|^"});
  print_.show();
  EXPECT_EQ(print_.findChild<QGroupBox*>()->title(), " Setup and Control Print Job ");
  Find<QPushButton>(print_, "Button1")->click();
  EXPECT_EQ(Find<QPlainTextEdit>(print_, "OutputLog")->toPlainText(), "^b|1|^");
  EXPECT_TRUE(editor_.link.request().pending);
  print_.close();
}

TEST_F(ZymWindowsTest, RegionWindowShowsTheCurrentRegion) {
  ZymEditImageWindow image(context_, editor_);
  editor_.regions.SetupImages();
  const int r = *editor_.regions.Place(1, 20, 30);
  editor_.regions.current = static_cast<std::uint8_t>(r);
  image.show();
  EXPECT_EQ(image.size(), QSize(220, 360));
  EXPECT_EQ(image.windowTitle(), "Text Region");
  Find<QToolButton>(image, "WidthUp")->click();
  EXPECT_EQ(editor_.state.geometry.width_text, "51");
  EXPECT_EQ(Find<QLabel>(image, "PositionLabel")->text(), "[X = 20 Y = 30] [W = 51 H = 20]");
  image.close();
}

}  // namespace
}  // namespace zav::printer::editor
