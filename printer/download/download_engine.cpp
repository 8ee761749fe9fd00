/*
 * Runs the download of the listed open ports as a state machine worked by two passes. The service
 * pass looks at adl_command, loads files, counts waits and sets the next step in adl_state; the
 * comm pass reads answers, writes the blocks, frames and polls a step calls for, and moves the
 * step on when they are out. Both passes and the window's commands meet in the ports' records
 * under one mutex. A full download goes through flush, soft loader, firmware image, SLF and test
 * ticket, ending at step 46 with the port idle. What a routine throws is caught and reported by
 * Guarded.
 */
#include "printer/download/download_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "printer/core/command_tables.h"
#include "printer/core/printer_shell.h"
#include "printer/download/format_text.h"
#include "printer/download/linkara_frame.h"
#include "printer/download/printer_answer.h"
#include "printer/download/queued_line.h"
#include "printer/download/soft_loader_package.h"

namespace zav::printer::download {
namespace {

std::string Format(const char* format, auto... values) { return FormatCut<400>(format, values...); }

// The port's queued line, or null for another channel. QueuedLine is final: its exact type decides,
// which costs the comm pass no dynamic_cast per port.
QueuedLine* AsQueuedLine(platform::SerialChannel* line) {
  // The null test has to come first: typeid of a dereferenced null pointer throws.
  return line != nullptr && typeid(*line) == typeid(QueuedLine) ? static_cast<QueuedLine*>(line) : nullptr;
}

// A file the download sends: opened only when it is a regular file (a FIFO or a device would hold
// the pass), read whole from `offset`, `length` bytes or to its end. A file that comes short of
// `length` or fails while being read is a read error; nothing here throws.
enum class FileOutcome { kRead, kCannotOpen, kReadError };
struct FileBytes {
  FileOutcome outcome = FileOutcome::kCannotOpen;
  std::vector<std::uint8_t> bytes;
};
FileBytes ReadSentFile(const std::filesystem::path& path, std::uint64_t offset = 0,
                       std::optional<std::uint64_t> length = std::nullopt) {
  FileBytes file;
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return file;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  if (error || !in) return file;
  file.outcome = FileOutcome::kReadError;
  // Without a length the rest of the file is wanted. An offset past the end gives 0 bytes here
  // instead of wrapping round, and is then refused by the size check.
  const std::uint64_t wanted = length.value_or(size > offset ? size - offset : 0);
  // Checked before memory is taken. With offset 1000 and length 500, a file of 1400 bytes is a
  // read error, since 1500 is past its end.
  if (offset + wanted > size || wanted > kMaxContainerSize) return file;
  file.bytes.resize(static_cast<std::size_t>(wanted));
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(wanted));
  if (!in || static_cast<std::uint64_t>(in.gcount()) != wanted) return file;
  file.outcome = FileOutcome::kRead;
  return file;
}

// Counts the status bytes from 1: Bit(bytes, 3, 0x20) looks at bytes[2].
bool Bit(const StatusBytes& bytes, int byte, std::uint8_t mask) {
  return (bytes[static_cast<std::size_t>(byte - 1)] & mask) != 0;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Completion JudgeCompletion(const ADLPortState& state, const DownloadSettings& settings) {
  return JudgeCompletion({state.printer_answered, state.printer_version, settings.download_type,
                          settings.linkara_firmware_version, settings.rs232_firmware_version,
                          settings.load_selection, state.slf_templates_found});
}

std::string CompletionText(const ADLPortState& state, const DownloadSettings& settings) {
  return JudgeCompletion(state, settings).text;
}

DownloadEngine::DownloadEngine(DownloadSettings settings, std::filesystem::path start_directory,
                               std::uint32_t scramble_word, DownloadView& view)
    : settings_(std::move(settings)),
      start_directory_(std::move(start_directory)),
      scramble_word_(scramble_word),
      view_(view) {}

void DownloadEngine::SetContainer(const ContainerInfo& info, const SLFTemplateTable& templates,
                                  const std::array<std::string, kMaxSLFFiles>& version_lines) {
  std::scoped_lock lock(mutex_);
  container_ = info;
  templates_ = templates;
  version_lines_ = version_lines;
  retransmission_ = true;
  // Every port goes back to the new container's first SLF; a path left from the former container
  // could name a file that is no longer there.
  for (std::size_t slot = 0; slot < kPortSlots; ++slot) slf_path_[slot] = SLFPath(0);
}

ADLPortState DownloadEngine::Snapshot(int port) {
  std::scoped_lock lock(mutex_);
  return Port(port).state;
}

void DownloadEngine::Log(std::string text, int level, LineColour colour) {
  view_.Log({std::move(text), level, colour});
}

void DownloadEngine::PortLog(const char* format, int slot, int level) {
  // A format with %c gets a single digit, the last one of the port number, and one with %d the
  // whole number: slot 9 is port 10, shown as 0 or as 10.
  const int n = slot + 1;
  const bool digit = std::string_view(format).find("%c") != std::string_view::npos;
  Log(digit ? Format(format, static_cast<int>('0' + n % 10)) : Format(format, n), level);
}

void DownloadEngine::DebugBox(const char* text, const char* title) {
  if (settings_.debug) view_.Box(text, title);
}

void DownloadEngine::DebugLog(const char* format, int slot) {
  if (settings_.debug) PortLog(format, slot, kNormal);
}

// Runs the body and turns whatever it throws into one exception line through the view, so a false
// result means it broke off. The text needs a %s for the error. With nested guards the inner one
// reports, and the outer one sees nothing thrown and returns true.
template <typename Body>
bool DownloadEngine::Guarded(const char* text, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    view_.Exception(FormatText(text, error.what()));
  } catch (...) {
    view_.Exception(FormatText(text, "Unknown exception"));
  }
  return false;
}

void DownloadEngine::RecordRawStatus(int slot, RawDirection direction, std::span<const std::uint8_t> bytes) {
  Guarded("%s - RecordRawStatus", [&] { view_.RecordRaw(slot + 1, direction, bytes); });
}

// Only a pause: a delay of 0 starts the count in ServicePort, which switches polling on again on
// the third service pass.
void DownloadEngine::StopPolling(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  s.poll_printer = false;
  s.poll_delay = 0;
}

std::string DownloadEngine::FirmwareVersion() const {
  return settings_.download_type == 1 ? settings_.linkara_firmware_version : settings_.rs232_firmware_version;
}

std::filesystem::path DownloadEngine::SLFPath(std::size_t index) const {
  const std::string& name = index == 0 ? container_.first_slf_name : container_.slf_names[index];
  return start_directory_ / name;
}

bool DownloadEngine::OutputBusy(const ADLPortBlock& block) const {
  return !block.status_failed && block.output_queue != 0;
}

// Hands the body a slot from 0, while the port list holds numbers from 1. Entries out of range,
// such as 0, and ports that are not open are passed over; a port listed twice is visited twice.
template <typename Body>
void DownloadEngine::ForEachListedOpen(Body body) {
  for (const int port : settings_.port_list) {
    if (port < 1 || port > kPortSlots) continue;
    const int slot = port - 1;
    if (!ports_[static_cast<std::size_t>(slot)].block.port_open()) continue;
    body(slot);
  }
}

// ---------------------------------------------------------------- window commands

std::error_code DownloadEngine::OpenPort(int port, const platform::SerialOpener& opener) {
  std::scoped_lock lock(mutex_);
  ADLPort& record = Port(port);
  auto opened = opener("COM" + std::to_string(port));
  if (!opened.channel) return opened.error;
  platform::CommTimeouts immediate;
  // Asks for reads that return at once with what is queued. The passes hold the mutex while they
  // read, so a silent printer must not make them wait.
  immediate.read_interval = platform::kMaxDword;
  opened.channel->set_timeouts(immediate);
  platform::LineSettings line;
  line.baud = static_cast<std::uint32_t>(settings_.baud_rates[static_cast<std::size_t>(port - 1)]);
  opened.channel->set_line_settings(line);
  // What an earlier printer left on the line is no answer of this one.
  opened.channel->purge(platform::kPurgeAll);
  record.block.port = std::move(opened.channel);
  record.state.port_open_marker = kPortOpened;
  record.state.flow_char = kFlowDealt;
  record.state.poll_printer = true;
  record.state.port_armed = true;
  return {};
}

// Works on a port that was never opened too: the channel is skipped and the state is set back all
// the same.
void DownloadEngine::ClosePort(int port) {
  std::scoped_lock lock(mutex_);
  ADLPort& record = Port(port);
  if (record.block.port) record.block.port->close();
  record.block.port.reset();
  record.state.port_open_marker = kPortNotOpened;
  record.state.port_armed = false;
  // A closed port starts again from the beginning: it must not hold the others at step 101.
  record.state.adl_command = kIdle;
  record.state.adl_state = 1;
  record.block.need_init = true;
  // Nothing answers on a closed port: its printer is gone, with its version and status.
  record.state.printer_answered = false;
  record.state.printer_version.clear();
}

void DownloadEngine::StartPort(int port) {
  std::scoped_lock lock(mutex_);
  ADLPortState& state = Port(port).state;
  // Load selection 2 has no firmware to send: the port goes straight to step 55, where SLFStart
  // loads the SLF, and need_init is set because SLFStart returns without it. Any other selection
  // leaves the request to StartRules.
  state.adl_command = settings_.load_selection == 2 ? kSupplemental : kStartRequested;
  if (state.adl_command == kSupplemental) {
    state.adl_state = 55;
    slf_only_[static_cast<std::size_t>(port - 1)] = true;
    Port(port).block.need_init = true;
  }
  state.run_request = kRun;
  state.port_armed = true;
}

void DownloadEngine::StopPort(int port) {
  std::scoped_lock lock(mutex_);
  // Only a request, as in AbortPort: ServicePort carries it out on the port's next turn, which
  // keeps the clearing up in one place.
  Port(port).state.run_request = kStopAfterPrinter;
}

void DownloadEngine::AbortPort(int port) {
  std::scoped_lock lock(mutex_);
  Port(port).state.run_request = kAbort;
}

void DownloadEngine::AbortAutoDL() {
  std::scoped_lock lock(mutex_);
  AbortListedPorts();
}

// Takes no lock, because CompletionCheck and DownLoadSLoader call it from a pass that already
// holds the mutex.
void DownloadEngine::AbortListedPorts() {
  for (const int port : settings_.port_list) {
    if (port >= 1 && port <= kPortSlots) Port(port).state.run_request = kAbort;
  }
}

// ---------------------------------------------------------------- service pass

void DownloadEngine::ServicePass() {
  std::scoped_lock lock(mutex_);
  Guarded("%s - DoServicesTiming", [this] {
    if (!settings_.auto_dl_enabled) return;
    view_.Refresh();
    // A routine that fails ends for its port only: the pass goes on with the next one.
    ForEachListedOpen([this](int slot) { Guarded("%s - DoServicesTiming", [this, slot] { ServicePort(slot); }); });
  });
}

// The order matters: a stop or an abort is dealt with before the command is looked at, so once it
// has taken effect the switch finds the port idle and starts nothing more for it.
void DownloadEngine::ServicePort(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.poll_delay != kCountOff && ++s.poll_delay >= 3) {
    s.poll_delay = kCountOff;
    s.poll_printer = true;
  }
  if (s.run_request == kStopAfterPrinter) {
    Guarded("%s - StopDownLoadProcess", [&] { StopDownLoadProcess(slot); });
  }
  if (s.run_request == kAbort) {
    s.adl_command = kIdle;
    s.adl_state = 1;
    ++s.stop_count;
    Guarded("%s - AbortDownLoadProcess", [&] { AbortDownLoadProcess(slot); });
  }
  switch (s.adl_command) {
    case kIdle: CompletionCheck(slot); break;
    case kAwaitMode:
    case kStartRequested: StartRules(slot); break;
    case kFlushFirst:
    case kFlushSecond: Guarded("%s - CkFlushPrinterFirmware", [&] { CkFlushPrinterFirmware(slot); }); break;
    case kSoftLoader: Guarded("%s - DownLoadSLoader", [&] { DownLoadSLoader(slot); }); break;
    case kFirmwareImage: Guarded("%s - DownLoadBinaryExe", [&] { DownLoadBinaryExe(slot); }); break;
    case kSupplemental: Guarded("%s - CkDownLoadSLF", [&] { CkDownLoadSLF(slot); }); break;
    default: break;
  }
}

