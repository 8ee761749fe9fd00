// The main window offscreen, on a scripted validator and a scripted prompt.
#include "validator/statistics/ui/tallix_form.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "platform/testing/temp_folder.h"
#include "validator/common/ui/testing/layout_check.h"
#include "validator/common/ui/testing/qt_application.h"
#include "validator/statistics/testing/statistics_testing.h"

namespace zav::statistics::ui {
namespace {

using standin::StatisticsModel;
using testing::SampleModel;
using testing::ScriptedValidator;

// Each test drives a real form over a scripted validator, a fixed date and a scripted prompt. The
// form's flows run synchronously, so when Click() returns the whole exchange is over and the
// display can be checked at once.
class TallixFormTest : public ::testing::Test {
 protected:
  // The exit callback only records the code, so the form lives on after a failed open and a test
  // can click again.
  TallixFormTest()
      : form_(validator_.opener(), ScriptedValidator::today(), prompt_,
              [this](int code) { exit_codes_.push_back(code); }) {}

  QTableWidget* Grid(const char* name) { return form_.findChild<QTableWidget*>(name); }
  // A cell without an item reads as empty text, so an isEmpty() check covers both a removed item
  // and a blank one. The column is the logical one, which stays the same when a header section is
  // moved.
  QString Cell(const char* grid, int row, int column) {
    const QTableWidgetItem* item = Grid(grid)->item(row, column);
    return item != nullptr ? item->text() : QString();
  }
  QString Value(const char* name) { return form_.findChild<QLabel*>(name)->text(); }
  void Click(const char* button) { QTest::mouseClick(form_.findChild<QPushButton*>(button), Qt::LeftButton); }
  // Plays the dialog. No value stands for Cancel: the runner returns false and leaves Edit1 alone.
  // Any value, an empty one too, is typed and answered with OK. The runner holds its own copy of
  // the text because the form keeps it after this function has returned.
  void Initialize(std::optional<QString> typed) {
    form_.SetDialogRunner([typed](TFormInitiale& dialog) {
      if (typed) dialog.Edit1()->setText(*typed);
      return typed.has_value();
    });
    Click("InitializeBtn");
  }
  std::size_t Requests() const { return validator_.observed().statistics_requests.size(); }
  // Compares the palette's text colour with plain gray. For a sheet's grid the tests pass the
  // parent widget, since the graying is checked on the box around the grid.
  bool Gray(QWidget* widget) { return widget->palette().color(QPalette::WindowText) == QColor(Qt::gray); }

  // Tests start with the format 2 sample, which fills Sheet5 and Sheet6 as well; SetModel()
  // changes what a later read finds.
  ScriptedValidator validator_{SampleModel(2)};
  zav::ui::ScriptedPrompt prompt_;
  std::vector<int> exit_codes_;
  // Declared after the validator, the prompt and the exit codes because the form is constructed
  // with them: members are built in declaration order and destroyed in reverse, so the form goes
  // before what it uses.
  TTallixForm form_;
  platform::testing::TempFolder folder_;
};

TEST_F(TallixFormTest, WindowControlsAndTexts) {
  EXPECT_EQ(form_.windowTitle(), "New TALLIX V1.15 for ZAV Tool Suite");
  const std::pair<const char*, const char*> buttons[] = {{"ReadBtn", "Read"},
                                                         {"InitializeBtn", "Initialize"},
                                                         {"FSaveBtn", "File Save"},
                                                         {"FReadBtn", "File Read"},
                                                         {"ExitBtn", "EXIT"}};
  for (const auto& [name, text] : buttons) {
    ASSERT_NE(form_.findChild<QPushButton*>(name), nullptr) << name;
    EXPECT_EQ(form_.findChild<QPushButton*>(name)->text(), text);
  }
  auto* pages = form_.findChild<QTabWidget*>("PageControl1");
  QStringList tabs;
  for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Statistics", "Sheet 2", "Sheet 3", "Sheet 4", "Sheet5", "Sheet6", "Sheet7",
                               "Data Summary"}));
  EXPECT_EQ(pages->currentIndex(), 0);
  int grids = 0;
  for (const char* name :
       {"DenomiGrid", "DirctionGrid", "RejectedGrid", "FAGrid", "FBGrid", "BAGrid", "BBGrid", "LastGrid",
        "Rej2Grid", "ABNGrid", "StringGrid1", "StringGrid2", "FRejectGrid", "FBarRejectGrid", "SRejectGrid",
        "SBarRejectGrid", "StringGrid3", "SummaryGrid1"}) {
    // A grid that is found adds 1 and a missing one adds 0, so the sum reaches 18 only when each
    // listed name exists.
    grids += Grid(name) != nullptr;
  }
  EXPECT_EQ(grids, 18);
  EXPECT_EQ(Grid("DirctionGrid")->rowCount(), 6);
  EXPECT_EQ(Grid("DirctionGrid")->columnCount(), 22);
  EXPECT_EQ(Cell("FAGrid", 3, 0), "Rate");
  EXPECT_EQ(Grid("SummaryGrid1")->horizontalHeaderItem(4)->text(), "Model");
  EXPECT_EQ(form_.findChild<QLabel*>("TitleLabel")->text(), "BV Acceptance Data");
  EXPECT_FALSE(form_.findChild<QLabel*>("lblStatus")->isVisible());
  // The status panel writes the scripted day with the year first; the summary rows write the same
  // day with the day first.
  EXPECT_EQ(form_.findChild<QLabel*>("StatusPanel1")->text(), "2026/12/17");
  EXPECT_EQ(Value("InsertedNotesValue"), "0");
  EXPECT_EQ(Value("NoteReject1Reason"), "RejectErrorReason1");
  EXPECT_EQ(form_.FormInitiale().windowTitle(), "Initialize");
}

