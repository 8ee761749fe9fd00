// The run's rules: connect, STOP, cancel, the end of a board check, EEPROM write and read rules,
// the manufacture number, the family decision, change data and the free run.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "platform/testing/fifo.h"
#include "platform/unique_fd.h"
#include "validator/adjust/tests/run_support.h"

namespace zav::adjust::adjust_run_test {
namespace {

using standin::AdjustModel;
using standin::SensorFault;
using testing::Bench;

// Checks the rules a run keeps when something departs from the plain path: refusals, silence,
// cancelled prompts, board checks and the other run modes. A test prepares an AdjustModel with
// faults or stored data, gives it to a Bench, writes the INI and scripts the operator's answers
// before it drives the run. It then reads three records: the commands the dialect received, the
// texts and boxes the view was given, and the EEPROM or log left behind. Settings that the run
// reads when it is set up must be in place before the first call of Run().
int Count(const standin::AdjustDialect& dialect, std::uint8_t command) {
  const auto commands = dialect.Commands();
  return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

// Both strings must match in full, and a box counts wherever it stands in the recorded order.
bool HasBox(const Bench& bench, const std::string& text, const std::string& caption) {
  return std::any_of(bench.view.boxes.begin(), bench.view.boxes.end(),
                     [&](const testing::Box& box) { return box.text == text && box.caption == caption; });
}

// Cuts a field out of the EEPROM image by offset. The range must lie within the bytes, and zero
// bytes stay part of the result.
std::string Text(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
  return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
}

// An "NG" to the connect is a final answer: the list of commands shows one 0xA0 and one query,
// with no second try and no step after them.
TEST(Run, ConnectThatGetsNgShowsTheSetupBoxAndRunsNoStep) {
  AdjustModel model = AdjustModel::ForMode(2);
  model.ng = {0xA0};
  Bench bench(SeriesProfile::Zav3x(), model);
  bench.WriteIni("MODE=00\n");
  bench.StartRun();
  ASSERT_FALSE(bench.view.boxes.empty());
  EXPECT_EQ(bench.view.boxes.back().caption, "Setup Error");
  EXPECT_EQ(bench.view.boxes.back().text,
            "Please make sure following\n\n(1)Connection to the PC\n(2)COM Port setting\n"
            "(3)Procedure:\n   *DIP Switch 8 ON->Power up->DIP Switch 8 OFF.* \n\n"
            "Press STOP button and press START button.");
  EXPECT_EQ(bench.dialect.Commands(), (std::vector<std::uint8_t>{0xA0, 0x05}));
  EXPECT_EQ(bench.Run().RunningMarker(), 0);
  EXPECT_FALSE(bench.Run().AdjArmed());
}

TEST(Run, ASilentValidatorCostsNoRealTime) {
  AdjustModel model = AdjustModel::ForMode(2);
  // A fault names the command, the occurrence it starts at and how many sendings it covers, so all
  // tries of 0xA0 here go unanswered.
  model.ack_faults = {{0xA0, 1, 100}};
  Bench bench(SeriesProfile::Zav3x(), model);
  bench.WriteIni("MODE=00\n");
  const auto real_start = std::chrono::steady_clock::now();
  const auto virtual_start = bench.clock.now();
  bench.StartRun();
  // Four tries of 10.5 s each make exactly 42 s on the bench's clock, while the next check holds
  // the real time under two seconds.
  EXPECT_EQ(bench.clock.now() - virtual_start, 4 * std::chrono::milliseconds(10500));
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(2));
  // One fewer than the four tries.
  EXPECT_EQ(bench.bels, 3);
  EXPECT_EQ(bench.view.boxes.back().caption, "Setup Error");
}

// STOP between START and the first tick does not cancel the run. The timer stays armed, and the
// ticks that follow carry the adjustment through to its normal end.
TEST(Run, StopSendsA6ButLeavesTheTimerArmed) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  bench.Run().Start();
  bench.Run().Stop();
  EXPECT_TRUE(bench.Run().AdjArmed());
  // Only STOP's own command is there, which shows that START sends nothing itself; the connect
  // belongs to the first tick.
  EXPECT_EQ(bench.dialect.Commands(), std::vector<std::uint8_t>{0xA6});
  EXPECT_EQ(bench.view.statuses.back(), " Press Start button to start calibration.");
  bench.TickToEnd();
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
}

TEST(Run, CancelAtAPromptStopsAndTheNextStartReconnectsAtTheFirstStep) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  // Answers are looked up by prompt text and used in order. The single refusal serves the first
  // run, so the second run passes the same prompt.
  bench.view.answers["Please set BLACK Reference paper and press OK."] = {false};
  bench.StartRun();
  EXPECT_EQ(bench.Run().LastStepResult(), step::kCancelled);
  EXPECT_EQ(bench.view.statuses.back(), " Press STOP Button!!");
  EXPECT_FALSE(bench.Run().Connected());
  const std::size_t before = bench.dialect.Commands().size();
  bench.Run().Start();
  // 7 is the index of the first step in this series, so the second run does not resume at the step
  // that was cancelled.
  EXPECT_EQ(bench.Run().StepIndex(), 7);
  bench.TickToEnd();
  EXPECT_EQ(bench.dialect.Commands()[before], 0xA0);
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
}