// After a finished download, two status bits set together are taken as a sign that the firmware
// does not suit the printer; all listed ports are then aborted, not this one alone. The step
// leaves 46 so that the message is not repeated.
void DownloadEngine::CompletionCheck(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.adl_state != 46 || !Bit(s.status_bytes, 1, 0x10) || !Bit(s.status_bytes, 3, 0x20)) return;
  AbortListedPorts();
  s.adl_state = 1;
  Log("Download Aborted. This firmware may be for a 2Mb printer? Verify that firmware is correct!", kError);
  view_.Box("Download Aborted, check Event Viewer!", "Auto Download Info!");
}

void DownloadEngine::StartRules(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.adl_state == 56 || s.adl_state == 38) return;
  if (s.adl_command == kStartRequested) {
    if (s.detected_mode != 0) {
      Guarded("%s - CkADLToStart", [&] { CkADLToStart(slot); });
    } else {
      // No printer mode is known yet: the request is parked and comm_mode 1 makes the polls go out
      // in the networked form. Once detected_mode is set, the branch below takes the parked
      // request up again.
      s.saved_command = kStartRequested;
      s.adl_command = kAwaitMode;
      s.comm_mode = 1;
    }
    return;
  }
  if (s.detected_mode != 0 && s.saved_command == kStartRequested) {
    s.adl_command = kStartRequested;
    s.saved_command = 0;
    s.comm_mode = 0;
    ports_[static_cast<std::size_t>(slot)].block.need_init = true;
    Guarded("%s - CkADLToStart", [&] { CkADLToStart(slot); });
  }
}

// Besides telling whether the printer already runs the chosen version, a match moves the port to
// step 18. With reload_same_version on, or no printer answering, there is no match.
bool DownloadEngine::CkADLVersion(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (settings_.reload_same_version || !s.printer_answered || s.printer_version != FirmwareVersion())
    return false;
  s.adl_state = 18;
  return true;
}

// Sorts a start by whether the version is already there. Same version with firmware alone: nothing
// to send, the port goes idle. Same version with an SLF chosen: the firmware is left out and the
// SLF starts at step 55. Another version: the whole chain starts with the flush at step 24.
void DownloadEngine::CkADLToStart(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  const bool same = CkADLVersion(slot);
  if (same && settings_.load_selection == 1) {
    s.adl_command = kIdle;
    return;
  }
  ports_[static_cast<std::size_t>(slot)].block.progress_shown = false;
  if (same && settings_.slf_chosen) {
    s.adl_command = kSupplemental;
    s.adl_state = 55;
    slf_only_[static_cast<std::size_t>(slot)] = true;
    s.slf_index = 0;
    slf_path_[static_cast<std::size_t>(slot)] = SLFPath(0);
    s.slf_tries = 0;
    Log(Format("Comm %d ADL OK To Initialize SLF.", slot + 1));
    return;
  }
  if (!same) {
    s.flush_done = s.load_done = s.slf_done = s.port_done = false;
    s.test_ticket_wanted = false;
    s.poll_setting = 1;
    s.adl_state = 24;
    s.adl_command = kFlushFirst;
    // With the count off ServicePort does not switch polling back on in the quiet time after the
    // flush; step 25 ends that time.
    s.poll_delay = kCountOff;
    slf_only_[static_cast<std::size_t>(slot)] = false;
    view_.Refresh();
  }
  Log("--------------------------------------------");
  Log(Format("Download Started Com %d", slot + 1));
}

// Counts service passes after the comm pass has sent the flush at step 24: five at step 25, two at
// step 26, then the mode decides. Mode 2 goes on to the soft loader, mode 1 gets one more look at
// step 27, and an unknown mode stays at step 26.
void DownloadEngine::CkFlushPrinterFirmware(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  switch (s.adl_state) {
    case 25:
      if (++s.flush_wait >= 5) {
        if (port.block.port) {
          // Only what came in: the flush may still be on its way out (a printer holding XOFF, a
          // slow line), and dropping it would leave the printer in its application for good.
          port.block.port->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
          platform::LineSettings line;
          port.block.port->get_line_settings(line);
          // With the driver's XON/XOFF handling off, the flow characters come in as data, where
          // NoteFlow can see them.
          line.xon_xoff = false;
          port.block.port->set_line_settings(line);
        }
        s.adl_state = 26;
        s.flush_wait = 0;
        s.poll_printer = true;
      }
      break;
    case 26:
      // Once the wait is over the step decides on every pass: a printer still rebooting at the end
      // of the wait moves on as soon as its mode is known.
      if (s.flush_wait != kCountOff) ++s.flush_wait;
      if (s.flush_wait < 2) break;
      // The count is exactly 2 on one pass only, after which it is parked at kCountOff, so the
      // line is logged once though the step runs on.
      if (s.flush_wait == 2) Log(Format("Flush Sent Comm %d", n));
      s.flush_wait = kCountOff;
      if (s.detected_mode == 2) {
        s.adl_command = kSoftLoader;
        s.adl_state = 31;
        Log(Format("Printer Flushed Comm %d", n));
      } else if (s.detected_mode == 1) {
        s.adl_state = 27;
        s.comm_mode = 1;
      }
      break;
    case 27:
      // A printer still answering as its application did not take the flush (a frame lost on the
      // line, or sent in the other form on a late answer): it is flushed again rather than waited
      // on for ever.
      if (s.detected_mode != 2) {
        s.flush_wait = kCountOff;
        // Step 24 under kFlushSecond makes PollPort send the flush again, and SendFlush then
        // restarts the wait from 0.
        s.adl_command = kFlushSecond;
        s.adl_state = 24;
        Log(Format("Trying Flush Again Comm %d", n));
      } else {
        s.adl_command = kSoftLoader;
        s.adl_state = 31;
        Log(Format("Printer Flushed Comm %d", n));
      }
      break;
    default: break;
  }
}

// Steps 31 to 37 bring the soft loader over: 31 packages and loads it, the comm pass sends it at
// 32 and leaves 33, and from there the port goes on to the image at step 38. Steps 34 to 36 look
// for the busy bit of an answering printer before going on.
void DownloadEngine::DownLoadSLoader(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  const auto busy = [&] { return s.printer_answered && Bit(s.status_bytes, 1, 0x20); };
  const auto to_image = [&] {
    s.adl_command = kFirmwareImage;
    s.adl_state = 38;
    Log(Format("Comm %d ADL OK To Initialize Binary!", n));
  };
  switch (s.adl_state) {
    case 31: {
      if (!port.block.need_init) break;
      const PackageRequest request{
          n, start_directory_, container_.universal, settings_.qjx2_only, GenerationAnswer(slot), s.broadcast};
      PackageResult result;
      Guarded("%s - PackageSLD", [&] { result = PackageSLD(request, s.package); });
      for (const LogLine& line : result.lines) view_.Log(line);
      if (result.outcome == PackageOutcome::kWrongPrinter) {
        view_.ShowEventViewer();
        AbortListedPorts();
        return;
      }
      // The port stays at step 31, and packages again on the next pass, until the package is valid
      // and the printer has reported its flush; ignore_flush waives the second condition.
      if (!s.package.valid || !(settings_.ignore_flush || s.printer_flushed)) break;
      // A file that cannot be loaded leaves the step and need_init as they are, so the next pass
      // tries again and logs again.
      if (const FileLoad load = LoadPackage(slot); load != FileLoad::kLoaded) {
        if (load == FileLoad::kCannotOpen) {
          DebugBox(Format("Cannot Open File %s", settings_.linkara_soft_loader_path.c_str()).c_str(),
                   "SLD D/Load Help");
          Log(Format("Comm %d Cannot Open File!", n), kError);
        } else {
          Log(Format("Comm %d ADLLoadFile Error Reading SLD Input File!", n), kError);
          DebugBox("File Read Error!", "SLD D/Load Help");
        }
        break;
      }
      s.adl_state = 32;
      port.block.need_init = false;
      port.block.progress_shown = true;
      Log(Format("Comm %d ADL OK To Send SLD!", n));
      break;
    }
    case 33: to_image(); break;
    case 34: busy() ? to_image() : void(s.adl_state = 35); break;
    case 35: busy() ? to_image() : void(s.adl_state = 36); break;
    case 36:
      if (!s.printer_answered) {
        s.failed_command = kSoftLoader;
        s.failed_state = 36;
        // Step 36 has no end of its own: each pass with a silent printer counts and logs another
        // timeout, and an answer without the busy bit just waits.
        ++s.sld_timeout_count;
        Log(Format("Comm %d ADL SLD Timeout!", n), kError);
      } else if (busy()) {
        to_image();
      }
      break;
    case 37: s.adl_command = kFirmwareImage; break;
    default: break;
  }
}

