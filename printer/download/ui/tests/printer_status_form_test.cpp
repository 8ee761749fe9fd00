/*
 * Checks the printer status form from both sides: the texts it shows for a given answer, and the
 * callbacks its button and counter label run. UpdatePrinterStatusForm turns an input and a
 * StatusWatch into the value that Show() puts into the widgets. The click tests need no printer
 * input, since they set the callbacks directly and click.
 */
#include "printer/download/ui/printer_status_form.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "validator/common/ui/testing/qt_application.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer::download {
namespace {

// findChild returns null for a name that no label has, so a misspelt name crashes the test instead
// of failing a check.
QString Text(const QWidget& form, const char* name) { return form.findChild<QLabel*>(name)->text(); }

TEST(PrinterStatusFormTest, ShowsTheBitsTheJobAndTheLibrary) {
  PrinterStatusForm form;
  StatusWatch watch;
  PrinterStatusInput input;
  input.port = 4;
  input.answered = true;
  input.detected_mode = 2;
  // A hex escape runs on as long as hex digits follow, and the bar after each one ends it. The
  // same five values are repeated in input.bytes, and the 7 near the end is the job number
  // expected in Label29.
  const std::string answer = "*S|1|V1|\x61|\x40|\x40|\x40|\x44|???????P7?*";
  input.answer = answer;
  input.bytes = {0x61, 0x40, 0x40, 0x40, 0x44};
  input.templates_found = true;
  input.inventory = "^T|A1|";
  form.Show(UpdatePrinterStatusForm(input, watch));
  EXPECT_EQ(form.findChild<QGroupBox*>("GroupBox1")->title(), " Com 4 Printer Status ");
  EXPECT_EQ(Text(form, "Label3"), "Printer is Busy!!!");
  EXPECT_EQ(Text(form, "Label8"), "Voltage Error!!!");
  EXPECT_EQ(Text(form, "Label28"), "Printer is Open.");
  EXPECT_EQ(Text(form, "Label29"), "Last Batch Job was: 7");
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "^T|A1|");
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form));  // a busy printer's texts

  // Only this flag changes: the old answer, bytes and inventory are still in the input. The empty
  // labels and memo thus show that an unanswered poll hides stale data.
  input.answered = false;
  form.Show(UpdatePrinterStatusForm(input, watch));
  EXPECT_EQ(Text(form, "Label1"), "No Printer Found. Status NOT Current!!!");
  EXPECT_EQ(Text(form, "Label3"), "");
  EXPECT_EQ(Text(form, "Label29"), "");
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "");
}

TEST(PrinterStatusFormTest, ResetButtonAndCounterClick) {
  PrinterStatusForm form;
  int resets = 0;
  int updates = 0;
  form.SetResetPrinter([&] { ++resets; });
  form.SetUpdateCounters([&] { ++updates; });
  auto* button = form.findChild<QPushButton*>("Button1");
  EXPECT_EQ(button->text(), "Reset Printer");
  button->click();
  EXPECT_EQ(resets, 1);
  auto* counters = form.findChild<QLabel*>("Label33");
  EXPECT_EQ(counters->toolTip(), "Click To Update!");
  // QLabel has no click() as a button has, so a real mouse event is sent to it.
  QTest::mouseClick(counters, Qt::LeftButton);
  EXPECT_EQ(updates, 1);
}

TEST(PrinterStatusFormTest, ACounterUpdateThatThrowsIsLoggedAndTheNextClickIsTaken) {
  PrinterStatusForm form;
  ExceptionLog exceptions;
  form.SetExceptionLog(&exceptions);
  int updates = 0;
  form.SetUpdateCounters([&] {
    // The count goes up before the test, so the first call throws with updates at 1 and the second
    // passes with updates at 2.
    if (++updates == 1) throw std::runtime_error("port gone");
  });
  auto* counters = form.findChild<QLabel*>("Label33");
  QTest::mouseClick(counters, Qt::LeftButton);
  // The line joins the exception's text and the handler's name. The form has to catch it itself,
  // because Qt does not support exceptions leaving an event handler.
  EXPECT_EQ(exceptions.TakeLines(), std::vector<std::string>{"port gone - PrinterStatusForm::Label33Click"});
  QTest::mouseClick(counters, Qt::LeftButton);
  EXPECT_EQ(updates, 2);
}

}  // namespace
}  // namespace zav::printer::download