// A CPU board check closes with 0xE3 and leaves a board identity in the EEPROM: dashes replace
// "ZAV", and the tail starts with "C400" where a full run writes "M400".
TEST(Run, CpuBoardCheckEndsWithE3) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=03\n");
  bench.StartRun();
  EXPECT_TRUE(HasBox(bench, " End of BOARD CHECKER. Next ACCEPT TEST", ""));
  EXPECT_EQ(bench.dialect.Commands().back(), 0xE3);
  // The checker's identity, no log line.
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 0, 6), "---400");
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 24, 4), "C400");
  EXPECT_FALSE(std::filesystem::exists(bench.root.path() / "SensorAdj/ZAV30.DAT"));
}

// Refusing the last prompt keeps 0xE3 from being sent, yet the run is over: marker, connection and
// timer are all released. Only the start button stays disabled, and it takes a STOP to enable it.
TEST(Run, CancelAtTheCpuBoardEndStillEndsTheRun) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=03\n");
  bench.view.answers["Push the OK button if it goes ahead next."] = {false};
  bench.StartRun();
  EXPECT_EQ(bench.view.statuses.back(), " Remove Adjustment paper from ZAV");
  EXPECT_EQ(Count(bench.dialect, 0xE3), 0);
  EXPECT_EQ(bench.Run().RunningMarker(), 0);
  EXPECT_FALSE(bench.Run().Connected());
  EXPECT_FALSE(bench.Run().AdjArmed());
  EXPECT_FALSE(bench.view.start_enabled);
  bench.Run().Stop();
  EXPECT_TRUE(bench.view.start_enabled);
  bench.Run().Start();
  EXPECT_TRUE(bench.Run().AdjArmed());  // STOP then START works again
}

// An "NG" to the write ends the run with kWriteNg. The log is written only after a successful
// write, so no file may exist.
TEST(Run, WriteNgStopsTheRunAndLogsNothing) {
  AdjustModel model = AdjustModel::ForMode(6);
  model.ng = {0xB2};
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\nMODEL=40\n");
  bench.StartRun();
  EXPECT_EQ(bench.Run().LastStepResult(), step::kWriteNg);
  EXPECT_EQ(bench.view.red,
            (std::vector<std::string>{" STATUS: EEPROM Write Error", " Press STOP Button!!"}));
  EXPECT_TRUE(HasBox(bench, "Push OK button.", "Failed calibration"));
  EXPECT_FALSE(std::filesystem::exists(bench.root.path() / "SensorAdj/ZAV30.DAT"));
}