// Loads the image at step 38 for the comm pass to send at 39 and 40, then waits at 101 for the
// printer to be heard again, and hands over to the SLF or the test ticket once it answers. Steps
// 59 to 62 are left to TicketSteps.
void DownloadEngine::DownLoadBinaryExe(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  switch (s.adl_state) {
    case 38: {
      s.detect_errors = 0;
      s.printer_flushed = false;
      if (!port.block.need_init) break;
      if (const FileLoad load = LoadImage(slot); load != FileLoad::kLoaded) {
        if (load == FileLoad::kCannotOpen) {
          Log(Format("Comm %d Cannot Open File %s", n, FirmwarePath().string().c_str()), kError);
          DebugBox(Format("Cannot Open File %s", FirmwarePath().string().c_str()).c_str(),
                   settings_.download_type == 1 ? "BEX D/Load Help" : "Binary D/Load Help");
        } else {
          // The container changed since it was read: it no longer holds the whole image.
          Log(Format("Comm %d ADLLoadFile Error Reading Vex Input File!", n), kError);
          DebugBox("File Read Error!", "Binary D/Load Help");
        }
        break;
      }
      // The image itself goes out in the RS232 form, even for download type 1, whose SLF goes in
      // the networked one.
      SetRS232Comm(slot);
      s.adl_state = 39;
      port.block.need_init = false;
      port.block.progress_shown = true;
      Log(Format("Comm %d ADL OK To Send Binary.", n));
      view_.Refresh();
      break;
    }
    case 101: {
      // Only listed, open and armed ports hold the others back.
      for (const int listed : settings_.port_list) {
        if (listed < 1 || listed > kPortSlots) continue;
        const ADLPort& other = ports_[static_cast<std::size_t>(listed - 1)];
        if (other.block.port_open() && other.state.port_armed && other.state.adl_state == 40) return;
      }
      // Fewer than 29 bytes is not taken as the printer's return: the port counts the pass and
      // hunts. The error is logged when the count reaches 11, and the hunt goes on after it.
      if (port.block.receive.size() < 29) {
        if (++s.detect_errors == 11) {
          Log(Format("Comm %d Error Detecting Printer. Please Check Communication and Start Over. Printer "
                     "May Need To "
                     "Power Recycle.",
                     n),
              kError, kRed);
        }
        s.printer_answered = false;
        Hunt(slot);
      } else {
        s.adl_state = 41;
      }
      break;
    }
    // An answering printer takes the port on from any of these steps. A silent one moves it one
    // step a pass, 41 to 42 to 43 to 44, and then waits there for as long as it takes.
    case 41:
    case 42:
    case 43:
    case 44:
    case 45: {
      const std::uint8_t step = s.adl_state;
      if (s.printer_answered) {
        if (step == 44 && settings_.load_selection == 1) s.failed_command = s.failed_state = 0;
        const char* line = step == 42   ? "Comm %d OK To Start SLF:%s !"
                           : step == 44 ? "Comm %d ADL OK To Initialze SLF."
                                        : "Comm %d ADL OK To Initialize SLF.";
        SLFHandOver(slot, Format(line, n, SLFPath(0).string().c_str()));
      } else if (step == 41) {
        s.adl_state = 42;
        Log(Format("Comm %d Binary Wait.", n));
      } else if (step == 42) {
        s.adl_state = 43;
        Log(Format("Comm %d Checking Binary Status.", n));
      } else if (step == 43) {
        s.adl_state = 44;
      }
      break;
    }
    default: TicketSteps(slot); break;
  }
}

std::span<const std::uint8_t> DownloadEngine::GenerationAnswer(int slot) const {
  const ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  // A busy line may bring the boot loader's answer a tick late, or behind another answer: the
  // generation is never judged on what the last tick happened to read.
  if (!port.state.flushed_answer.empty()) return port.state.flushed_answer;
  return port.block.receive;
}

// Takes over the package file that PackageSLD left for this port and sets the port to its first
// byte. The record changes only after the file was read whole. Blocks are 119 bytes, so a package
// of 300 goes as 119, 119 and 62.
DownloadEngine::FileLoad DownloadEngine::LoadPackage(int slot) {
  FileBytes package = ReadSentFile(SoftLoaderTempFile(start_directory_, slot + 1));
  if (package.outcome != FileOutcome::kRead) {
    return package.outcome == FileOutcome::kCannotOpen ? FileLoad::kCannotOpen : FileLoad::kReadError;
  }
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  b.file_size = static_cast<std::uint32_t>(package.bytes.size());
  file_data_[static_cast<std::size_t>(slot)] = std::move(package.bytes);
  b.package_position = 0;
  b.bytes_sent = 0;
  b.block_length = 119;
  return FileLoad::kLoaded;
}

const std::filesystem::path& DownloadEngine::FirmwarePath() const {
  return settings_.download_type == 1 ? settings_.linkara_firmware_path : settings_.rs232_firmware_path;
}

DownloadEngine::FileLoad DownloadEngine::LoadImage(int slot) {
  // Only the image's part of the container is read, by its offset and length, so a container cut
  // short since it was chosen shows as a read error.
  FileBytes image = ReadSentFile(FirmwarePath(), container_.firmware_offset, container_.firmware_length);
  if (image.outcome != FileOutcome::kRead) {
    return image.outcome == FileOutcome::kCannotOpen ? FileLoad::kCannotOpen : FileLoad::kReadError;
  }
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  b.file_size = static_cast<std::uint32_t>(image.bytes.size());
  file_data_[static_cast<std::size_t>(slot)] = std::move(image.bytes);
  b.firmware_position = 0;
  b.bytes_sent = 0;
  // The first block is short, 24 bytes; ADLDLoadFile raises the length to 120 after it.
  b.block_length = 24;
  return FileLoad::kLoaded;
}

// Load selections 2 and 3 go on with the SLF from its first file, others go to the test ticket at
// step 59. need_init is not touched: the end of the image has set it, and SLFStart relies on it.
void DownloadEngine::SLFHandOver(int slot, const std::string& line) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (settings_.load_selection == 2 || settings_.load_selection == 3) {
    s.adl_command = kSupplemental;
    s.adl_state = 55;
    if (container_.universal) Guarded("%s - SendZVCommands", [&] { SendZVCommands(slot); });
    s.slf_index = 0;
    slf_path_[static_cast<std::size_t>(slot)] = SLFPath(0);
    s.slf_tries = 0;
    Log(line);
  } else {
    s.adl_state = 59;
  }
}

void DownloadEngine::SendZVCommands(int slot) {
  // An answer that came late can leave the line in the form the hunt tried last: the commands go
  // in the form the download speaks, as the SLF after them does.
  if (ApplyForm(slot, settings_.download_type == 1) || !WritePlain(slot, AsBytes("^z|V|P||^")) ||
      !WritePlain(slot, AsBytes("^z|V|S|T|^"))) {
    // Reached when any of the three fails, as the chain stops at the first failure; ApplyForm
    // returns an error code, so its true means it failed.
    PortLog("Com %c Cannot Sendout Command ^z|V|S|T|^!", slot);
  }
}

// Steps 55 to 58 surround the sending that the comm pass does at 47 and 48: load, watch for a
// stalled send, wait for the templates, close the file. Step 58 is the detour for a printer that
// is busy or needs attention.
void DownloadEngine::CkDownLoadSLF(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  switch (s.adl_state) {
    case 55: SLFStart(slot); break;
    case 48:
      // SLFLoadFile sets the count to 3 after each block, so three service passes without another
      // block start the same file over from its first byte.
      if (--s.slf_wait <= 0) {
        Log(s.no_acknowledge && settings_.download_type == 1
                ? Format("Comm %d ADL SLF Sending Timeout, Starting Over!. No Acknowledge From Printer!", n)
                : Format("Comm %d ADL SLF Sending Timeout, Starting Over!.", n));
        s.adl_state = 55;
        s.slf_wait = 20;
        port.block.need_init = true;
      }
      break;
    case 49:
      s.adl_state = 56;
      s.slf_phase = 7;
      Log(Format("Comm %d ADL SLF Sent, Waiting.", n));
      break;
    case 56: SLFWaitStep(slot); break;
    case 57:
      s.adl_state = 59;
      s.slf_tries = 0;
      Log(Format("Comm %d ADL SLF Complete.", n));
      break;
    case 58: PrinterWaitStep(slot); break;
    default: TicketSteps(slot); break;
  }
}

