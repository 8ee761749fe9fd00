/*
 * Checks the button logic of manual printer recovery by passing one ADLPortState through
 * successive clicks and comparing the box, process state, log lines and poll setting that result.
 * For type 2 a click asks for work through poll_setting, and the test sets the sent flags by hand
 * between clicks; for type 3 the click sets those flags itself. Later clicks depend on what
 * earlier ones left in the state, so call order inside a test matters.
 */
#include "printer/download/adl_recovery.h"

#include <gtest/gtest.h>

namespace zav::printer::download {
namespace {

struct Steps {
  bool linkara = true, rs232 = true, sld = true, vex = true;
  // The lambdas capture this and read the flags when called, so the Steps object must outlive the
  // returned steps, and a flag changed after Get still counts.
  RecoveryPortSteps Get() {
    return {[this] { return linkara; }, [this] { return rs232; }, [this] { return sld; }, [this] { return vex; }};
  }
};

TEST(RecoveryTest, TheStepsMustComeInOrder) {
  ADLPortState s;
  Steps steps;
  RecoveryOutcome out = RecoveryButtonClick(RecoveryButton::kFirmware, s, 3, 2, steps.Get());
  EXPECT_EQ(out.box, (PrefBox{"Must Send Printer Flush First!!!", "Manual Printer Control!"}));
  out = RecoveryButtonClick(RecoveryButton::kSoftLoader, s, 3, 2, steps.Get());
  EXPECT_EQ(out.box, (PrefBox{"Must Send Printer Flush First!!!", "Manual Printer Control!"}));
  // Both refused clicks left the poll setting at its starting 1, so a refusal requests nothing.
  EXPECT_EQ(s.poll_setting, 1);

  out = RecoveryButtonClick(RecoveryButton::kFlush, s, 3, 2, steps.Get());
  EXPECT_EQ(s.poll_setting, 4);
  EXPECT_EQ(out.process_state, "Process State: Sending Flush To Printer!");
  EXPECT_EQ(out.lines.at(0).text, "Manual Mode: Flush Sent Port 3");
  s.recovery_flush_sent = true;  // the comm pass sent it
  out = RecoveryButtonClick(RecoveryButton::kFirmware, s, 3, 2, steps.Get());
  EXPECT_EQ(out.box, (PrefBox{"Must Send Soft Loader First!!!", "Manual Printer Control!"}));
  out = RecoveryButtonClick(RecoveryButton::kSoftLoader, s, 3, 2, steps.Get());
  EXPECT_FALSE(out.box);
  EXPECT_EQ(s.poll_setting, 5);
  s.recovery_sld_sent = true;
  // Port 10 is logged as 0: the expected line ends in "Port 0", where port 3 gave "Port 3".
  out = RecoveryButtonClick(RecoveryButton::kFirmware, s, 10, 2, steps.Get());
  EXPECT_EQ(s.poll_setting, 6);
  EXPECT_EQ(out.process_state, "Process State: Sending Binary File To Printer!");
  EXPECT_EQ(out.lines.at(0).text, "Manual Mode: Firmware Sent Port 0");
  // A new flush clears the later steps.
  RecoveryButtonClick(RecoveryButton::kFlush, s, 3, 2, steps.Get());
  // The restart drops the flush flag as well, so the order begins again from the first step.
  EXPECT_FALSE(s.recovery_sld_sent);
  EXPECT_FALSE(s.recovery_firmware_sent);
  EXPECT_FALSE(s.recovery_flush_sent);
}

TEST(RecoveryTest, SoftLoaderWithoutFlushOnAFlushedPrinter) {
  ADLPortState s;
  // This flag is accepted in place of recovery_flush_sent, so no box appears and the setting goes
  // straight from 1 to 5.
  s.printer_flushed = true;
  Steps steps;
  EXPECT_FALSE(RecoveryButtonClick(RecoveryButton::kSoftLoader, s, 1, 1, steps.Get()).box);
  EXPECT_EQ(s.poll_setting, 5);
}

TEST(RecoveryTest, AFailedPortSetUpIgnoresTheButton) {
  ADLPortState s;
  Steps steps;
  // One failing step is enough to leave the poll setting at 1, where a flush would otherwise make
  // it 4.
  steps.linkara = false;
  const RecoveryOutcome out = RecoveryButtonClick(RecoveryButton::kFlush, s, 1, 1, steps.Get());
  EXPECT_FALSE(out.process_state);
  EXPECT_TRUE(out.lines.empty());
  EXPECT_EQ(s.poll_setting, 1);
}

TEST(RecoveryTest, ParallelTypeOnlySetsTheFlags) {
  ADLPortState s;
  RecoveryPortSteps none;  // no serial step may run
  RecoveryButtonClick(RecoveryButton::kFlush, s, 10, 3, none);
  EXPECT_TRUE(s.recovery_flush_sent);
  EXPECT_EQ(RecoveryButtonClick(RecoveryButton::kSoftLoader, s, 10, 3, none).process_state,
            "Process State: Soft Loader Sent To Printer!");
  EXPECT_TRUE(s.recovery_sld_sent);
  EXPECT_EQ(RecoveryButtonClick(RecoveryButton::kFirmware, s, 10, 3, none).process_state,
            "Process State: Binary File Sent To Printer!");
  EXPECT_TRUE(s.recovery_firmware_sent);
  EXPECT_EQ(UpdateRecoveryStatus(s, 3).printer, "Printer State: Parallel Printer Selected!");
  EXPECT_EQ(UpdateRecoveryStatus(s, 3).flow, "");
}

TEST(RecoveryTest, PollingAndTerminate) {
  ADLPortState s;
  // Starts away from 1 so that the check after the loop can see the reset.
  s.poll_type = 4;
  const struct {
    RecoveryButton button;
    int poll_setting;
    const char* state;
    const char* line;
  } rows[] = {
      {RecoveryButton::kPollLinkara, 2, "Process State: Polling for Linkara Mode!", "Manual Mode: Start Linkara Polling Port 4"},
      {RecoveryButton::kPollRS232, 3, "Process State: Polling for RS232 Mode!", "Manual Mode: Start RS232  Polling Port 4"},
      {RecoveryButton::kTerminate, 7, "Process State: Process Aborted!!!", "Manual Mode: Recovery Aborted Port 4"},
  };
  for (const auto& row : rows) {
    // The rows share one state and pass empty steps, so these three buttons do not depend on a
    // port set-up result.
    const RecoveryOutcome out = RecoveryButtonClick(row.button, s, 4, 2, {});
    EXPECT_EQ(s.poll_setting, row.poll_setting);
    EXPECT_EQ(out.process_state, row.state);
    EXPECT_EQ(out.lines.at(0).text, row.line);
  }
  EXPECT_EQ(s.poll_type, 1);
}

TEST(RecoveryTest, OpeningQuestions) {
  ADLPortState busy;
  busy.adl_command = kFirmwareImage;
  std::vector<std::string> asked;
  // Cancel on the first question goes on; OK on the caution opens.
  std::vector<bool> answers{false, true};
  // Each question takes the next prepared answer. A third question would call front on an empty
  // vector, so the answers must match the number of questions asked.
  RecoveryOpening opening = ADLPrinterRecovery(busy, 5, 2, [&](const PrefBox& box) {
    asked.push_back(box.text);
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  EXPECT_TRUE(opening.open);
  EXPECT_EQ(asked, (std::vector<std::string>{"Abort or Stop Automatic Download First!!!",
                                             "CAUTION!!! Only Use This If Automatic Download Does Not Work!!!"}));
  EXPECT_EQ(opening.caption, "Harkon Instruments-Printer Recovery Comm Port 5");
  // OK on the abort question ends the opening, so the same busy port stays shut when every answer
  // is true.
  EXPECT_FALSE(ADLPrinterRecovery(busy, 5, 2, [](const PrefBox&) { return true; }).open);
  ADLPortState idle;
  opening = ADLPrinterRecovery(idle, 10, 3, [](const PrefBox&) { return true; });
  EXPECT_TRUE(opening.parallel);
  EXPECT_EQ(opening.caption, "Harkon Instruments-Printer Recovery LPT1: ");
}

TEST(RecoveryTest, StatusLabelsAndKind) {
  ADLPortState s;
  // Type 2 returns 1 with kind 8. Choosing 1 afterwards stores kind 9, and activating with type 1
  // returns 0 with kind 9.
  EXPECT_EQ(RecoveryActivate(s, 2), 1);
  EXPECT_EQ(s.recovery_flush_kind, 8);
  RecoveryKindChosen(s, 1);
  EXPECT_EQ(s.recovery_flush_kind, 9);
  EXPECT_EQ(RecoveryActivate(s, 1), 0);
  EXPECT_EQ(s.recovery_flush_kind, 9);
  s.printer_answered = true;
  // Mode 1 on an answering printer selects the Linkara wording, and 0x13 is the ASCII XOff
  // character. Just the flush flag is set, so the other two labels must say NOT Sent.
  s.detected_mode = 1;
  s.flow_char = 0x13;
  s.recovery_flush_sent = true;
  const RecoveryLabels labels = UpdateRecoveryStatus(s, 1);
  EXPECT_EQ(labels.printer, "Printer State: Answering Linkara Poll!");
  EXPECT_EQ(labels.flush, "Flush State: Sent To Printer! OK To Re Send until Both LED's on Printer are ON!!!");
  EXPECT_EQ(labels.soft_loader, "Soft Loader State: Soft Loader NOT Sent To Printer!");
  EXPECT_EQ(labels.firmware, "Firmware State: Binary File NOT Sent To Printer!");
  EXPECT_EQ(labels.flow, "Transmitter = XOff");
}

}  // namespace
}  // namespace zav::printer::download