TEST(Run, WriteWithoutAnswerIsACommunicationError) {
  AdjustModel model = AdjustModel::ForMode(2);
  // Here the write gets no reply at all, which must be told apart from the "NG" case above: the
  // result is kCommError, and the first red line names the communication.
  model.reply_faults = {{0xB2, 1, standin::ReplyFaultKind::kMissing}};
  Bench bench(SeriesProfile::Zav3x(), model);
  bench.WriteIni("MODE=00\n");
  bench.StartRun();
  EXPECT_EQ(bench.Run().LastStepResult(), step::kCommError);
  EXPECT_EQ(bench.view.red.front(), " Communication error");
  EXPECT_FALSE(std::filesystem::exists(bench.root.path() / "ZAV30.DAT"));
}

TEST(Run, LogReadBackWithoutAnswerShowsItsMessageAndOneBox) {
  AdjustModel model = AdjustModel::ForMode(6);
  model.reply_faults = {{0xB1, 2, standin::ReplyFaultKind::kMissing}};  // the read after the write
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\nMODEL=40\n");
  bench.StartRun();
  // The read before the write and the one for the log: an unanswered read is not repeated.
  EXPECT_EQ(Count(bench.dialect, 0xB1), 2);
  EXPECT_EQ(bench.view.red, std::vector<std::string>{" EEPROM READ Error ( - )"});
  // Counted and not merely looked up, because a second box for the same failure would go unnoticed
  // by HasBox.
  const auto failed_boxes =
      std::count_if(bench.view.boxes.begin(), bench.view.boxes.end(),
                    [](const testing::Box& box) { return box.caption == "Failed calibration"; });
  EXPECT_EQ(failed_boxes, 1);
  // The write stands: the run ends as adjusted, without a log line.
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
  EXPECT_FALSE(std::filesystem::exists(bench.root.path() / "SensorAdj/ZAV30.DAT"));
}

// The bar's D/A rounds on white paper show the D/A values the validator reports for every
// channel, not only the bar's.
TEST(Run, BarDaRoundsShowEveryDaValueTheValidatorChose) {
  AdjustModel model = AdjustModel::ForMode(2);
  model.bar_dark = 30;  // the black step adjusts the bar's offset and D/A
  Bench bench(SeriesProfile::Zav3x(), model);
  bench.WriteIni("MODE=00\n");
  bool black_step = false;
  // Pairs each reply with the next showing on the black display. A showing without a new reply in
  // between is skipped, so the two lists stay aligned round by round.
  bool round_answered = false;
  std::vector<std::vector<std::uint8_t>> round_da;  // the validator's D/A values, per round
  std::vector<std::vector<std::uint8_t>> shown_da;  // what the round showed
  // Sits between the link and the dialect to copy the validator's answers; the reply itself is
  // passed on unchanged.
  bench.line.set_responder([&](std::span<const std::uint8_t> written) {
    std::vector<std::uint8_t> reply = bench.dialect.Feed(written);
    // A 102-byte reply holds two blocks of 51, and the second block, from offset 51, carries the
    // D/A values. Replies before the black step are left out.
    if (black_step && reply.size() == 102) {
      round_da.emplace_back(reply.begin() + 51, reply.end());
      round_answered = true;
    }
    return platform::testing::ScriptedReply{reply};
  });
  const auto put_paper = bench.view.set_paper;
  bench.view.set_paper = [&](standin::Paper paper) {
    // Only the first black paper changes the model, so the rounds that follow all see the same
    // channel 5.
    if (paper == standin::Paper::kBlack && !black_step) {
      black_step = true;
      bench.dialect.Model().white_bases[5] = 10.0;  // channel 5 now takes another D/A
    }
    put_paper(paper);
  };
  bench.view.on_show = [&](Display display, const AdjustValues& values) {
    if (display != Display::kBlack || !round_answered) return;
    shown_da.emplace_back(values.image.da.begin(), values.image.da.end());
    round_answered = false;
  };
  bench.StartRun();
  // At least ten rounds are required, so that the comparison below cannot pass on two empty lists
  // and back() has an element.
  ASSERT_GE(round_da.size(), 10u);
  EXPECT_EQ(shown_da, round_da);
  // Channel 5 was shown with the validator's new value but the run's own image holds another one:
  // showing a round does not store it for channels outside the bar.
  EXPECT_NE(round_da.back()[5], bench.Run().Values().image.da[5]) << "only the bar's D/A is kept";
}