void DownloadEngine::SLFStart(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  if (!port.block.need_init) return;
  auto& path = slf_path_[static_cast<std::size_t>(slot)];
  // Container modes 1 and 2 send several files one after another, with TicketSteps raising the
  // index. Index 0 needs nothing here, as the path was set to the first file beforehand.
  if ((container_.slf_mode == 1 || container_.slf_mode == 2) && s.slf_index >= 1 && s.slf_index <= 3) {
    path = SLFPath(s.slf_index);
    Log(Format("Comm %d Multiple SLF: Sending %s!", n, path.filename().string().c_str()));
  }
  s.printer_busy_wait = 6;
  // A first status byte of 0 means that no status is known, and the file is then sent without
  // these checks. Otherwise the first cause found is the one logged: busy, then paper, then
  // platen.
  const std::uint8_t byte1 = s.status_bytes[0];
  if (byte1 != 0) {
    bool held = true;
    if (byte1 & 0x20) {
      Log(Format("Comm %d Printer is Busy, must be Idle before SLF Down Loading!!!", n), kError);
    } else if (byte1 & 0x04) {
      Log(Format("***** Comm %d Need To Load Paper ***", n), kError, kRed);
    } else if (byte1 & 0x08) {
      Log(Format("***** Comm %d Platen is Open. Please Close it ***", n), kError, kRed);
    } else {
      held = false;
    }
    if (held) {
      // need_init stays set, so the return from step 58 to 55 runs this start again from the top.
      s.adl_state = 58;
      s.poll_type = 1;
      return;
    }
  }
  FileBytes slf = ReadSentFile(path);
  if (slf.outcome == FileOutcome::kCannotOpen) {
    Log(Format("Comm %d ADL Cannot Open File %s .", n, path.string().c_str()), kError);
    DebugBox(Format("Cannot Open File %s", path.string().c_str()).c_str(), "SLF D/Load Help");
    return;
  }
  if (slf.outcome == FileOutcome::kReadError) {
    Log(Format("Comm %d SLFLoadFile Error Reading Input File!", n), kError);
    return;
  }
  port.block.file_size = static_cast<std::uint32_t>(slf.bytes.size());
  file_data_[static_cast<std::size_t>(slot)] = std::move(slf.bytes);
  port.block.slf_position = 0;
  port.block.bytes_sent = 0;
  port.block.bytes_since_refresh = 0;
  port.block.block_length = 100;
  port.block.need_init = false;
  port.block.progress_shown = true;
  s.slf_done = false;
  s.slf_templates_found = false;
  // SLFLoadFile holds a networked block back while this is set, so the first block needs it
  // cleared.
  s.no_acknowledge = false;
  Log(Format("Comm %d ADL OK To Send SLF File .", n));
  view_.Refresh();
  s.comm_mode = static_cast<std::uint8_t>(settings_.download_type == 1 ? 1 : 2);
  s.adl_state = 47;
}

// slf_wait comes in as 20 and falls by one a pass. At 19 to 17 nothing is asked; from 16 on the
// port polls for the templates, and once they are found the count drops to 0 and ends the wait. At
// 10 the file is sent again, unless three repeats are used up. With retransmission_ off the step
// ends on the first pass.
void DownloadEngine::SLFWaitStep(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  --s.slf_wait;
  if (s.slf_wait < 17) {
    if (s.slf_templates_found) {
      s.slf_wait = 0;
    } else {
      if (settings_.download_type == 1) {
        // Once per sending, networked only: a download of the SLF alone asks for a printer reset
        // with type 6, one after firmware for the status with type 1.
        if (s.slf_phase != 8) {
          s.poll_type = slf_only_[static_cast<std::size_t>(slot)] ? 6 : 1;
          s.slf_phase = 8;
        }
      } else if (!settings_.rs232_only) {
        s.poll_type = 2;
      }
      // The inventory is asked for only when a known status shows neither of two bits. A printer
      // shown as open gets a test ticket instead, for the operator to judge, and its templates are
      // taken as found so that the wait does not repeat the file.
      if (settings_.download_type == 1 && s.status_bytes[0] != 0 && s.printer_answered &&
          !Bit(s.status_bytes, 1, 0x10) && !Bit(s.status_bytes, 3, 0x20)) {
        if (Bit(s.status_bytes, 5, 0x04) && Bit(s.status_bytes, 1, 0x40)) {
          Log(Format("Comm %d Printer is Open! Do Test Print To Check For Regions and Templates!!!", n),
              kError);
          s.test_ticket_wanted = true;
          Guarded("%s - BuildTestTicketText", [&] { BuildTestTicketText(slot); });
          s.ticket_wait = 6;
          s.adl_state = 61;
          s.slf_templates_found = true;
          s.poll_type = 1;
          s.poll_printer = true;
          return;
        }
        s.poll_type = 2;
      }
      s.poll_printer = true;
    }
  }
  const bool last = s.slf_index + 1 >= container_.slf_count;
  // Nothing is repeated in this case, so the port moves on at once; the last file asks for the
  // inventory, earlier ones for the status.
  if (!retransmission_) {
    s.adl_state = 57;
    s.poll_type = static_cast<std::uint8_t>(last ? 2 : 1);
    s.poll_printer = true;
    Log(Format("Comm %d ADL SLF Wait Over. Do Not Retransmit of SLF!", n));
  } else if (s.slf_wait <= 0) {
    s.adl_state = 57;
    s.poll_type = 1;
    Log(Format("Comm %d ADL SLF Wait Over.", n));
  } else if (s.slf_wait < 11) {
    const bool unacknowledged = s.no_acknowledge && settings_.download_type == 1;
    // The counter is compared before it is raised: 0, 1 and 2 give three repeats, and after those
    // the port moves on without its templates.
    if (s.slf_tries++ < 3) {
      s.adl_state = 55;
      s.slf_wait = 20;
      port.block.need_init = true;
      Log(unacknowledged ? Format("Comm %d ADL OK To Initialize SLF. No Acknowledge From Printer!", n)
                         : Format("Comm %d ADL OK To Initialize SLF.", n),
          kError);
    } else {
      s.adl_state = 57;
      s.poll_type = 1;
      s.poll_printer = true;
      Log(unacknowledged
              ? Format("Comm %d ADL SLF Tried 3 Times and No Good! No Acknowledge From Printer!", n)
              : Format("Comm %d ADL SLF Tried 3 Times and No Good!.", n),
          kError);
    }
  }
}

// Acts on every seventh pass: six count printer_busy_wait down from 6 to 0, the next sets poll
// type 4 and looks at the status. The port goes back to step 55 only with a known status and
// neither the busy bit nor bit 0x10 of byte 1; in mode 1, byte 5 must be known as well and free of
// bit 0x04.
void DownloadEngine::PrinterWaitStep(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  const int n = slot + 1;
  if (s.printer_busy_wait != 0) {
    --s.printer_busy_wait;
    return;
  }
  s.poll_type = 4;
  s.printer_busy_wait = 6;
  if (s.status_bytes[0] == 0 || Bit(s.status_bytes, 1, 0x20)) return;
  Log(Format("Comm %d Printer is Idle, Continuing SLF Down Loading!!!", n));
  if (Bit(s.status_bytes, 1, 0x10)) return;
  if (s.detected_mode == 1) {
    if (s.status_bytes[4] == 0 || Bit(s.status_bytes, 5, 0x04)) return;
    Log(Format("Comm %d Printer Cleared! Continuing SLF Down Loading!!!", n));
  } else {
    Log(Format("Comm %d Printer Error Cleared! Continuing SLF Down Loading!!!", n));
  }
  s.adl_state = 55;
}

// Ends both the image and the SLF: 59 sets the wait, 62 decides on a ticket, 61 has the comm pass
// send it, and 60 starts the next SLF or finishes the port at step 46.
void DownloadEngine::TicketSteps(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const int n = slot + 1;
  switch (s.adl_state) {
    case 59:
      s.ticket_wait = s.adl_command == kFirmwareImage ? 6 : 5;
      Log(Format("Comm %d Wait for SLF To Finish for Test Ticket.", n));
      s.adl_state = 62;
      break;
    case 62:
      if (s.ticket_wait > 0) --s.ticket_wait;
      // Both are needed: the wait has to be over and the printer has to answer, since the version
      // compared next comes from its answer.
      if (s.ticket_wait != 0 || !s.printer_answered) break;
      // Left out only between the files of a series sent without retransmission, where the
      // inventory is not asked for until the last file.
      if (s.adl_command != kSupplemental || retransmission_ || s.slf_index + 1 >= container_.slf_count) {
        Guarded("%s - DoesVersionStringMatch", [&] { DoesVersionStringMatch(slot); });
      }
      Guarded("%s - BuildTestTicketText", [&] { BuildTestTicketText(slot); });
      if (s.test_ticket_wanted) {
        s.ticket_wait = 6;
        s.adl_state = 61;
      } else {
        s.ticket_wait = 0;
        s.adl_state = 60;
      }
      Log(Format("Comm %d Printing Test Ticket.", n));
      break;
    case 60: {
      if (s.ticket_wait > 0) --s.ticket_wait;
      if (s.ticket_wait != 0) break;
      if (s.adl_command == kSupplemental && container_.slf_count > 1 &&
          s.slf_index + 1 < container_.slf_count && (container_.slf_mode == 1 || container_.slf_mode == 2)) {
        ++s.slf_index;
        s.slf_tries = 0;
        port.block.need_init = true;
        s.adl_state = 55;
        break;
      }
      // JudgeCompletion calls a silent printer good, so the verdict waits for an answer.
      if (!s.printer_answered) break;
      if (s.adl_command == kSupplemental) s.poll_type = 1;
      s.adl_command = kIdle;
      s.adl_state = 46;
      // Stays set until CkForPrinterStatusAtPort finds the line silent, which it takes as the
      // printer being gone, and clears the flags for the next one.
      s.port_done = true;
      // Only a printer that the window shows as good counts as completed.
      const Completion judged = JudgeCompletion(s, settings_);
      if (judged.good) {
        ++s.completed_count;
        Log(Format("Comm %d ADL Complete.", n));
      } else {
        Log(Format("Comm %d ADL Complete. %s", n, judged.text.c_str()), kError);
      }
      view_.Refresh();
      break;
    }
    default: break;
  }
}

// Sets test_ticket_wanted as well as returning it. Firmware alone needs the version to match; any
// other selection also needs the inventory result of the current SLF.
bool DownloadEngine::DoesVersionStringMatch(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  const bool same = s.printer_version == FirmwareVersion();
  s.test_ticket_wanted = settings_.load_selection == 1 ? same : same && s.inventory_result[s.slf_index];
  return s.test_ticket_wanted;
}

