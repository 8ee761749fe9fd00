/*
 * Tests two tool windows through their public calls and child widgets: one that imports, saves and
 * places an image for a print file, and an about box. The first runs on the shared fixture, where
 * a scripted prompt answers the file dialogs and a navigator records the windows opened and the
 * quit. A file dialog with no queued answer counts as cancelled.
 */
#include "printer/tools/ui/print_file_windows.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "printer/core/ui/tests/window_test.h"

namespace zav::printer {
namespace {

class MakePrintFileWindowTest : public testing::WindowTest {
 protected:
  MakePrintFileWindow window_{context_};
};

TEST_F(MakePrintFileWindowTest, ActivationFillsThePrinterListOnce) {
  window_.show();
  window_.hide();
  window_.show();
  // Still 32 after the second show: a list filled on each activation would hold 64 here.
  ASSERT_EQ(window_.PrinterList()->count(), 32);
  EXPECT_EQ(window_.PrinterList()->itemText(0), "Default 1         ");
  EXPECT_EQ(window_.windowTitle(), "Harkon Instruments Print File Editor!");
}

TEST_F(MakePrintFileWindowTest, DialogsRememberShortNamesOrNoFileSelected) {
  prompt_.QueueFileAnswer({true, "/some/where/logo.bmp", 1});
  window_.ImportImage();
  EXPECT_EQ(window_.ImportedName(), "logo.bmp");
  window_.ImportImage();
  EXPECT_EQ(window_.ImportedName(), "No File Selected!");
  window_.SaveImage();
  EXPECT_EQ(window_.SavedName(), "No File Selected!");
  prompt_.QueueFileAnswer({true, "/x/Harkon.prn", 1});
  window_.SaveImage();
  EXPECT_EQ(window_.SavedName(), "Harkon.prn");
  ASSERT_EQ(prompt_.FileRequests().size(), 4u);
  EXPECT_EQ(prompt_.FileRequests()[0].filters.size(), 3u);
  // Requests are kept in call order, import, import, save, save, so index 2 is the first save.
  EXPECT_EQ(prompt_.FileRequests()[2].filters[0].label, "Name.prn");
}

TEST_F(MakePrintFileWindowTest, DropFarRightStaysTenPixelsInside) {
  window_.resize(640, 480);
  QWidget* panel = window_.ImagePanel();
  const int top = panel->y();
  window_.DropImageAt(5000, 100);
  EXPECT_EQ(panel->x(), 640 - panel->width() - 10);
  // The y of 100 is not taken when the drop runs past the right edge; the panel keeps its old top.
  EXPECT_EQ(panel->y(), top);
  window_.DropImageAt(0, 100);
  EXPECT_EQ(panel->x(), 640 - panel->width() - 10);
  window_.DropImageAt(50, 60);
  EXPECT_EQ(panel->pos(), QPoint(50, 60));
}

TEST_F(MakePrintFileWindowTest, ExitAndAboutGoThroughTheNavigator) {
  window_.findChild<QToolButton*>("SpeedButton3")->click();
  window_.findChild<QToolButton*>("SpeedButton1")->click();
  EXPECT_EQ(nav_.shown, (std::vector<std::string>{"modal AboutForm", "quit"}));
}

TEST(AboutZymEditorWindow, VersionAndSystemTexts) {
  AboutZymEditorWindow about;
  about.SetOsText("Linux 6.1.0 x86_64");
  EXPECT_EQ(about.findChild<QPlainTextEdit*>("Memo1")->toPlainText(),
            "Version 2.00.019BetaD for Windows Date: 12/4/2008");
  EXPECT_EQ(about.findChild<QPlainTextEdit*>("Memo3")->toPlainText(), "Linux 6.1.0 x86_64");
  EXPECT_EQ(about.windowTitle(), "About the ZYM Editor!");
}

}  // namespace
}  // namespace zav::printer