// The operator finds the run ended and the log refused, not a window that hangs for ever.
TEST(Run, ALogThatIsAFifoIsReportedAndTheRunEnds) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  bench.WriteIni("MODE=00\nMODEL=40\n");
  const auto log = bench.root.path() / "SensorAdj/ZAV30.DAT";
  // Opening a FIFO for writing normally blocks until someone opens it for reading, and no one does
  // here.
  ASSERT_TRUE(platform::testing::MakeFifo(log));
  // The run goes to another thread so that this one can put a limit of ten real seconds on it.
  auto run = std::async(std::launch::async, [&bench] { bench.StartRun(); });
  const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {  // free the open that waits for a reader
    // A non-blocking open for reading returns at once and releases the blocked writer. Without it
    // the wait below, and the future's destructor too, would block for good.
    const platform::UniqueFd reader(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    run.wait();
  }
  // Asserted only after the thread has finished, so leaving the test early does not destroy a
  // bench still in use.
  ASSERT_TRUE(ended) << "the run waited on the log";
  EXPECT_EQ(bench.view.red, std::vector<std::string>{" Cannot Open File ( - )"});
  EXPECT_TRUE(HasBox(bench, "Push OK button.", "Failed calibration"));
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
}

// The operator's counter 1457 fills the last six digits, giving 250100 + 001457. The same number
// must appear in the edit field at once, and after the run in the EEPROM and the log.
TEST(Run, ChangeSerialWritesTheEditsNumber) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  bench.view.edit_counter = [](ManufactureCounter& counter) { counter.counter = 1457; };
  bench.Run().SetChangeSerial(true);
  EXPECT_EQ(bench.view.manufacture_no, "250100001457");
  bench.StartRun();
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 12, 12), "250100001457");
  std::ifstream log(bench.root.path() / "ZAV30.DAT", std::ios::binary);
  std::string line;
  // getline takes off the line feed only, so the carriage return remains; the check therefore
  // looks at the start of the line.
  std::getline(log, line);
  EXPECT_TRUE(line.starts_with("250100001457,250117,ZAV300,        M305")) << line;
}

TEST(Run, StepModeReadOfAnNgImageShowsDashesAndMarksTheTail) {
  AdjustModel model = AdjustModel::ForMode(6);
  model.ng = {0xB1};
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\n");
  bench.Run().SelectAccessLevel(AccessLevel::kService);
  bench.Run().WriteEepromButton();
  const EepromImage& image = bench.Run().Values().image;
  EXPECT_EQ(FieldText(image.manufacture_no), "------------");
  // The Service writer keeps the stored tail's text before the code.
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 24, 8), std::string("M400S400"));
  // The dashes are not just shown: the write that follows stores them in place of the number.
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 12, 12), "------------");
  // Searched for in the whole list, since the success text need not be the last status.
  EXPECT_TRUE(std::find(bench.view.statuses.begin(), bench.view.statuses.end(), " EEPROM ACCESS OK!!") !=
              bench.view.statuses.end());
}

TEST(Run, NormalModeReadOfAnNgImageKeepsTheNumberAndEndsTheTailWithE) {
  AdjustModel model = AdjustModel::ForMode(6);
  model.ng = {0xB1};
  model.tail = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\n");
  bench.Run().SelectAccessLevel(AccessLevel::kEngineer);
  bench.Run().WriteEepromButton();
  // Unlike the Service read above, an "NG" image here leaves the validator's number in place.
  EXPECT_EQ(FieldText(bench.Run().Values().image.manufacture_no), "250100000001");
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 24, 12), "ABCDEFGHE400");
}

