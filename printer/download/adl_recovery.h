#pragma once
// The manual printer recovery without any widget: the window's opening questions, its buttons
// (flush, soft loader, firmware, polling in either link form, end) in their required order, and
// the state texts. The buttons only set the port's PollSetting and flags; the comm pass sends.
#include <functional>
#include <optional>
#include <string>

#include "printer/download/adl_records.h"
#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/download_log.h"

namespace zav::printer::download {

enum class RecoveryButton { kFlush, kSoftLoader, kFirmware, kPollLinkara, kPollRS232, kTerminate };

// The port steps a button needs (tests give their own).
struct RecoveryPortSteps {
  std::function<bool()> set_linkara_comm;
  std::function<bool()> set_rs232_comm;
  std::function<bool()> open_soft_loader;  // OpenRecoverySLD
  std::function<bool()> open_firmware;     // OpenRecoveryVEX
};

struct RecoveryOutcome {
  std::optional<std::string> process_state;  // Label4
  LogLines lines;
  std::optional<PrefBox> box;
};
// `port` is the port number (1-10); download type 3 is the parallel port.
RecoveryOutcome RecoveryButtonClick(RecoveryButton button, ADLPortState& state, int port, int download_type,
                                    const RecoveryPortSteps& steps);

// ADLPrinterRecovery: the two questions (OK/Cancel; `ask_ok` returns true for OK), then the caption.
struct RecoveryOpening {
  bool open = false;
  std::string caption;
  bool parallel = false;  // radio group hidden, the poll and end buttons disabled
};
RecoveryOpening ADLPrinterRecovery(const ADLPortState& state, int port, int download_type,
                                   const std::function<bool(const PrefBox&)>& ask_ok);

// FormActivate: RecoveryFlushKind 8 unless 9; the radio item (1 "RS232  Printer" for type 2).
int RecoveryActivate(ADLPortState& state, int download_type);
// RadioGroup1Click.
void RecoveryKindChosen(ADLPortState& state, int item);

// UpdateRecoveryStatus.
struct RecoveryLabels {
  std::string printer, flush, soft_loader, firmware, flow;  // Label1, Label5, Label2, Label3, Label6
};
RecoveryLabels UpdateRecoveryStatus(const ADLPortState& state, int download_type);

}  // namespace zav::printer::download
