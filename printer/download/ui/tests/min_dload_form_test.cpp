/*
 * Drives the small download form through its own widgets and checks what reaches a recording host,
 * the message prompt and the navigator. Showing the form starts the work: it looks for ports,
 * ticks boxes, asks for the firmware choice and reports messages. A test must therefore set the
 * system class, the flags and the host's answers before show(). Afterwards it clicks Apply or
 * Exit, or closes the window, and reads the results from the host, Messages() and nav_.
 */
#include "printer/download/ui/min_dload_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <set>

#include "printer/core/ui/tests/window_test.h"

namespace zav::printer::download {
namespace {

// Gives fixed answers except for firmware_chosen, which a test clears before show() to play a user
// who picked no file.
class Preferences final : public MinDLoadHost {
 public:
  void SetFoundPorts(const PortSearch& search) override { listed = search.listed; }
  void PrepareFirmwareChoice() override {}
  bool ChooseFirmware() override { return firmware_chosen; }
  int DownloadType() const override { return 2; }
  int FirmwareChoice() const override { return 5; }
  void ApplyPortList(const std::vector<int>& ports) override { port_list = ports; }
  int ReadAllSLFTemplates() override { return 0; }
  bool PortReady(int) const override { return true; }
  // The comma operator counts the write first and then yields true, so the form sees success while
  // the test can count the calls.
  bool WritePreferences() override { return ++writes, true; }
  void EnableDownload() override { enabled = true; }
  void PostEvent(const std::string&, int) override {}

  bool firmware_chosen = true, enabled = false;
  int writes = 0;
  std::vector<std::string> listed;
  std::vector<int> port_list;
};

class MinDLoadFormTest : public printer::testing::WindowTest {
 protected:
  MinDLoadFormTest() {
    shell_.config.SetFlag(kMinimizeGui, true);
    for (int port : {2, 5, 12}) {
      shell_.port_names.Set(port, "\\\\.\\COM" + std::to_string(port), "COM" + std::to_string(port));
    }
    form_.SetHost(&host_);
  }
  QCheckBox* Box(int n) { return form_.findChild<QCheckBox*>(QString("CheckBox%1").arg(n)); }

  Preferences host_;
  // Declared after host_, so the form is destroyed first and its host pointer stays valid for its
  // whole life. The callback accepts whatever string it is given.
  MinDLoadForm form_{context_, [](const std::string&) { return true; }};
};

TEST_F(MinDLoadFormTest, SeveralPortsAllowedTicksEveryFoundPortAndAppliesThem) {
  // Class 4 lets several ports be ticked at once; class 5, used in the next test, allows just one.
  shell_.os.os_class = 4;
  form_.show();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Start Up Help!: If no *.VFX File is Selected, the Application will Exit!"});
  EXPECT_TRUE(shell_.min_setup_shown);
  EXPECT_TRUE(Box(2)->isChecked() && Box(5)->isChecked());
  EXPECT_FALSE(Box(1)->isEnabled());
  EXPECT_EQ(host_.listed, (std::vector<std::string>{"COM2", "COM5", "COM12"}));  // COM12 has no box
  QTest::mouseClick(form_.findChild<QPushButton*>("ApplyButton"), Qt::LeftButton);
  EXPECT_EQ(host_.port_list, (std::vector<int>{2, 5}));
  EXPECT_EQ(host_.writes, 1);
  EXPECT_TRUE(host_.enabled);
  EXPECT_TRUE(form_.Applied());
  EXPECT_FALSE(form_.isVisible());
}

TEST_F(MinDLoadFormTest, OnePortSystemsTickTheFirstAndRefuseTwo) {
  shell_.os.os_class = 5;
  form_.show();
  EXPECT_TRUE(Box(2)->isChecked());
  EXPECT_FALSE(Box(5)->isChecked());
  // Port 2 is already ticked by show(), so this click makes two. Clearing the records drops the
  // start-up messages, leaving only the refusal to compare.
  Box(5)->click();
  prompt_.ClearRecords();
  QTest::mouseClick(form_.findChild<QPushButton*>("ApplyButton"), Qt::LeftButton);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "Preferences Info!: Windows 2000 required for Multiple Ports! Select Only One Port!!!"});
  EXPECT_TRUE(form_.isVisible());
  EXPECT_TRUE(Box(5)->isChecked());
  // The refusal comes before anything is written, and the ticks stay as the user left them.
  EXPECT_EQ(host_.writes, 0);
}

TEST_F(MinDLoadFormTest, TheCloseButtonAloneNeverClosesIt) {
  form_.show();
  prompt_.ClearRecords();
  form_.close();
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Wrong Exit!: Click the Apply or Exit Button To Exit!!!"});
  QTest::mouseClick(form_.findChild<QPushButton*>("ExitButton"), Qt::LeftButton);
  EXPECT_TRUE(shell_.exit_requested);
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"quit"});
}

TEST_F(MinDLoadFormTest, NoContainerChosenEndsTheProgram) {
  host_.firmware_chosen = false;
  form_.show();
  EXPECT_EQ(
      Messages().back(),
      "Start Up Help!: No *.VFX File was Selected, the Application will Exit! Restart and Try Again!!!");
  // Runs the queued events before nav_ is read, so a quit that show() puts off is seen too.
  QCoreApplication::processEvents();
  EXPECT_EQ(nav_.shown, std::vector<std::string>{"quit"});
}

TEST_F(MinDLoadFormTest, TheDDriveOptionTriesOnlyCom3ToCom9) {
  // With this flag set, 2 and 12 fall outside the range 3 to 9, so of the three known ports just
  // COM5 is listed.
  shell_.config.SetFlag(kKelvraDDrive, true);
  shell_.os.os_class = 4;
  form_.show();
  EXPECT_EQ(host_.listed, std::vector<std::string>{"COM5"});
  EXPECT_FALSE(Box(2)->isEnabled());
  EXPECT_TRUE(Box(5)->isChecked());
}

}  // namespace
}  // namespace zav::printer::download