TEST(Run, EveryImageReadPutsItsNumberIntoTheSerialField) {
  AdjustModel model = AdjustModel::ForMode(6);
  // Differs from the number the other tests use, so the field can only have got it from the
  // validator's image.
  model.manufacture_no = "250199000042";
  Bench bench(SeriesProfile::X4(), model);
  bench.WriteIni("MODE=00\nMODEL=40\n");
  bench.Run().Start();
  bench.Run().AdjTick();  // the motor test, after the first image read
  EXPECT_EQ(bench.view.manufacture_no, "250199000042");
  bench.TickToEnd();
  EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!");
  EXPECT_EQ(bench.view.manufacture_no, "250199000042");
  EXPECT_EQ(Text(bench.dialect.Eeprom(), 12, 12), "250199000042");

  // A read in step mode that the validator answers "NG" shows dashes.
  bench.dialect.Model().ng = {0xB1};
  bench.Run().SelectAccessLevel(AccessLevel::kService);
  // The refusal also keeps the dashes out of the EEPROM; only the read and its effect on the field
  // are tested.
  bench.view.answers["Push the OK button if it goes ahead next."] = {false};  // no write
  bench.Run().WriteEepromButton();
  EXPECT_EQ(bench.view.manufacture_no, "------------");
}

TEST(Run, ManufactureNumberLockStopsOnlyTheLogRefresh) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  // Written before the first call of Run(), which sets up the run; the counter check below relies
  // on it having been read by then.
  testing::WriteText(bench.root.path() / "ZAVNO.DAT", "DATA:000123\r\nMODE:ON\r\n");
  AdjustRun& run = bench.Run();
  EXPECT_EQ(run.Counter().counter, 123);
  bench.StartRun();
  // The file's MODE:ON sets the lock, while DATA:000123 is still taken as the counter.
  EXPECT_TRUE(run.ManufactureLock());
  // The validator's number, read back for the log; the log's refresh (counter 123) is locked out.
  EXPECT_EQ(run.ManufactureNoEdit(), "250100000001");
  // The lock does not cover a change the operator makes: counter 124 becomes 250100 + 000124 in
  // the edit field.
  bench.view.edit_counter = [](ManufactureCounter& counter) { counter.counter = 124; };
  run.ManufactureNoClicked();
  EXPECT_EQ(run.ManufactureNoEdit(), "250100000124");  // what the operator confirmed
}

// The dialog is left out only when the image has 265 bytes, its model id is a known one and MODEL=
// names the same family. Breaking one of these conditions, as each later row does, brings up the
// dialog.
TEST(Run, FamilyDialogUntilAChoice) {
  struct Case {
    const char* name;
    std::size_t image_length;
    const char* model_id;
    const char* ini;
    int dialogs;
  };
  const Case cases[] = {
      {"image and INI agree", 265, "ZAV400", "MODEL=40\n", 0},
      {"254-byte image", 254, "ZAV400", "MODEL=40\n", 3},
      {"INI disagrees", 265, "ZAV400", "MODEL=30\n", 3},
      {"unknown model id", 265, "XYZ400", "MODEL=40\n", 3},
      {"no MODEL= key", 265, "ZAV400", "", 3},
  };
  for (const Case& c : cases) {
    AdjustModel model = AdjustModel::ForMode(6);
    model.image_length = c.image_length;
    model.model_id = c.model_id;
    Bench bench(SeriesProfile::X4(), model);
    bench.WriteIni(std::string("MODE=00\n") + c.ini);
    // A dialog closed without a choice gives 0 and is opened again, so the third one brings 40.
    // That is why the expected count is either 0 or 3.
    bench.view.model_choices = {0, 0, 40};  // left twice without a choice
    bench.StartRun();
    EXPECT_EQ(bench.view.model_dialogs, c.dialogs) << c.name;
    EXPECT_EQ(bench.Run().ModelFamily(), 40) << c.name;
    EXPECT_EQ(bench.view.statuses.back(), " ADJUSTMENT SUCCESSFUL!!") << c.name;
  }
}