void DownloadEngine::BuildTestTicketText(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (!s.test_ticket_wanted || s.slf_index + 1 < container_.slf_count) return;
  std::string lines;
  for (std::size_t i = 0; i < std::min<std::size_t>(container_.slf_count, kMaxSLFFiles); ++i) {
    lines += version_lines_[i] + "\r\n";
  }
  // The result is used up by this ticket, so it cannot vouch for a later one.
  s.inventory_result[s.slf_index] = false;
  const std::string& v = s.printer_version;
  const std::string& t = container_.product_tag;
  std::string text;
  if (settings_.load_selection == 1 && settings_.rs232_only) {
    text = "QZL80 Load complete!\r\n Version: " + v + "^\r\n\f \x1b[cf";
  } else if (settings_.load_selection == 1) {
    text = "^j|^\r\n\n" + t + "\r\n" + v + " \r\n\f \x1b[^]\x1b";
  } else {
    text = "^j|^\r\n\n" + t + "\r\n" + v + "\r\n" + lines + " \r\n\f \x1b[^]\x1b";
  }
  text.resize(std::min(text.size(), kTicketPayload));  // one ticket per port, cut to fit a frame
  auto& ticket = ticket_[static_cast<std::size_t>(slot)];
  ticket.assign(text.begin(), text.end());
  if (settings_.download_type == 1) {
    Guarded("%s - PackageLinkaraFile", [&] { ticket = LinkaraFrame(ticket); });
  }
}

void DownloadEngine::StopDownLoadProcess(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  // A file being sent runs to its end first (step 21); with none, the stop acts at once.
  const bool sending =
      s.adl_state == 32 || s.adl_state == 39 || s.adl_state == 40 || s.adl_state == 47 || s.adl_state == 48;
  // run_request stays at kStopAfterPrinter, so ServicePort comes back here each pass until the
  // last block sets step 21, which is not a sending step.
  if (sending) return;
  s.adl_command = kIdle;
  s.adl_state = 1;
  port.block.need_init = true;
  port.block.file_size = port.block.bytes_sent = port.block.last_block = 0;
  s.port_armed = false;
  s.failed_command = s.failed_state = 0;
  s.slf_index = 0;
  slf_path_[static_cast<std::size_t>(slot)] = SLFPath(0);
  s.saved_command = 0;
  ++s.stop_count;
  s.run_request = kRun;
}

// Unlike a stop it does not let a running file end: need_init and the zeroed sizes drop it where
// it is. ServicePort has already made the port idle.
void DownloadEngine::AbortDownLoadProcess(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  port.block.need_init = true;
  port.block.progress_shown = false;
  port.block.file_size = port.block.bytes_sent = port.block.last_block = 0;
  s.port_armed = false;
  s.failed_command = s.failed_state = 0;
  s.saved_command = 0;
  s.run_request = kRun;
  s.flush_done = s.load_done = s.slf_done = s.port_done = false;
  s.slf_index = 0;
  slf_path_[static_cast<std::size_t>(slot)] = SLFPath(0);
  s.flow_char = kFlowDealt;
  s.printer_flushed = false;
  view_.Refresh();
}

// ---------------------------------------------------------------- comm pass

void DownloadEngine::CommPass() {
  std::scoped_lock lock(mutex_);
  // The parallel download has no serial side: listed serial ports left open are neither read nor polled.
  if (settings_.download_type == kParallelDownload) return;
  // Two guards, because frames begun by the polls have to be finished even when the first part
  // broke off; otherwise a printer would be left with the start of a frame.
  Guarded("%s - CkAutoDownLoad", [this] {
    CkADLCommPortsStatus();
    // Makes WriteNetworked only start a frame on a queued line, with FinishFrames sending the
    // rest. It is reset outside the guard, so a throw cannot leave it on.
    in_comm_pass_ = true;
    CkPrinterPoll();
  });
  in_comm_pass_ = false;
  Guarded("%s - CkAutoDownLoad", [this] {
    FinishFrames();
    RefreshWhenShownChanged();
  });
}

// Gathers the values whose change is worth a refresh, so that two passes can be compared by one
// ==. The version goes in as a hash, which saves copying its text on each pass.
DownloadEngine::Shown DownloadEngine::ShownOf(const ADLPort& port) {
  const ADLPortState& s = port.state;
  Shown shown;
  shown.steps = {s.adl_command, s.adl_state,     s.run_request, s.failed_command,
                 s.slf_index,   s.detected_mode, s.flow_char,   s.poll_setting};
  shown.flags = {s.printer_answered, s.printer_flushed,    s.slf_templates_found, s.test_ticket_wanted,
                 s.flush_done,       s.load_done,          s.slf_done,            s.port_done,
                 s.port_armed,       port.block.progress_shown};
  shown.counts = {s.completed_count, s.stop_count, s.sld_timeout_count};
  shown.status = s.status_bytes;
  shown.version = std::hash<std::string_view>{}(s.printer_version);
  shown.bytes_sent = port.block.bytes_sent;
  shown.file_size = port.block.file_size;
  return shown;
}

void DownloadEngine::RefreshWhenShownChanged() {
  bool changed = false;
  ForEachListedOpen([&](int slot) {
    const std::size_t i = static_cast<std::size_t>(slot);
    Shown now = ShownOf(ports_[i]);
    if (now == shown_[i]) return;
    shown_[i] = now;
    changed = true;
  });
  if (changed) view_.Refresh();
}

// The line is asked only what the pass needs: a port whose read is not due and that sends no block
// this pass has nothing to ask (a hunting port is read, and tried, every third pass).
void DownloadEngine::CkADLCommPortsStatus() {
  read_this_pass_ = {};
  ForEachListedOpen([this](int slot) {
    ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
    Guarded("%s - CkADLCommPortsStatus", [&] {
      if (s.port_hold) return;
      // The count is set back by PollPort and not here, so a port that has come due stays due
      // until it is polled.
      const bool due = ++s.poll_rounds >= 3;
      if (due || WritesEveryPass(s)) GetADLCommPortStatus(slot);
      if (!due) return;
      s.port_busy = 2;
      Guarded("%s - CkForPrinterStatusAtPort", [&] { CkForPrinterStatusAtPort(slot); });
    });
    s.port_busy = 0;
  });
}

bool DownloadEngine::WritesEveryPass(const ADLPortState& s) {
  const std::uint8_t step = s.adl_state;
  const bool block_step = step == 32 || step == 39 || step == 40 || step == 47 || step == 48;
  const bool recovery_send =
      s.poll_setting == kSendFlush || s.poll_setting == kSendSoftLoader || s.poll_setting == kSendFirmware;
  return block_step || recovery_send;
}

void DownloadEngine::CkPrinterPoll() {
  ForEachListedOpen([this](int slot) {
    ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
    if (!s.poll_printer) return;
    Guarded("%s - CkPrinterPoll", [&] { PollPort(slot, read_this_pass_[static_cast<std::size_t>(slot)]); });
    s.port_busy = 0;
  });
}

void DownloadEngine::FinishFrames() {
  std::array<QueuedLine*, kListedPorts> begun{};  // one per entry of the port list
  std::size_t count = 0;
  std::optional<platform::Clock::TimePoint> latest;
  ForEachListedOpen([&](int slot) {
    auto* queued = AsQueuedLine(ports_[static_cast<std::size_t>(slot)].block.port.get());
    const auto due = queued != nullptr ? queued->frame_due() : std::nullopt;
    if (!due) return;
    begun[count++] = queued;
    // Keeps the latest moment of all begun frames: with frames due after 1, 2 and 3 ms there is
    // one wait of 3 ms instead of three waits.
    latest = std::max(latest.value_or(*due), *due);
  });
  if (count == 0) return;
  // One wait for the last STX of the pass (a character time at most), then every rest.
  const platform::Clock& clock = begun.front()->clock();
  if (const auto wait = *latest - clock.now(); wait > platform::Clock::Duration::zero()) clock.sleep_for(wait);
  for (QueuedLine* line : std::span(begun).first(count)) line->finish_frame();
}

// Returns true when the query failed. The queue counts and the error word then keep their former
// values, so status_failed has to be looked at before them. The counters rise once per query that
// shows the error, not once per faulty byte.
bool DownloadEngine::GetADLCommPortStatus(int slot) {
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  ErrorCounters& e = ports_[static_cast<std::size_t>(slot)].state.errors;
  platform::CommStatus status;
  if (b.port->clear_comm_error(&status)) {
    b.status_failed = true;
    return true;
  }
  b.status_failed = false;
  b.error_word = status.errors;
  b.input_queue = status.in_queue;
  b.output_queue = status.out_queue;
  const auto count = [&](std::uint32_t bit, std::uint8_t& counter) {
    if (status.errors & bit) ++counter;
  };
  count(platform::kCommErrorBreak, e.brk);
  count(platform::kCommErrorFrame, e.frame);
  count(platform::kCommErrorRxOver, e.rx_overrun);
  count(0x100, e.tx_full);
  count(platform::kCommErrorOverrun, e.overrun);
  count(platform::kCommErrorRxParity, e.rx_parity);
  return false;
}

void DownloadEngine::NoteFlow(int slot, std::span<const std::uint8_t> bytes) {
  // The last flow character of the read wins: XOFF followed by XON leaves the port free to send.
  for (const std::uint8_t byte : bytes) {
    if (byte == kXon || byte == kXoff) ports_[static_cast<std::size_t>(slot)].state.flow_char = byte;
  }
}

// The purge before an image block would take away unseen an XOFF that came after the pass took
// the port's status, and the printer would be sent blocks it has no room for. What came since is
// read first; the caller holds the block when the printer said XOFF.
bool DownloadEngine::XoffSinceTheStatus(int slot) {
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  if (GetADLCommPortStatus(slot) || b.input_queue == 0) return false;
  std::vector<std::uint8_t> bytes(std::min<std::size_t>(b.input_queue, kReadLimit));
  bytes.resize(b.port->read(bytes).count);
  if (!bytes.empty()) view_.RecordRaw(slot + 1, RawDirection::kIn, bytes);
  NoteFlow(slot, bytes);
  return ports_[static_cast<std::size_t>(slot)].state.flow_char == kXoff;
}

// A change of presence, here or in MarkAnswered, forgets inventory_received, so each printer put
// on the line has to send its inventory anew; repeated calls change nothing.
void DownloadEngine::MarkGone(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.printer_answered) s.inventory_received = false;
  s.printer_answered = false;
}

