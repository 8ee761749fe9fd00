/*
 * Turns the operator's presses in the manual recovery into changes of one port's state: a press
 * checks the order of flush, soft loader and firmware, runs the port steps it needs, then leaves a
 * request in poll_setting for the comm pass. The sent flags decide both what a later press may do
 * and what UpdateRecoveryStatus reports. Nothing here takes a lock, so the caller must hold the
 * mutex that guards the port state.
 */
#include "printer/download/adl_recovery.h"

#include "printer/download/format_text.h"


namespace zav::printer::download {
namespace {

constexpr char kControlTitle[] = "Manual Printer Control!";

// Keeps the port to one character in the log: port 3 gives '3' and port 10 gives '0'.
char PortDigit(int port) { return static_cast<char>('0' + port % 10); }

void Log(RecoveryOutcome& out, const char* format, int port) {
  out.lines.push_back({FormatText(format, PortDigit(port)), kNormal, kDefaultColour});
}

// An empty step counts as a failed one, so the button stops there instead of std::function
// throwing bad_function_call.
bool Call(const std::function<bool()>& step) { return step && step(); }

}  // namespace

// A failed port step returns an empty outcome and a broken order returns a box; in both cases
// poll_setting keeps its old value, so no new request is made.
RecoveryOutcome RecoveryButtonClick(RecoveryButton button, ADLPortState& s, int port, int download_type,
                                    const RecoveryPortSteps& steps) {
  RecoveryOutcome out;
  const bool parallel = download_type == 3;
  switch (button) {
    case RecoveryButton::kFlush:
      // The parallel path marks the flush as sent at once. The serial path clears the mark, so the
      // firmware button stays refused until the flag is set outside this function.
      if (parallel) {
        s.recovery_flush_sent = true;
      } else {
        if (!Call(steps.set_linkara_comm)) return out;
        s.recovery_flush_sent = false;
      }
      // A new flush starts the sequence over: without these resets the firmware button would
      // accept a soft loader sent before it.
      s.recovery_sld_sent = false;
      s.recovery_firmware_sent = false;
      s.poll_setting = kSendFlush;
      out.process_state = "Process State: Sending Flush To Printer!";
      Log(out, "Manual Mode: Flush Sent Port %c", port);
      break;
    case RecoveryButton::kSoftLoader:
      if (parallel) {
        s.recovery_sld_sent = true;
        out.process_state = "Process State: Soft Loader Sent To Printer!";
        break;
      }
      if (!Call(steps.set_rs232_comm)) return out;
      // Either flush mark is enough here, while the firmware button accepts recovery_flush_sent
      // alone.
      if (!s.printer_flushed && !s.recovery_flush_sent) {
        out.box = PrefBox{"Must Send Printer Flush First!!!", kControlTitle};
        return out;
      }
      if (!Call(steps.open_soft_loader)) return out;
      s.poll_setting = kSendSoftLoader;
      out.process_state = "Process State: Sending Soft Loader To Printer!";
      break;
    case RecoveryButton::kFirmware:
      if (!s.recovery_flush_sent) {
        out.box = PrefBox{"Must Send Printer Flush First!!!", kControlTitle};
        return out;
      }
      if (!s.recovery_sld_sent) {
        out.box = PrefBox{"Must Send Soft Loader First!!!", kControlTitle};
        return out;
      }
      if (parallel) {
        s.recovery_firmware_sent = true;
        out.process_state = "Process State: Binary File Sent To Printer!";
      } else {
        if (!Call(steps.set_rs232_comm) || !Call(steps.open_firmware)) return out;
        out.process_state = "Process State: Sending Binary File To Printer!";
      }
      s.poll_setting = kSendFirmware;
      Log(out, "Manual Mode: Firmware Sent Port %c", port);
      break;
    case RecoveryButton::kPollLinkara:
      s.poll_setting = kPollNetworked;
      s.poll_type = 1;
      out.process_state = "Process State: Polling for Linkara Mode!";
      Log(out, "Manual Mode: Start Linkara Polling Port %c", port);
      break;
    case RecoveryButton::kPollRS232:
      s.poll_setting = kPollRS232;
      s.poll_type = 1;
      out.process_state = "Process State: Polling for RS232 Mode!";
      Log(out, "Manual Mode: Start RS232  Polling Port %c", port);
      break;
    case RecoveryButton::kTerminate:
      s.poll_setting = kRecoveryEnded;
      out.process_state = "Process State: Process Aborted!!!";
      Log(out, "Manual Mode: Recovery Aborted Port %c", port);
      break;
  }
  return out;
}

// The first question appears while the command is not idle and the step is not 46; otherwise the
// caution comes first. ask_ok is called without a check, so it must hold a function.
RecoveryOpening ADLPrinterRecovery(const ADLPortState& s, int port, int download_type,
                                   const std::function<bool(const PrefBox&)>& ask_ok) {
  RecoveryOpening opening;
  constexpr char kTitle[] = "Manual Printer Control";
  // OK on the first question ends here; Cancel goes on, as operators are used to.
  if (s.adl_command != kIdle && s.adl_state != 46 &&
      ask_ok(PrefBox{"Abort or Stop Automatic Download First!!!", kTitle})) {
    return opening;
  }
  if (!ask_ok(PrefBox{"CAUTION!!! Only Use This If Automatic Download Does Not Work!!!", kTitle})) return opening;
  opening.open = true;
  opening.parallel = download_type == 3;
  opening.caption = opening.parallel ? "Harkon Instruments-Printer Recovery LPT1: "
                                     : FormatText("Harkon Instruments-Printer Recovery Comm Port %d", port);
  return opening;
}

// Settles the kind on opening: the initial 0 becomes 8, while a 9 chosen earlier is kept.
int RecoveryActivate(ADLPortState& s, int download_type) {
  if (s.recovery_flush_kind != kRecoveryRS232) s.recovery_flush_kind = kRecoveryNetworked;
  return download_type == 2 ? 1 : 0;
}

void RecoveryKindChosen(ADLPortState& s, int item) { s.recovery_flush_kind = item == 1 ? kRecoveryRS232 : kRecoveryNetworked; }

RecoveryLabels UpdateRecoveryStatus(const ADLPortState& s, int download_type) {
  RecoveryLabels labels;
  // The parallel type is tested first, as its text does not depend on a detected link. An answer
  // with detected_mode still 0 falls through to None Detected.
  if (download_type == 3) {
    labels.printer = "Printer State: Parallel Printer Selected!";
  } else if (s.printer_answered && s.detected_mode == 1) {
    labels.printer = "Printer State: Answering Linkara Poll!";
  } else if (s.printer_answered && s.detected_mode == 2) {
    labels.printer = "Printer State: Answering RS232 Poll!";
  } else {
    labels.printer = "Printer State: None Detected";
  }
  labels.flush = s.recovery_flush_sent
                     ? "Flush State: Sent To Printer! OK To Re Send until Both LED's on Printer are ON!!!"
                     : "Flush State: Flush NOT Sent To Printer!";
  labels.soft_loader = s.recovery_sld_sent ? "Soft Loader State: Soft Loader Sent To Printer!"
                                           : "Soft Loader State: Soft Loader NOT Sent To Printer!";
  labels.firmware = s.recovery_firmware_sent ? "Firmware State: Binary File Sent To Printer!"
                                             : "Firmware State: Binary File NOT Sent To Printer!";
  // For the parallel type flow stays empty. Otherwise a character other than XOn or XOff, such as
  // the initial 0 or '1', reads as OK.
  if (download_type != 3) {
    labels.flow = s.flow_char == kXon ? "Transmitter = XOn " : s.flow_char == kXoff ? "Transmitter = XOff" : "Transmitter = OK!";
  }
  return labels;
}

}  // namespace zav::printer::download