// The X4 series asks for up to 265 bytes, so a 254-byte image leaves it waiting for 11 more until
// the interval runs out. The ZAV-3x series asks for 254 and is done at once, even if the validator
// holds more.
TEST(Run, ImageReadLengthsPerSeries) {
  struct Case {
    const char* name;
    const SeriesProfile* series;
    std::size_t device_length;
    bool waits_the_interval;  // the read asked for more than came
  };
  const Case cases[] = {
      {"x4, format 2", &SeriesProfile::X4(), 265, false},
      {"x4, format 1: the read waits for the longer image", &SeriesProfile::X4(), 254, true},
      {"ZAV-3x takes the first 254 bytes of a longer image", &SeriesProfile::Zav3x(), 265, false},
  };
  for (const Case& c : cases) {
    AdjustModel model = AdjustModel::ForMode(6);
    model.image_length = c.device_length;
    Bench bench(*c.series, model);
    bench.WriteIni("MODE=00\n");
    const auto start = bench.clock.now();
    bench.Run().WriteEepromButton();
    const auto took = bench.clock.now() - start;
    EXPECT_EQ(FieldText(bench.Run().Values().image.manufacture_no), "250100000001") << c.name;
    // Ten seconds lies just below one 10.5 s interval, so it separates a read that waited from one
    // that did not.
    EXPECT_EQ(took >= std::chrono::seconds(10), c.waits_the_interval) << c.name;
    // The short image is accepted after the wait, not treated as a failed try.
    EXPECT_EQ(bench.bels, 0) << c.name;
  }
}

TEST(Run, MissingIniIsReportedAndTheToolRunsAsAnAdjuster) {
  Bench bench(SeriesProfile::X4(), AdjustModel::ForMode(6));
  // The call is made for its effect: setting up the run is what reads the INI, and none has been
  // written here.
  bench.Run();
  ASSERT_FALSE(bench.view.boxes.empty());
  EXPECT_EQ(bench.view.boxes[0].text, "Can not open file");
  EXPECT_EQ(bench.view.boxes[0].caption, "READ FILE(4)");
  // Without a file the mode falls back to 0, the same as MODE=00.
  EXPECT_EQ(bench.Run().CheckerMode(), 0);
  EXPECT_EQ(bench.view.mode_text, " Mode: Normal");
}

// In step mode the selected page's step is the whole run: it finishes with the EEPROM write, gives
// kWritten instead of going on, and asks for STOP.
TEST(Run, StepModeEndsEachStepWithTheWriteAndStops) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  AdjustRun& run = bench.Run();
  run.SelectRunMode(RunMode::kStep);
  run.SelectPage(0);
  bench.StartRun();
  EXPECT_EQ(run.LastStepResult(), step::kWritten);
  EXPECT_EQ(bench.view.statuses.back(), " Press STOP Button!!");
  EXPECT_EQ(bench.view.mode_text, " Mode: Step");
}

TEST(Run, EngineerInStepModeWaitsInEveryDaRoundAndCanCancel) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  AdjustRun& run = bench.Run();
  run.SelectRunMode(RunMode::kStep);
  run.SelectAccessLevel(AccessLevel::kEngineer);
  run.SelectPage(0);
  // The first wait is confirmed and the second refused, so the cancel falls in the middle of the
  // D/A adjustment and not at its start.
  bench.view.answers["Push the OK button if it goes ahead next."] = {true, false};
  bench.StartRun();
  EXPECT_EQ(run.LastStepResult(), step::kCancelled);
  EXPECT_EQ(bench.view.statuses.back(), " Press STOP Button!!");
  // Two rounds of the D/A adjustment: one wait went ahead, the second was cancelled.
  EXPECT_EQ(std::count_if(bench.view.asked.begin(), bench.view.asked.end(),
                          [](const testing::Box& box) { return box.caption == "Button operation waiting"; }),
            2);
  EXPECT_TRUE(HasBox(bench, "Push OK button.", "Failed calibration"));  // the step-mode pauses
}