void DownloadEngine::MarkAnswered(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (!s.printer_answered) s.inventory_received = false;
  s.printer_answered = true;
}

void DownloadEngine::Hunt(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  auto& own = settings_.baud_rates[static_cast<std::size_t>(slot)];
  HuntContext context{settings_.rs232_only, settings_.forced_baud, settings_.baud_rates[10], own};
  // Only an answering printer sets the comm tick: the other slots' rates are looked at for it alone.
  if (s.printer_answered) {
    std::array<SlotLine, kPortSlots> lines;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      const ADLPort& port = ports_[i];
      platform::LineSettings line;
      line.baud = 0;
      if (port.block.port) port.block.port->get_line_settings(line);
      lines[i] = {port.state.adl_state, port.state.printer_answered, static_cast<std::int32_t>(line.baud)};
    }
    context.rs232_tick_baud = RS232TickBaud(lines, own);
  }
  if (const auto baud = UpdatePollState(s, own, context)) {
    if (const auto tick = CommTickForBaud(*baud)) view_.CommTickChanged(*tick);
  }
}

// Reads what a due port has received and updates whether a printer is there. Bytes that come while
// a package or image is being sent are looked at for flow characters only. Otherwise a silent line
// means the printer is gone, while bytes mean it answers and go to ReadAnswer. Steps outside
// InSetB then hunt on.
void DownloadEngine::CkForPrinterStatusAtPort(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  ADLPortBlock& b = port.block;
  // Cleared first, so that a read that brings nothing does not leave the former bytes for step 101
  // to judge.
  b.receive.clear();
  if (b.status_failed) {
    MarkGone(slot);
    Hunt(slot);
    return;
  }
  const std::uint8_t step = s.adl_state;
  if (step == 0 || step == 3) return;
  const auto read = [&] {
    read_this_pass_[static_cast<std::size_t>(slot)] = true;  // the input queue changed
    std::vector<std::uint8_t> bytes(kReadLimit);
    const auto result = b.port->read(bytes);
    bytes.resize(result.count);
    if (!bytes.empty()) RecordRawStatus(slot, RawDirection::kIn, bytes);
    NoteFlow(slot, bytes);
    return bytes;
  };
  if ((step == 32 || step == 39 || step == 40) && b.input_queue > 0) {
    b.receive = read();
    return;
  }
  if (b.input_queue == 0) {
    MarkGone(slot);
    if (s.port_done) s.flush_done = s.load_done = s.slf_done = s.port_done = false;
    if (!InSetB(step)) Hunt(slot);
    return;
  }
  b.receive = read();
  if (b.receive.empty()) {
    MarkGone(slot);
    return;
  }
  // Has to come before ReadAnswer: on a newly seen printer it clears inventory_received, which
  // ReadAnswer may set from these very bytes.
  MarkAnswered(slot);
  ReadAnswer(slot, b.receive);
  if (!InSetB(s.adl_state)) Hunt(slot);
}

void DownloadEngine::ReadAnswer(int slot, std::span<const std::uint8_t> answer) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (InventoryRead(slot, answer)) return;
  switch (ClassifyAnswer(answer, s.detected_mode, s.inventory_requested)) {
    case AnswerKind::kTooShort: s.printer_version.clear(); return;
    case AnswerKind::kFlushed: {
      const auto flushed = CkString4Flush(answer);
      s.printer_flushed = true;
      s.broadcast = flushed->broadcast;
      // One cut short by the end of the read does not yet show the generation (bytes 14 and 15).
      if (answer.size() - flushed->at > 15) {
        // With the text found at offset 4, a read of 20 bytes leaves 16 and is kept; one of 19
        // leaves 15, which ends before byte 15 counted from 0.
        s.flushed_answer.assign(answer.begin() + static_cast<std::ptrdiff_t>(flushed->at), answer.end());
      }
      // Only the boot loader sends this, and it speaks plain bytes: an answer that comes in after
      // the hunt went back to the networked form still tells the port where its printer is, and a
      // flushed printer is never taken for a networked one (which would forget the flush).
      s.comm_mode = 2;
      if (s.adl_command == kFlushFirst || s.adl_command == kFlushSecond) s.flush_done = true;
      return;
    }
    case AnswerKind::kDropped: return;
    case AnswerKind::kNak:
      s.no_acknowledge = false;
      s.poll_type = 1;
      return;
    // Like the NAK above, it releases the next SLF block, which SLFLoadFile holds back while
    // no_acknowledge is set.
    case AnswerKind::kAcknowledge: s.no_acknowledge = false; return;
    case AnswerKind::kInventory: {
      s.inventory_text = LinkaraInventoryText(answer);
      Guarded("%s - CkLinkaraPrinterLibInv ", [&] { CkLinkaraPrinterLibInv(slot); });
      if (s.slf_templates_found) {
        s.inventory_received = true;
        s.inventory_requested = false;
        s.poll_type = 1;
      }
      return;
    }
    // All zero reads as no status known, which SLFStart and PrinterWaitStep test by the first
    // byte.
    case AnswerKind::kNotStatus: s.status_bytes = {}; return;
    case AnswerKind::kStatus: {
      StatusAnswer status = ParseStatusAnswer(answer);
      s.answer_copy = std::move(status.copy);
      s.printer_version = std::move(status.version);
      s.status_bytes = status.bytes;
      s.printer_mode = status.printer_mode;
      return;
    }
  }
}

// Returns true when the answer is used up as inventory and needs no further look. Works only while
// poll type 2 is set. An inventory may come in more than one read: the first part is kept in
// inventory_text, what follows is joined to it and the text is tested again.
bool DownloadEngine::InventoryRead(int slot, std::span<const std::uint8_t> answer) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (s.poll_type != 2) return false;
  // The templates are listed already: whatever comes while the inventory is asked shows the
  // printer is there and changes nothing else.
  if (s.slf_templates_found) {
    s.inventory_received = true;
    return true;
  }
  s.inventory_received = false;
  const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  const auto whole = [&] { return RS232InventoryWhole(s.inventory_text, container_.universal, settings_.qjx2_only); };
  if (IsRS232Inventory(answer)) {
    s.inventory_text.assign(text.substr(0, kInventoryTextSize));
    s.inventory_received = true;
    if (whole()) Guarded("%s - CkRS232PrinterLibInv", [&] { CkRS232PrinterLibInv(slot); });
    return true;
  }
  // The rest of an RS232 inventory that the last read brought in part.
  const auto begun = std::span(reinterpret_cast<const std::uint8_t*>(s.inventory_text.data()), s.inventory_text.size());
  if (s.detected_mode == 2 && IsRS232Inventory(begun) && !whole()) {
    s.inventory_text.append(text.substr(0, kInventoryTextSize - std::min(kInventoryTextSize, s.inventory_text.size())));
    s.inventory_received = true;
    Guarded("%s - CkRS232PrinterLibInv", [&] { CkRS232PrinterLibInv(slot); });
    return true;
  }
  return false;
}

void DownloadEngine::CkRS232PrinterLibInv(int slot) { TestInventory(slot, RS232TemplateListStart); }
void DownloadEngine::CkLinkaraPrinterLibInv(int slot) { TestInventory(slot, LinkaraTemplateListStart); }

void DownloadEngine::TestInventory(int slot, std::optional<std::size_t> (*list_start)(std::string_view)) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  // Falls to false first, so a text without a list start counts as not found. inventory_result is
  // handed to the test as well, and decides later on the ticket.
  s.slf_templates_found = false;
  if (const auto start = list_start(s.inventory_text)) {
    s.slf_templates_found = TestSLFTemplates(s.inventory_text, *start, templates_, s.slf_index, container_.slf_count,
                                             retransmission_, s.inventory_result);
  }
}

// Changing rate or parity while bytes are still queued could spoil them, so any leftover refuses
// the set-up. The four texts belong to the four causes, and only the first that applies is told,
// in debug mode alone.
bool DownloadEngine::LineReadyForSetup(int slot, const char* error_flag, const char* in_queue,
                                       const char* out_queue, const char* comm_errors) {
  const ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  const char* refusal = b.status_failed        ? error_flag
                        : b.input_queue != 0  ? in_queue
                        : b.output_queue != 0 ? out_queue
                        : b.error_word != 0   ? comm_errors
                                              : nullptr;
  if (refusal != nullptr) DebugLog(refusal, slot);
  return refusal == nullptr;
}

// The networked form uses the shared rate in entry 10 with space parity, the plain form the port's
// own rate without parity. The queues are not looked at; callers that need that go through
// SetForm. A set error code means failure.
std::error_code DownloadEngine::ApplyForm(int slot, bool networked) {
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  platform::LineSettings line;
  if (const auto error = b.port->get_line_settings(line)) return error;
  line.xon_xoff = false;
  line.baud = static_cast<std::uint32_t>(settings_.baud_rates[networked ? 10 : static_cast<std::size_t>(slot)]);
  line.parity = networked ? platform::Parity::space : platform::Parity::none;
  // A queued line switches with the try's first write: before a frame straight to its mark parity.
  if (auto* queued = AsQueuedLine(b.port.get())) return queued->defer_line_settings(line);
  return b.port->set_line_settings(line);
}

namespace {

// The texts of one link form's set-up: its exception text, the refusals (debug switch only) and the
// failure of the state change.
struct SetupTexts {
  const char* routine;
  const char* error_flag;
  const char* in_queue;
  const char* out_queue;
  const char* comm_errors;
  const char* cannot_set;
};
constexpr SetupTexts kLinkaraSetup{"%s - SetLinkaraComm",           "Com %c Error Flag-SetLinkara!",
                                   "Com %c InQue NOT Empty-SetLinkara!", "Com %c TxQue NOT Empty-SetLinkara!",
                                   "Com %c CommErrors -SetLinkara!",     "Com %c Cannot Set CommState -SetLinkara!"};
constexpr SetupTexts kRS232Setup{"%s - SetRS232Comm",           "Com %c Error Flag-SetRS232!",
                                 "Com %c InQue NOT Empty-SetRS232!", "Com %c TxQue NOT Empty-SetRS232!",
                                 "Com %c CommErrors -SetRS232!",     "Com %c Cannot Set CommState -SetRS232!"};

}  // namespace

