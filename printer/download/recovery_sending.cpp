// The manual recovery's side of the engine: the port steps its buttons need, and what the comm pass
// sends while PollSetting asks for a recovery step.
#include "printer/download/download_engine.h"
#include "printer/download/format_text.h"

namespace zav::printer::download {
namespace {

char PortDigit(int port) { return static_cast<char>('0' + port % 10); }

}  // namespace

// The set-ups judge the port by its status as the comm pass last took it.
bool DownloadEngine::RecoverySetLinkaraComm(int port) {
  std::scoped_lock lock(mutex_);
  return Port(port).block.port_open() && SetLinkaraComm(port - 1);
}

bool DownloadEngine::RecoverySetRS232Comm(int port) {
  std::scoped_lock lock(mutex_);
  return Port(port).block.port_open() && SetRS232Comm(port - 1);
}

DownloadEngine::RecoveryOpen DownloadEngine::OpenRecoverySLD(int port) {
  std::scoped_lock lock(mutex_);
  const int slot = port - 1;
  ADLPort& record = Port(port);
  const PackageRequest request{port,
                               start_directory_,
                               container_.universal,
                               settings_.qjx2_only,
                               GenerationAnswer(slot),
                               record.state.broadcast};
  const PackageResult result = PackageSLD(request, record.state.package);
  for (const LogLine& line : result.lines) view_.Log(line);
  if (result.outcome == PackageOutcome::kWrongPrinter) {
    view_.ShowEventViewer();
    AbortListedPorts();
  }
  if (!record.state.package.valid) return {};
  if (LoadPackage(slot) != FileLoad::kLoaded) {
    return {false, PrefBox{FormatText("Cannot Open File %s", settings_.linkara_soft_loader_path.c_str()),
                           "SLD D/Load Help"}};
  }
  Log(FormatText("Manual Mode: SLD Sent Port %c", PortDigit(port)));
  return {true, std::nullopt};
}

DownloadEngine::RecoveryOpen DownloadEngine::OpenRecoveryVEX(int port) {
  std::scoped_lock lock(mutex_);
  constexpr char kTitle[] = "Recovery Help";
  if (settings_.download_type == 3) return {false, PrefBox{"Parallel Download Not Supported Yet!", kTitle}};
  // The image inside the container goes out, as the automatic download sends it.
  if (container_.firmware_length == 0 || LoadImage(port - 1) != FileLoad::kLoaded) {
    return {false, PrefBox{settings_.download_type == 1 ? "No Linkara Download File Selected!!!"
                                                        : "No RS232 Download File Selected!!!",
                           kTitle}};
  }
  SetRS232Comm(port - 1);
  return {true, std::nullopt};
}

bool DownloadEngine::RecoveryPoll(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  switch (s.poll_setting) {
    case kPollNetworked:
    case kPollRS232:
      if (s.poll_rounds <= 2) return true;
      s.poll_rounds = 0;
      s.port_busy = 1;
      s.poll_setting == kPollRS232 ? PollOneRS232Port(slot) : PollOneLynkaPort(slot);
      break;
    case kSendFlush:
      s.port_busy = 1;
      if (s.recovery_flush_kind == kRecoveryRS232) {
        SendFlush(slot, false);
      } else {
        SendFlush(slot, true);
        s.printer_flushed = false;
      }
      break;
    case kSendSoftLoader:
      s.port_busy = 1;
      ADLDLoadFile(slot, 1);
      break;
    case kSendFirmware:
      if (s.flow_char == kXoff) return true;  // held off until the printer sends XON
      s.port_busy = 1;
      ADLDLoadFile(slot, 2);
      break;
    default: return false;  // automatic, or the recovery ended: as in automatic mode
  }
  s.port_busy = 0;
  return true;
}

void DownloadEngine::RecoveryFileSent(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.poll_setting == kSendSoftLoader) {
    s.recovery_sld_sent = true;
    s.poll_setting = kPollRS232;
  } else if (s.poll_setting == kSendFirmware) {
    // The printer starts the new firmware: another firmware needs a new flush and soft loader.
    s.recovery_firmware_sent = true;
    s.recovery_flush_sent = false;
    s.recovery_sld_sent = false;
    s.flow_char = kFlowDealt;
    s.poll_setting = kPollNetworked;
  }
}

}  // namespace zav::printer::download
