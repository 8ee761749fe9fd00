// Every window of the printer utility as a person sees it on a 1280 x 800 screen, with the pictures
// of the start folder that the build lays out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/app/pervane_app.h"
#include "printer/tools/ui/file_contents_window.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;

class WindowLayoutTest : public ::testing::Test {
 protected:
  WindowLayoutTest() {
    // The start folder's pictures, as an installed program finds them beside itself.
    for (const auto& entry : fs::directory_iterator(PERVANE_START_FOLDER)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".bmp" || extension == ".wmf")
        fs::copy_file(entry.path(), folder_.path() / entry.path().filename());
    }
    AppConfigRecord release;
    release.SetFlag(kSeveralModules, true);
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", release));
  }
  ~WindowLayoutTest() override {
    app_.reset();
    QApplication::processEvents();
  }

  PervaneApp& App() {
    if (!app_) {
      app_ = std::make_unique<PervaneApp>(
          AppSetup{folder_.path(), clock_, calendar_, ports_.opener(), prompt_, [] {}});
      app_->LoadPictures(folder_.path());
    }
    return *app_;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  platform::testing::ScriptedPorts ports_;
  ui::ScriptedPrompt prompt_;
  std::unique_ptr<PervaneApp> app_;
};

TEST_F(WindowLayoutTest, EveryWindowAsItOpens) {
  for (const char* picture : {"Harkon3DLogo.bmp", "QZL81.bmp", "Orvik.bmp"}) {
    EXPECT_TRUE(fs::is_regular_file(folder_.path() / picture)) << picture << " is not in the start folder";
  }
  int windows = 0;
  for (const std::string& name : App().Registry().Names()) {
    QWidget* window = App().Window(name);
    if (window == nullptr) continue;  // a form that only holds code
    ++windows;
    EXPECT_TRUE(ui::testing::LaidOutForPeople(window)) << name;
  }
  EXPECT_EQ(windows, 36);  // the 40 less the forms that only hold code
}

// The editor with its pop-up boxes out, as its buttons show them, and the file viewer with a file.
TEST_F(WindowLayoutTest, EditorBoxesAndAFileInTheViewer) {
  QWidget* editor = App().Window("ZYMEditForm");
  editor->show();
  for (const char* button : {"PrintJob", "PrinterChoice", "PreferencesButton"}) {
    QTest::mouseClick(editor->findChild<QPushButton*>(button), Qt::LeftButton);
    EXPECT_TRUE(ui::testing::LaidOutForPeople(editor)) << button;
  }
  editor->hide();

  const fs::path ticket = folder_.path() / "ticket.TKT";
  std::ofstream(ticket, std::ios::binary) << std::string(4000, 'x') << "\r\n";
  auto* viewer = dynamic_cast<FileContentsWindow*>(App().Window("FileContentsForm"));
  ASSERT_NE(viewer, nullptr);
  prompt_.QueueFileAnswer({true, QString::fromStdString(ticket.string()), 1});
  viewer->OpenFile();
  EXPECT_TRUE(ui::testing::LaidOutForPeople(viewer));
}

}  // namespace
}  // namespace zav::printer