bool DownloadEngine::SetLinkaraComm(int slot) { return SetForm(slot, true); }
bool DownloadEngine::SetRS232Comm(int slot) { return SetForm(slot, false); }

bool DownloadEngine::SetForm(int slot, bool networked) {
  const SetupTexts& texts = networked ? kLinkaraSetup : kRS232Setup;
  bool done = false;
  Guarded(texts.routine, [&] {
    if (!LineReadyForSetup(slot, texts.error_flag, texts.in_queue, texts.out_queue, texts.comm_errors)) return;
    if (ApplyForm(slot, networked)) {
      PortLog(texts.cannot_set, slot);
      return;
    }
    done = true;
  });
  return done;
}

// With test_flag set nothing is sent and success is reported. The bytes are recorded before the
// write, so one that fails is on record too.
bool DownloadEngine::WritePlain(int slot, std::span<const std::uint8_t> bytes) {
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  if (b.test_flag) return true;
  RecordRawStatus(slot, RawDirection::kOut, bytes);
  return static_cast<bool>(b.port->write(bytes));
}

// A networked frame begins with one byte in mark parity and goes on in space parity, so the line
// is switched in the middle. On a plain channel the fault tells how far it got: after kMarkState
// or kFirstByte the first byte was not written, after the others it was. An empty frame counts as
// sent.
FrameFault DownloadEngine::WriteNetworked(int slot, std::span<const std::uint8_t> frame) {
  ADLPortBlock& b = ports_[static_cast<std::size_t>(slot)].block;
  if (b.test_flag || frame.empty()) return FrameFault::kNone;
  RecordRawStatus(slot, RawDirection::kOut, frame);
  if (auto* queued = AsQueuedLine(b.port.get())) {
    // The queue sends the rest itself: a failure there is reported by the port's next write.
    bool mark_refused = false;
    // In the comm pass only the start is made, so that FinishFrames can wait once for all ports;
    // elsewhere the whole frame is written here.
    const auto result = in_comm_pass_ ? queued->start_frame(frame, &mark_refused) : queued->write_frame(frame);
    if (!result) return mark_refused ? FrameFault::kMarkState : FrameFault::kFirstByte;
    return FrameFault::kNone;
  }
  platform::LineSettings line;
  b.port->get_line_settings(line);
  line.parity = platform::Parity::mark;
  if (b.port->set_line_settings(line)) return FrameFault::kMarkState;
  if (!b.port->write(frame.first(1))) return FrameFault::kFirstByte;
  line.parity = platform::Parity::space;
  if (b.port->set_line_settings(line)) return FrameFault::kSpaceState;
  if (!b.port->write(frame.subspan(1))) return FrameFault::kRest;
  return FrameFault::kNone;
}

// Gives one port its turn to send. The manual recovery goes first, then an XOFF can hold the
// image, then a sending step puts out its block; what remains is a poll, which a port that is not
// sending gets only when it comes due.
void DownloadEngine::PollPort(int slot, bool read_this_pass) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  if (s.port_hold) {
    s.port_busy = 0;
    return;
  }
  // The status taken at the start of the pass still holds unless the port was read since.
  if (read_this_pass) GetADLCommPortStatus(slot);
  ++s.poll_calls;  // UpdateTestPanels
  if (RecoveryPoll(slot)) return;  // the manual recovery's own sends
  if (s.flow_char == kXoff && s.adl_command == kFirmwareImage) {
    port.block.block_length = 120;
    // Only step 40 stays held, until NoteFlow sees an XON. At any other step the XOFF is dropped
    // after one skipped turn.
    if (s.adl_state != 40) s.flow_char = kFlowDealt;
    return;
  }
  const std::uint8_t step = s.adl_state;
  const bool sending = step == 32 || step == 39 || step == 40 || step == 47 || step == 48;
  if (!sending) {
    if (s.poll_rounds < 3) return;
    s.poll_rounds = 0;
  }
  s.port_busy = 1;
  bool poll = true;
  if (s.adl_command != kAbort) {
    switch (step) {
      case 24:
        // The flush goes in the form the printer answers in; while that is not known (the printer
        // missed a poll) it waits. One that did not go out (a busy or failing line) goes again later.
        if ((s.adl_command == kFlushFirst || s.adl_command == kFlushSecond) && s.detected_mode != 0 &&
            SendFlush(slot, s.detected_mode == 1)) {
          // Only an answer to this flush may report the printer as flushed.
          s.printer_flushed = false;
          s.adl_state = 25;
        }
        break;
      case 32:
      case 39:
      case 40:
        Guarded("%s - ADLDLoadFile", [&] { ADLDLoadFile(slot, step == 32 ? 1 : 2); });
        poll = false;
        break;
      case 47:
      case 48:
        Guarded("%s - SLFLoadFile", [&] { SLFLoadFile(slot); });
        poll = false;
        break;
      case 61:
        Guarded("%s - ADLSendTestTicket", [&] { ADLSendTestTicket(slot); });
        poll = false;
        break;
      case 33:
      case 34:
      case 38: poll = false; break;
      default: break;
    }
  }
  // After a flush SendFlush has cleared poll_printer in automatic mode, so no poll follows it in
  // the same turn.
  if (poll && s.poll_printer && s.comm_mode != 0) {
    s.comm_mode == 1 ? PollOneLynkaPort(slot) : PollOneRS232Port(slot);
  }
  s.port_busy = 0;
}

// Sends the networked request for the current poll type and moves the type on once it is out: 2
// becomes 3, 5 becomes 6, and 4 and 6 become 1. Type 3 stays and notes that the inventory was
// requested. A failed send keeps the type, so the same request comes again.
void DownloadEngine::PollOneLynkaPort(int slot) {
  Guarded("%s - PollOneLynkaPort", [&] {
    ADLPort& port = ports_[static_cast<std::size_t>(slot)];
    ADLPortState& s = port.state;
    if (!SetLinkaraComm(slot) || OutputBusy(port.block)) return;
    const FactoryCommands& commands = DefaultFactoryCommands();
    const FixedPackets& packets = DownloadPackets();
    const std::uint8_t kind = s.poll_type;
    std::span<const std::uint8_t> frame;
    switch (kind) {
      case 1: frame = commands.linkara_status_request; break;
      case 2: frame = commands.linkara_status_frame; break;
      case 3: frame = packets.short_packet; break;
      case 4:
      case 6: frame = packets.linkara_poll; break;
      case 5: frame = packets.linkara_empty_frame; break;
      default: return;
    }
    const bool ping = kind >= 3;
    switch (WriteNetworked(slot, frame)) {
      case FrameFault::kNone: break;
      case FrameFault::kMarkState:
        PortLog("(1)Cannot Set Comm %d State!", slot);
        DebugBox("(1)Cannot Set Comm Port State!", "D/L Info");
        return;
      case FrameFault::kFirstByte:
        PortLog(ping ? "Com %c Cannot Sendout Linkara Ping!" : "Com %c Cannot Sendout First Linkara Byte!", slot);
        DebugBox("Error Writting To Port! Poll Stopped!!!", "AutoD/L Info");
        return;
      case FrameFault::kSpaceState:
        PortLog("Com %c Cannot Sendout First Linkara Poll Byte!", slot);
        DebugBox("Cannot Set Comm Port State! Poll Stopped!!!", "D/L Info");
        // The first byte is out but the frame will not be completed, so polling pauses; after the
        // two faults above it goes on.
        StopPolling(slot);
        return;
      case FrameFault::kRest:
        PortLog(kind == 3   ? "Com %c Cannot Sendout Linkara Ping!"
                : ping      ? "Com %c Cannot Sendout Rest of Linkara Reset Printer Bytes!"
                            : "Com %c Cannot Sendout Rest of Linkara Poll Bytes!",
                slot);
        DebugBox("Error Writting To Port! Poll Stopped!!!", "AutoD/L Info");
        StopPolling(slot);
        return;
    }
    // The request went out: the next one follows from it.
    switch (kind) {
      case 2: s.poll_type = 3; break;
      case 3: s.inventory_requested = true; break;
      case 4:
      case 6: s.poll_type = 1; break;
      case 5: s.poll_type = 6; break;
      default: break;
    }
  });
}

void DownloadEngine::PollOneRS232Port(int slot) {
  Guarded("%s - PollOneRS232Port", [&] {
    ADLPort& port = ports_[static_cast<std::size_t>(slot)];
    ADLPortState& s = port.state;
    if (!SetRS232Comm(slot) || OutputBusy(port.block)) return;
    // Drops leftovers, so that what is read next belongs to this request.
    port.block.port->purge(platform::kPurgeAll);
    const FactoryCommands& commands = DefaultFactoryCommands();
    std::span<const std::uint8_t> bytes;
    switch (s.poll_type) {
      case 1:
      case 3: bytes = s.printer_mode == 2 ? commands.enq_request : commands.rs232_status_request; break;
      case 2: bytes = commands.status_request_text; break;
      case 4: bytes = DownloadPackets().serial_poll; break;
      default: return;
    }
    if (!WritePlain(slot, bytes)) {
      PortLog(s.poll_type == 4 ? "Com %c Cannot Sendout RS232 Reset Printer Bytes!"
                               : "Com %c Cannot Sendout RS232 Polling Bytes!",
              slot);
      return;
    }
    if (s.poll_type == 4) s.poll_type = 1;
  });
}

// True only when the flush went out; PollPort leaves step 24 on that, so a busy or failing line is
// tried again. In automatic polling the port then falls silent until step 25, while the manual
// recovery notes its flush and goes over to kPollRS232.
bool DownloadEngine::SendFlush(int slot, bool networked) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  if (OutputBusy(port.block)) return false;
  bool sent = false;
  if (networked) {
    Guarded("%s - SendLinkaraFlush", [&] { sent = SendLinkaraFlush(slot); });
  } else {
    Guarded("%s - SendRS232Flush", [&] { sent = SendRS232Flush(slot); });
  }
  if (!sent) return false;
  // The next generation check must not use the answer to an earlier flush.
  s.flushed_answer.clear();
  if (s.poll_setting == kPollAutomatic) {
    s.poll_printer = false;
  } else if (s.recovery_flush_kind == (networked ? kRecoveryNetworked : kRecoveryRS232)) {
    s.recovery_flush_sent = true;
    s.poll_setting = kPollRS232;
  }
  s.flush_wait = 0;
  return true;
}