TEST_F(TallixFormTest, StatusTextShowsDuringTheBlockingRead) {
  std::vector<std::pair<bool, QString>> seen;
  auto* status = form_.findChild<QLabel*>("lblStatus");
  // A child widget counts as visible only when its window is shown, so without this the status
  // label would read as hidden even during the read.
  form_.show();
  standin::ValidatorEngine engine;
  standin::ValidatorModel device;
  device.statistics = SampleModel(2);
  engine.SetModel(device);
  // The responder runs inside the click, at the moment the form writes to the port, so it sees the
  // label in the middle of the blocking read. It passes the bytes to an engine of its own so that
  // the read still gets proper replies.
  validator_.line().set_responder([&](std::span<const std::uint8_t> written) {
    seen.emplace_back(status->isVisible(), status->text());
    return platform::testing::ScriptedReply{engine.Feed(written).reply, false};
  });
  Click("ReadBtn");
  // Checked first because front() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_pair(true, QString("Reading Data")));
  EXPECT_FALSE(status->isVisible());
}

TEST_F(TallixFormTest, TwoReadsAddTwoSummaryRowsUnderTheirHeaders) {
  QHeaderView* header = Grid("SummaryGrid1")->horizontalHeader();
  // Moving a section changes the visual order only. Afterwards visual 1 is logical 4, and the old
  // sections 1 to 3 stand at visual 2 to 4.
  header->moveSection(4, 1);  // "Model" to the first data position
  Click("ReadBtn");
  Click("ReadBtn");
  QTableWidget* summary = Grid("SummaryGrid1");
  ASSERT_EQ(summary->rowCount(), 2);
  EXPECT_EQ(summary->item(0, 0)->text(), "Data1");
  EXPECT_EQ(summary->item(1, 0)->text(), "Data2");
  const int model_column = header->logicalIndex(1);
  EXPECT_EQ(summary->horizontalHeaderItem(model_column)->text(), "Model");
  EXPECT_EQ(summary->item(1, model_column)->text(), "ZAV");
  // Visual position 4 now holds logical column 3, the date. Finding the date there shows that the
  // rows are filled by logical column and stay under their headers after a move.
  EXPECT_EQ(summary->item(0, header->logicalIndex(4))->text(), "17/12/2026");
  // The trailing blanks are part of the expected text: the machine number is shown as received,
  // not trimmed.
  EXPECT_EQ(Value("MachineNumberValue"), "MC-000123           ");
  EXPECT_FALSE(Gray(form_.findChild<QLabel*>("InsertedNotesValue")));
}

TEST_F(TallixFormTest, FailedReadKeepsTheDisplay) {
  Click("ReadBtn");
  const QString accepted = Value("AcceptedNotesValue");
  StatisticsModel failing = SampleModel(1);
  // The first read has already filled the display; this fault makes the validator fall silent
  // during the second, which ends in the time-out message.
  failing.faults = {{0x12, 0, 2, -1, standin::StatisticsFault::kSilent, 0}};
  validator_.SetModel(failing);
  Click("ReadBtn");
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Rx Time Out");
  EXPECT_EQ(prompt_.Messages()[0].caption, "ERROR");
  EXPECT_EQ(Value("AcceptedNotesValue"), accepted);
  // The failed read adds no summary row, so only the row of the first read is there.
  EXPECT_EQ(Grid("SummaryGrid1")->rowCount(), 1);
}

