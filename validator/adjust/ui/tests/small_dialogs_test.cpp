/*
 * Drives the small dialogs of the adjustment tool the way a user would, by clicking buttons and
 * stepping digits, and checks the captions and the state each one reports. Widgets are found by
 * object name, so renaming one in a dialog makes findChild return null here. Expected texts are
 * compared letter for letter, odd spellings included. The behaviour tests come first; the last
 * test fills each dialog with typical content and passes it to the shared layout check.
 */
#include "validator/adjust/ui/small_dialogs.h"
#include "validator/common/ui/testing/layout_check.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace zav::adjust {
namespace {

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

// Picks a button by its position in the group, counted from 0, in the order findChildren returns
// them. A wrong group name or position fails hard instead of returning null.
QRadioButton* Radio(QWidget& dialog, const char* group, int item) {
  return dialog.findChild<QGroupBox*>(group)->findChildren<QRadioButton*>().at(item);
}

TEST(TSerialForm, YearsAroundTheCurrentYearAndTheDigitWheels) {
  TSerialForm form;
  EXPECT_EQ(form.windowTitle(), "Setting Manufacture No");
  form.Load({10, 1, 0}, 10);
  // Year 10 gives eleven entries, from 10 - 5 to 10 + 5, each padded to two digits.
  EXPECT_EQ(Items(*form.findChild<QComboBox*>("YearBox")),
            (QStringList{"05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15"}));
  form.Load({5, 1, 1357}, 5);
  EXPECT_EQ(Items(*form.findChild<QComboBox*>("YearBox")).front(), "00");
  // The number is two digits of year, two of month and eight of counter: 05, 01, 00001357.
  EXPECT_EQ(form.findChild<QLineEdit*>("ManuNo")->text(), "050100001357");
  auto* hundreds = form.findChild<QSpinBox*>("fig100");
  EXPECT_EQ(hundreds->value(), 3);
  // One step on the hundreds wheel turns 3 into 4 and so adds 100: 1357 becomes 1457.
  hundreds->stepUp();
  EXPECT_EQ(form.findChild<QLineEdit*>("ManuNo")->text(), "050100001457");
  EXPECT_EQ(form.Counter().counter, 1457);
  auto* top = form.findChild<QSpinBox*>("fig100k");
  top->stepDown();  // 0 does not wrap to 9
  EXPECT_EQ(form.Counter().counter, 1457);
  // Indexes count from 0, so 11 is month 12, and index 0 of the years 00 to 10 is 00; the counter
  // part must survive both changes.
  form.findChild<QComboBox*>("MonthBox")->setCurrentIndex(11);
  form.findChild<QComboBox*>("YearBox")->setCurrentIndex(0);
  EXPECT_EQ(form.findChild<QLineEdit*>("ManuNo")->text(), "001200001457");
}

TEST(TSelModelForm, StaysOpenUntilAFamilyIsChosen) {
  TSelModelForm form;
  EXPECT_EQ(form.windowTitle(), "Model");
  form.Prepare();
  form.show();
  auto* label = form.findChild<QLabel*>("ModelLabel");
  EXPECT_EQ(label->text(), "Unknown Selected");
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  QTest::keyClick(&form, Qt::Key_Escape);
  form.close();
  // One check covers the button, Escape and close(), because once hidden nothing in between would
  // show the dialog again.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Model().Family(), 0);
  Radio(form, "ModelGroup", 1)->click();
  EXPECT_EQ(label->text(), "ZAV-4x Selected");
  Radio(form, "ModelGroup", 0)->click();
  EXPECT_EQ(label->text(), "ZAV-3x Selected");
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Model().Family(), 30);
  form.Prepare();  // shown again: nothing chosen
  EXPECT_EQ(label->text(), "Unknown Selected");
}

TEST(TRs232cForm, CancelRestoresTheStoredChoicesAndSelectReopens) {
  bool reopen_result = false;
  int reopens = 0;
  // Captures by reference, so changing reopen_result later decides the outcome of the next OK
  // click.
  TRs232cForm form([&](std::function<void(bool)> done) {
    ++reopens;
    done(reopen_result);
  });
  EXPECT_EQ(form.windowTitle(), "Setting RS232C port Ver1.02");
  EXPECT_EQ(form.findChild<QGroupBox*>("BaudGroup")->title(), "Bordrate Select");
  form.show();
  Radio(form, "PortGroup", 2)->click();
  Radio(form, "ParityGroup", 1)->click();
  Radio(form, "PortGroup", 5)->click();  // COM-6 stores nothing
  QTest::mouseClick(form.findChild<QPushButton*>("CloseBtn"), Qt::LeftButton);
  // The earlier click on item 2 was stored at once, while the click on item 5 was not, so closing
  // brings back item 2.
  EXPECT_TRUE(Radio(form, "PortGroup", 2)->isChecked());
  EXPECT_TRUE(Radio(form, "ParityGroup", 1)->isChecked());
  EXPECT_FALSE(form.isVisible());
  form.show();
  QTest::mouseClick(form.findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
  EXPECT_EQ(reopens, 1);
  EXPECT_TRUE(form.isVisible());  // the port did not open
  reopen_result = true;
  QTest::mouseClick(form.findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Model().Stored().port, "COM3");
}

TEST(SmallForms, CaptionsAndTexts) {
  TEndWinForm end;
  end.SetText("ZAV-4x Adjustment finished successfully!!");
  EXPECT_EQ(end.windowTitle(), "Adjustment");
  EXPECT_EQ(end.findChild<QPushButton*>("BitBtn1")->text(), "Push Button");
  TForm1 help;
  EXPECT_EQ(help.windowTitle(), "Help/About");
  QStringList texts;
  for (auto* label : help.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("ZAV Adjustment Tool Ver2.10.05KVE"));
  EXPECT_TRUE(texts.contains("3.Turn off DIP Switch #8."));
  TSerialForm2 second;
  EXPECT_EQ(second.windowTitle(), "Setting Manufacture No");
  EXPECT_EQ(second.findChild<QPushButton*>("CancelButton")->text(), "CANCEL");
}

// Every small window of the tool as a person sees it, filled as a run fills it.
TEST(AdjustSmallWindows, LaidOutForPeople) {
  TSerialForm serial;
  serial.Load({25, 1, 1357}, 25);
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&serial));
  TSerialForm2 serial2;
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&serial2));
  TEndWinForm end;
  end.SetText("ZAV-4x Adjustment finished successfully!!");
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&end));
  TSelModelForm model;
  // Checked twice, since choosing a family changes the text of the label and with it the space it
  // needs.
  model.Prepare();
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&model));
  QTest::mouseClick(Radio(model, "ModelGroup", 0), Qt::LeftButton);
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&model));
  TForm1 help;
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&help));
  TRs232cForm port([](std::function<void(bool)> done) { done(true); });
  EXPECT_TRUE(ui::testing::LaidOutForPeople(&port));
}

}  // namespace
}  // namespace zav::adjust