// The edited values go out as five frames after the connect. With 0xC2 refused, the list must end
// there, so that later frames are not sent on top of one the validator did not take.
TEST(Run, ChangeDataSendsTheFramesInOrderAndStopsAtTheFirstRefused) {
  for (const bool refuse_c2 : {false, true}) {
    AdjustModel model = AdjustModel::ForMode(6);
    // Four refusals starting at the first sending use up all tries, which gives the four 0xC2 in
    // the expected list.
    if (refuse_c2) model.ack_faults = {{0xC2, 1, 4}};
    Bench bench(SeriesProfile::X4(), model);
    bench.WriteIni("MODE=00\n");
    AdjustRun& run = bench.Run();
    run.SelectRunMode(RunMode::kChangeData);
    EXPECT_EQ(bench.view.statuses.back(), " STATUS:  Input new data and Push Send Button");
    run.Values().image.gains[3] = 9;
    // Commands sent before START are cut off below, so only those of the send itself are compared.
    const std::size_t before = bench.dialect.Commands().size();
    run.Start();
    auto commands = bench.dialect.Commands();
    commands.erase(commands.begin(), commands.begin() + static_cast<long>(before));
    const std::vector<std::uint8_t> all{0xA0, 0x05, 0xC1, 0xC2, 0xC0, 0xC7, 0xCA};
    const std::vector<std::uint8_t> refused{0xA0, 0x05, 0xC1, 0xC2, 0xC2, 0xC2, 0xC2};
    EXPECT_EQ(commands, refuse_c2 ? refused : all);
  }
}

// The connect and 0xC4 are sent once, and after that only the query repeats: later ticks do not
// connect again.
TEST(Run, FreeRunSamplesOnEveryTick) {
  Bench bench(SeriesProfile::Zav3x(), AdjustModel::ForMode(2));
  bench.WriteIni("MODE=00\n");
  AdjustRun& run = bench.Run();
  run.SelectRunMode(RunMode::kFreeRun);
  run.Start();
  // The loop ends early if the timer is disarmed, so a failed connect shows in the checks below
  // and not as ticks on a stopped run.
  for (int tick = 0; tick < 3 && run.FreeRunArmed(); ++tick) run.FreeRunTick();
  EXPECT_EQ(bench.dialect.Commands(), (std::vector<std::uint8_t>{0xA0, 0x05, 0xC4, 0x05, 0x05}));
  EXPECT_EQ(bench.view.statuses.back(), " A/D Free Run!!");
  EXPECT_TRUE(run.FreeRunArmed());
  run.Stop();
  // STOP does disarm the free run's timer, in contrast to the adjustment's timer, which it leaves
  // armed.
  EXPECT_FALSE(run.FreeRunArmed());
}

// Clearing works from an idle run, without START. An accepted clear reports success; an "NG" gives
// the same result code and text as a refused EEPROM write.
TEST(Run, ClearEepromRereadsOrReportsNg) {
  for (const bool ng : {false, true}) {
    AdjustModel model = AdjustModel::ForMode(6);
    if (ng) model.ng = {0xB3};
    Bench bench(SeriesProfile::X4(), model);
    bench.WriteIni("MODE=00\n");
    const StepResult result = bench.Run().ClearEeprom();
    EXPECT_EQ(result, ng ? step::kWriteNg : step::kContinue);
    EXPECT_EQ(bench.view.statuses.back(), ng ? " STATUS: EEPROM Write Error" : " EEPROM CLEAR OK!!");
    // The first byte tells the two apart: 0 after a clear, or still the "Z" of the stored model id
    // when the validator refused.
    EXPECT_EQ(bench.dialect.Eeprom()[0], ng ? 'Z' : 0);
  }
}

}  // namespace
}  // namespace zav::adjust::adjust_run_test