TEST_F(TallixFormTest, FormatOneAfterTwoLeavesSheet5And6Gray) {
  Click("ReadBtn");
  QTableWidget* first = Grid("FRejectGrid");
  // The format 2 state is checked first, so that the gray boxes and empty cells below are proved
  // to be a change made by the second read.
  EXPECT_FALSE(Gray(first->parentWidget()));
  EXPECT_FALSE(Cell("FRejectGrid", 1, 1).isEmpty());
  validator_.SetModel(SampleModel(1));
  Click("ReadBtn");
  for (const char* name : {"FRejectGrid", "FBarRejectGrid", "SRejectGrid", "SBarRejectGrid"}) {
    EXPECT_TRUE(Gray(Grid(name)->parentWidget())) << name;
  }
  // The format 2 figures must be gone, not just grayed, or they would pass for data of the format
  // 1 read. Column 0, checked next, shows that the row labels go too.
  EXPECT_TRUE(Cell("FRejectGrid", 1, 1).isEmpty());
  EXPECT_TRUE(Cell("SBarRejectGrid", 1, 0).isEmpty());
}

TEST_F(TallixFormTest, InitializeThenCancelSendsNothing) {
  Click("ReadBtn");
  // Counted after the read, so the comparison covers only what the cancelled dialog might send.
  const std::size_t before = Requests();
  Initialize(std::nullopt);
  EXPECT_EQ(Requests(), before);
  EXPECT_EQ(Value("MachineNumberValue"), "MC-000123           ");
}

TEST_F(TallixFormTest, InitializeWithEmptyTextSendsTwentyBlanksAndClearsALoadedDisplay) {
  Click("ReadBtn");
  const std::string text_path = (folder_.path() / "s.txt").string();
  // The answer is queued before the click because the form asks for the file while the click is
  // still running.
  prompt_.QueueFileAnswer({true, QString::fromStdString(text_path), 1});
  Click("FSaveBtn");
  // The save was given s.txt, yet this read opens s.DAT: a save also leaves a data file with the
  // same base name beside the text.
  prompt_.QueueFileAnswer({true, QString::fromStdString((folder_.path() / "s.DAT").string()), 1});
  Click("FReadBtn");
  EXPECT_EQ(Value("MachineNumberValue"), "MC-000123           ");
  // One row comes from the port and one from the file, so a file read adds a summary row too.
  EXPECT_EQ(Grid("SummaryGrid1")->rowCount(), 2);
  // An empty string is still a value, so this is OK with nothing typed, not Cancel.
  Initialize(QString());
  const auto& request = validator_.observed().statistics_requests.back();
  ASSERT_EQ(request.size(), 33u);
  // The typed text fills bytes 12 to 31 of the request, and one more byte follows: 12 + 20 + 1 =
  // 33. An empty text is padded to the full width with blanks.
  EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 32), std::string(20, ' '));
  EXPECT_EQ(Value("MachineNumberValue"), "");
  EXPECT_EQ(Value("InsertedNotesValue"), "0");
  EXPECT_TRUE(Gray(form_.findChild<QLabel*>("InsertedNotesValue")));
  EXPECT_TRUE(Cell("FAGrid", 1, 1).isEmpty());
  EXPECT_TRUE(Cell("FAGrid", 0, 1).isEmpty()) << "no label above the emptied figures";
  EXPECT_TRUE(Cell("DirctionGrid", 0, 1).isEmpty());
}

TEST_F(TallixFormTest, FileDialogsAskForTextAndDatFiles) {
  Click("FSaveBtn");
  Click("FReadBtn");
  // No answer was queued for either dialog, and neither click may lead to a message. A save may
  // name a new file, while a read has to pick an existing one.
  const auto& requests = prompt_.FileRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].filters.at(0).patterns, "*.txt;*.TXT");
  EXPECT_FALSE(requests[0].must_exist);
  EXPECT_EQ(requests[1].filters.at(0).patterns, "*.dat;*.DAT");
  EXPECT_TRUE(requests[1].must_exist);
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(TallixFormTest, Edit1TakesTwentyPrintableCharacters) {
  QLineEdit* edit = form_.FormInitiale().Edit1();
  EXPECT_EQ(edit->objectName(), "Edit1");
  QTest::keyClicks(edit, "AB");
  // The two UTF-8 bytes make one accented letter, outside printable ASCII. The event is built by
  // hand and sent straight to the edit, which must drop it.
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
  QApplication::sendEvent(edit, &accented);
  QTest::keyClicks(edit, QString(30, 'x'));
  // Two letters are in place and the accented one was refused, so 18 of the 30 x's fit before the
  // limit of 20.
  EXPECT_EQ(edit->text(), "AB" + QString(18, 'x'));
}

TEST_F(TallixFormTest, UnopenablePortShowsTheBoxAndEndsWithCode1) {
  // Takes the port away from the scripted set, so the opener has nothing to open.
  validator_.ports().remove("COM7");
  Click("ReadBtn");
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(prompt_.Messages()[0].text, "Error opening COM port");
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
  // Initialising opens the port as well and fails the same way, which adds a second code 1 to the
  // list.
  Initialize(QString("X"));
  EXPECT_EQ(exit_codes_, (std::vector<int>{1, 1}));
}