bool DownloadEngine::SendLinkaraFlush(int slot) {
  // Uses ApplyForm and not SetLinkaraComm, so bytes waiting to be read or a past line error do not
  // hold the flush up; the purge then drops what is waiting.
  if (ApplyForm(slot, true)) {
    PortLog("Com %c Cannot Set Comm State, Linkara Flush!", slot);
    return false;
  }
  ports_[static_cast<std::size_t>(slot)].block.port->purge(platform::kPurgeAll);
  switch (WriteNetworked(slot, DefaultFactoryCommands().linkara_flush)) {
    case FrameFault::kNone: return true;
    case FrameFault::kMarkState:
    case FrameFault::kSpaceState: PortLog("Comm %d Cannot Set Comm Port State Linkara Flush!", slot); break;
    case FrameFault::kFirstByte: PortLog("Com %c Cannot Sendout First Linkara Flush Byte!", slot); break;
    case FrameFault::kRest: PortLog("Comm %d Cannot Sendout Rest of Linkara Flush Bytes!", slot); break;
  }
  return false;
}

bool DownloadEngine::SendRS232Flush(int slot) {
  ADLPortState& s = ports_[static_cast<std::size_t>(slot)].state;
  if (ApplyForm(slot, false)) {
    PortLog("Com %c Cannot Set CommState -SetRS232!", slot);
    return false;
  }
  ports_[static_cast<std::size_t>(slot)].block.port->purge(platform::kPurgeAll);
  const FactoryCommands& commands = DefaultFactoryCommands();
  if (settings_.rs232_only) s.printer_mode = 1;
  const bool journal = settings_.rs232_only || s.printer_mode == 2;
  // The journal escape goes before the flush where it is needed, and if it fails the flush is not
  // sent.
  if ((journal && !WritePlain(slot, commands.journal_escape)) || !WritePlain(slot, commands.rs232_flush)) {
    PortLog("Comm %d Cannot Sendout RS232 Flush Bytes!", slot);
    return false;
  }
  return true;
}

// Sends one block of the package (kind 1) or of the image (kind 2) and, after the last one, moves
// the step to 33 or 101. A return before the position moves counts nothing as sent, so a later
// pass starts from the same byte.
void DownloadEngine::ADLDLoadFile(int slot, int kind) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  ADLPortBlock& b = port.block;
  if (OutputBusy(b) || (!b.status_failed && b.error_word != 0)) return;
  if (kind == 2 && XoffSinceTheStatus(slot)) return;
  b.port->purge(platform::kPurgeAll);
  const auto& data = file_data_[static_cast<std::size_t>(slot)];
  std::uint32_t& position = kind == 1 ? b.package_position : b.firmware_position;
  // Avoids a short last block by joining it to the one before. An image of 1000 bytes goes as 24,
  // seven times 120, and 136: with 256 left 120 is sent, with 136 left the rest goes at once, as
  // 136 is less than 240.
  if (kind == 2 && b.file_size - b.bytes_sent < 2 * b.block_length)
    b.block_length = b.file_size - b.bytes_sent;
  const std::size_t start = std::min<std::size_t>(position, data.size());
  const std::size_t count = std::min<std::size_t>(b.block_length, data.size() - start);
  // Works on a copy: unscrambling happens in place, and a block that has to be sent again must
  // still be scrambled in file_data_.
  std::vector<std::uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(start),
                                  data.begin() + static_cast<std::ptrdiff_t>(start + count));
  if (kind == 2 && !Guarded("%s - ReadSecureVFXFileOnTheFly", [&] { UnscrambleBlock(block, scramble_word_); })) return;
  if (count > 0 && !WritePlain(slot, block)) {
    // The block stays where it is: the next pass sends it again.
    PortLog(kind == 1 ? "Comm %d ADLLoadFile Error Writing SLD Block!" : "Comm %d ADLLoadFile Error Writing Vex Block!",
            slot);
    return;
  }
  position += static_cast<std::uint32_t>(count);
  b.bytes_sent += static_cast<std::uint32_t>(count);
  if (count > 0) {
    b.last_block = static_cast<std::uint32_t>(count);
    b.bytes_since_refresh += b.last_block;
  }
  const std::uint32_t remaining = b.file_size - std::min(b.bytes_sent, b.file_size);
  if (remaining > 0 && remaining < b.block_length) b.block_length = remaining;
  if (s.adl_command == kFirmwareImage && s.adl_state == 39) {
    s.adl_state = 40;
    b.block_length = 120;
  }
  if (s.poll_setting == kSendFirmware) b.block_length = 120;
  if (remaining > 0) return;
  if (s.adl_command == kSoftLoader) s.adl_state = 33;
  if (s.adl_command == kFirmwareImage) {
    s.adl_state = 101;
    s.load_done = true;
    s.slf_tries = 0;
  }
  // Has to come after the steps set above, which it overrides: the file is out, so the waiting
  // stop can now act instead of the next step.
  if (s.run_request == kStopAfterPrinter) s.adl_state = 21;
  b.need_init = true;
  RecoveryFileSent(slot);
  view_.Refresh();
}

// Sends one block of up to 100 bytes of the SLF: 250 bytes go as 100, 100 and 50. In the networked
// form the next block waits until ReadAnswer has seen an acknowledge or NAK. A failed block is not
// counted and goes again, unless the timeout at step 48 starts the file over first.
void DownloadEngine::SLFLoadFile(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  ADLPortBlock& b = port.block;
  const bool networked = settings_.download_type == 1;
  if (networked ? (s.no_acknowledge || !SetLinkaraComm(slot)) : !SetRS232Comm(slot)) return;
  if (OutputBusy(b) || (!b.status_failed && b.error_word != 0)) return;
  b.port->purge(platform::kPurgeAll);
  const auto& data = file_data_[static_cast<std::size_t>(slot)];
  const std::size_t start = std::min<std::size_t>(b.slf_position, data.size());
  const std::size_t count = std::min<std::size_t>(100, data.size() - start);
  const std::span<const std::uint8_t> block(data.data() + start, count);
  if (count > 0 && !(networked ? SendSLFFrame(slot, block) : SendSLFBlock(slot, block))) return;
  b.slf_position += static_cast<std::uint32_t>(count);
  b.bytes_sent += static_cast<std::uint32_t>(count);
  b.bytes_since_refresh += static_cast<std::uint32_t>(count);
  if (count > 0 && networked) s.no_acknowledge = true;
  if (b.bytes_sent < b.file_size) {
    s.slf_wait = 3;
    s.adl_state = 48;
    b.block_length = std::min<std::uint32_t>(100, b.file_size - b.bytes_sent);
    return;
  }
  s.slf_done = true;
  s.adl_state = 49;
  s.slf_wait = 20;
  s.poll_printer = false;
  if (s.run_request == kStopAfterPrinter) s.adl_state = 21;
  b.need_init = true;
  view_.Refresh();
}

bool DownloadEngine::SendSLFFrame(int slot, std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> frame;
  if (!Guarded("%s - PackageLinkaraFile", [&] { frame = LinkaraFrame(block); })) return false;
  switch (WriteNetworked(slot, frame)) {
    case FrameFault::kNone: return true;
    case FrameFault::kMarkState: PortLog("Comm %d Cannot Set State-SLF Linkara!", slot); break;
    case FrameFault::kFirstByte: PortLog("Com %c Cannot Write First Linkara Byte-SLF", slot); break;
    case FrameFault::kSpaceState:
      PortLog("Com %c Cannot Set Comm Port State-SLF Linkara - Polling Stopped!", slot);
      StopPolling(slot);
      break;
    case FrameFault::kRest:
      PortLog("Com %c Cannot Cannot Write Data-SLF Linkara - Polling Stopped!", slot);
      StopPolling(slot);
      break;
  }
  return false;
}

bool DownloadEngine::SendSLFBlock(int slot, std::span<const std::uint8_t> block) {
  if (WritePlain(slot, block)) return true;
  PortLog("Com %c Cannot Cannot Write Data-SLF Linkara - Polling Stopped!", slot);
  return false;
}

void DownloadEngine::ADLSendTestTicket(int slot) {
  ADLPort& port = ports_[static_cast<std::size_t>(slot)];
  ADLPortState& s = port.state;
  const bool pair = container_.slf_mode == 6 || container_.slf_mode == 7;
  // A series prints its ticket only with the last file, and modes 6 and 7 print none for index 0,
  // 2 or 3. Skipping, like an empty ticket, still leads to step 60, while a failed send stays at
  // 61 and is tried again.
  const bool skip = s.slf_index + 1 < container_.slf_count ||
                    (pair && (s.slf_index == 0 || s.slf_index == 2 || s.slf_index == 3));
  const auto& ticket = ticket_[static_cast<std::size_t>(slot)];
  if (!skip && !ticket.empty()) {
    if (settings_.download_type != 1) {
      if (!SetRS232Comm(slot)) return;
      if (!WritePlain(slot, ticket)) {
        PortLog("Com %c Cannot Sendout Test Ticket!", slot);
        return;
      }
    } else {
      if (!SetLinkaraComm(slot) || OutputBusy(port.block)) return;
      switch (WriteNetworked(slot, ticket)) {
        case FrameFault::kNone: break;
        case FrameFault::kMarkState: PortLog("(1)Cannot Set Comm %d State!", slot); return;
        case FrameFault::kSpaceState: PortLog("Com %c Cannot Sendout First Linkara Poll Byte!", slot); return;
        case FrameFault::kFirstByte:
        case FrameFault::kRest: PortLog("Com %c Cannot Sendout Linkara Test Ticket!", slot); return;
      }
    }
  }
  s.adl_state = 60;
}

}  // namespace zav::printer::download