TEST_F(TallixFormTest, ResizeKeepsTheData) {
  Click("ReadBtn");
  const QString cell = Cell("FAGrid", 1, 1);
  // Without this, two empty cells would compare equal and the test would prove nothing.
  ASSERT_FALSE(cell.isEmpty());
  form_.resize(1200, 900);
  form_.show();
  // Lets the pending show, resize and layout events run before the grid is looked at again.
  QApplication::processEvents();
  EXPECT_EQ(Cell("FAGrid", 1, 1), cell);
  EXPECT_EQ(Grid("FAGrid")->columnCount(), 22);
}

// The window as a person sees it on every sheet, at start and after a read (its 64-character model
// and version texts padded with blanks), and the initialise dialog.
TEST_F(TallixFormTest, LaidOutForPeopleAtStartAndAfterARead) {
  auto* pages = form_.findChild<QTabWidget*>("PageControl1");
  // Makes each page current before checking it, then goes back to the first so that both rounds
  // start from the same sheet.
  const auto every_sheet = [&] {
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form_)) << pages->tabText(i).toStdString();
    }
    pages->setCurrentIndex(0);
  };
  every_sheet();
  const QSize opened = form_.size();
  Click("ReadBtn");
  every_sheet();
  EXPECT_EQ(form_.size(), opened);
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form_.FormInitiale()));
}

// The window opens at its design size and keeps it when a read brings model and version texts of 64
// wide letters: each is cut at the window's edge and whole in its hint.
TEST_F(TallixFormTest, FullWidthModelAndVersionTextsNeverWidenTheWindow) {
  StatisticsModel wide = SampleModel(2);
  wide.content.model_text.fill('W');
  wide.content.version_text.fill('W');
  validator_.SetModel(wide);
  form_.show();
  EXPECT_EQ(form_.size(), QSize(940, 714));
  Click("ReadBtn");
  // The label's text stays whole; only its drawing is cut, so code that reads the label still gets
  // all 64 letters.
  EXPECT_EQ(Value("ModelInfoValue"), QString(64, 'W'));
  EXPECT_TRUE(zav::ui::testing::LaidOutForPeople(&form_));
  EXPECT_EQ(form_.size(), QSize(940, 714));
  for (const char* name : {"ModelInfoValue", "SoftwareVersionValue"}) {
    auto* label = form_.findChild<QLabel*>(name);
    label->grab();  // drawn as on the screen, which sets the hint of a cut text
    EXPECT_EQ(label->toolTip().toStdString(), std::string(64, 'W')) << name;
  }
}

// A screen reader announces each figure's value; the caption beside it is its description and names it.
TEST_F(TallixFormTest, ScreenReadersReadTheValuesAndFindThemByTheirCaptions) {
  Click("ReadBtn");
  const std::pair<const char*, const char*> fields[] = {
      {"InsertedNotesValue", "Inserted Notes:"},
      {"RejectedTicketsValue", "Rejected Tickets:"},
      {"ModelInfoValue", "BV Model Infomation:"},
      {"NoteReject1Count", "Bank Note Information, Most Common Reject 1."},
      {"NoteReject1Reason", "Bank Note Information, Most Common Reject 1."},
      {"TicketReject2Reason", "Ticket Information, Most Common Reject 2."},
      {"ModelTypeValue", "Model Type"},
      {"RevisionValue", "Revision"}};
  for (const auto& [name, caption] : fields) {
    auto* label = form_.findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    // An empty value would match an empty accessible name and hide a missing one. Both sides are
    // trimmed since some texts are padded with blanks.
    ASSERT_FALSE(label->text().trimmed().isEmpty()) << name;
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->text(QAccessible::Name).trimmed().toStdString(), label->text().trimmed().toStdString()) << name;
    EXPECT_EQ(field->text(QAccessible::Description).toStdString(), caption) << name;
  }
  // The caption label of a figure is its label: "Inserted Notes:" leads to the figure.
  QLabel* caption = nullptr;
  // The caption label is looked up by its text, then followed through its buddy to the figure.
  for (QLabel* label : form_.findChildren<QLabel*>()) {
    if (label->text() == "Inserted Notes:") caption = label;
  }
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->buddy(), form_.findChild<QLabel*>("InsertedNotesValue"));
  EXPECT_EQ(Value("InsertedNotesValue").toStdString(),
            QAccessible::queryAccessibleInterface(form_.findChild<QLabel*>("InsertedNotesValue"))
                ->text(QAccessible::Name)
                .toStdString());
}

}  // namespace
}  // namespace zav::statistics::ui
