/*
 * Moves text and bytes between the windows, LPT1, the serial port and the two packet rings.
 * Parallel text goes to pass-through, the Windows printer or LPT1, which is opened, checked,
 * written and closed for each text. Serial data is either written at once after a port check or
 * queued in the transmit ring for the comm thread, while received packets enter the receive ring
 * and then the print manager. The serial handle is swapped under a lock and used through shared
 * holds, and failures are turned into status codes, messages or log entries.
 */
#include "printer/core/port_layer.h"

#include <algorithm>
#include <exception>

namespace zav::printer {

namespace {
constexpr platform::CommTimeouts kLptTimeouts{platform::kMaxDword, 0, 0, 0, 0};
constexpr platform::CommTimeouts kSendTimeouts{3, 2, 2, 0, 0};
}  // namespace

int StatusFromCommErrors(std::uint32_t errors) {
  if (errors & platform::kCommErrorPrinterTimeOut) return kPrinterTimeOut;
  if (errors & platform::kCommErrorPrinterIo) return kPrinterIoError;
  if (errors & platform::kCommErrorNotSelected) return kDeviceNotSelected;
  if (errors & platform::kCommErrorOutOfPaper) return kOutOfPaper;
  // Other error bits count as no error here, so a caller that needs them must look at the raw
  // status itself.
  return kPortOk;
}

std::string PortErrorText(int code) {
  // The numbers are those of PortStatus. Code 0 has no text of its own and would read as
  // undefined, so the writers here call the display routines with non-zero codes.
  switch (code) {
    case 1: return "Parallel Port Time Out";
    case 2: return "Parallel I/O Error";
    case 3: return "Parallel Port Device Not Selected";
    case 4: return "Parallel Port Out Of Paper";
    case 5: return "Call to a busy function!";
    case 6: return "Port Already Opened!";
    case 7: return "Cannot Open Port!";
    case 8: return "Status Call - Port NOT Open!";
    default: return "Parallel Port Undefined error number!";
  }
}

std::size_t ReadWaiting(platform::SerialChannel& port, std::size_t chunk,
                        const std::function<void(std::span<const std::uint8_t>)>& take) {
  platform::CommStatus status;
  if (port.clear_comm_error(&status)) return 0;
  std::size_t waiting = status.in_queue;
  // A chunk of 0 would give an empty buffer and no progress, so it is raised to 1.
  chunk = std::max<std::size_t>(chunk, 1);
  std::vector<std::uint8_t> buffer(std::min(waiting, chunk));
  std::size_t total = 0;
  while (waiting > 0) {
    // With 70 bytes waiting and a chunk of 30, full reads take 30, 30 and 10. Bytes arriving
    // meanwhile stay for the next call, because the count was taken once at the start.
    const auto read = port.read(std::span(buffer).first(std::min(waiting, chunk)));
    if (read.count > 0) take(std::span<const std::uint8_t>(buffer).first(read.count));
    total += read.count;
    // This test follows the hand-over, so bytes that came with an error are still delivered and
    // counted. A read of nothing ends the loop instead of spinning.
    if (!read || read.count == 0) break;
    waiting -= std::min(waiting, read.count);
  }
  return total;
}

std::string FixControlCharacters(std::string_view text, ExceptionLog& log) {
  std::string fixed;
  Guarded(log, "%s - FixControlCharacters", [&] { fixed = FixControlCharacters(text); });
  return fixed;
}

std::string FixControlCharacters(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kMaxSendText));
  std::string out;
  out.reserve(text.size());
  // A dropped backslash does not take its neighbour with it: a, backslash, backslash, n, b becomes
  // a, LF, b. The bounds tests cover a backslash at the very end, which is dropped, also when the
  // cut at 2999 characters separated it from its letter.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == 'r') {
      out.push_back('\r');
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    }
  }
  return out;
}

PortLayer::PortLayer(const SharedClockRecord& clock, ExceptionLog& exceptions, PortView& view,
                     platform::PortOpener lpt_opener, const platform::Clock& time)
    : clock_(clock), time_(time), exceptions_(exceptions), view_(view), lpt_opener_(std::move(lpt_opener)) {}

PacketStamp PortLayer::Stamp() const { return StampOf(clock_.Get()); }

// ---- serial port ownership

void PortLayer::AttachSerialPort(std::shared_ptr<platform::SerialChannel> port) {
  std::shared_ptr<platform::SerialChannel> old;
  {
    std::lock_guard lock(port_mutex_);
    old = std::exchange(port_, std::move(port));
  }
  // Closing happens after the lock is released, so a slow close does not hold up threads asking
  // for the port.
  if (old) old->close();
}

std::shared_ptr<platform::SerialChannel> PortLayer::SerialPort() const {
  std::lock_guard lock(port_mutex_);
  return port_;
}

void PortLayer::CloseSerialPort(bool purge) {
  std::shared_ptr<platform::SerialChannel> old;
  {
    std::lock_guard lock(port_mutex_);
    // Handle and flags change under one lock. Of two threads closing at once, one gets the port
    // and the other finds nothing and returns, so purge and close run once.
    old = std::move(port_);
    port_.reset();
    serial.port_open = false;
    serial.port_ready = false;
  }
  if (!old) return;
  if (purge) old->purge(platform::kPurgeAll);
  old->close();
}

std::error_code PortLayer::ApplySerialTimeouts(const platform::CommTimeouts& timeouts) {
  // The record is updated even when no port is attached; the caller then gets bad_file_descriptor.
  serial.timeouts = timeouts;
  auto port = SerialPort();
  if (!port) return std::make_error_code(std::errc::bad_file_descriptor);
  return port->set_timeouts(timeouts);
}

platform::IoResult PortLayer::WriteSerial(platform::SerialChannel& port,
                                          std::span<const std::uint8_t> bytes) {
  // Closing the port does not take this lock, so a close can still reach and wake a write that is
  // blocked here.
  std::lock_guard lock(write_mutex_);
  return port.write(bytes);
}

// ---- parallel writers

void PortLayer::CloseParallelPort() {
  // Calling this with nothing open does no harm, which lets error paths call it without knowing
  // how far the open got.
  if (lpt_) lpt_->close();
  lpt_.reset();
}

bool PortLayer::OpenParallelPort() {
  if (lpt_) return true;
  auto opened = lpt_opener_(kLptDevice);
  if (!opened.channel) return false;
  lpt_ = std::move(opened.channel);
  lpt_->set_timeouts(kLptTimeouts);
  return true;
}

bool PortLayer::OpenParallelPortOrTell() {
  if (OpenParallelPort()) return true;
  view_.ShowMessage("(1)Cannot Open LPT1!", kLptCaption);
  return false;
}

void PortLayer::InitParallel() {
  try {
    if (!OpenParallelPortOrTell()) return;
    CloseParallelPort();
  } catch (const std::exception& e) {
    CloseParallelPort();
    exceptions_.AddCaughtAs("%s - Rs232Form::SpeedButton3Click", e.what());
  }
}

int PortLayer::CheckParallelPortStatus() {
  try {
    // The check works on a channel of its own and closes it before answering, so lpt_ stays empty.
    // A port the program already holds is reported as code 6 and left untouched.
    if (lpt_) return kPortAlreadyOpen;
    auto opened = lpt_opener_(kLptDevice);
    if (!opened.channel) return kPortCannotOpen;
    opened.channel->set_timeouts(kLptTimeouts);
    platform::CommStatus status;
    const auto error = opened.channel->clear_comm_error(&status);
    opened.channel->close();
    return error ? kPrinterIoError : StatusFromCommErrors(status.errors);
  } catch (const std::exception& e) {
    exceptions_.AddCaught(e.what(), "CheckParallelPortStatus");
    return 0;
  }
}

int PortLayer::CheckParallelPort() {
  try {
    if (!lpt_) {
      if (!OpenParallelPortOrTell()) return 0;
    }
    platform::CommStatus status;
    if (lpt_->clear_comm_error(&status)) return kPrinterIoError;
    return StatusFromCommErrors(status.errors);
  } catch (const std::exception& e) {
    exceptions_.AddCaught(e.what(), "CheckParallelPort");
    return 0;
  }
}

void PortLayer::DisplayParallelPortError(int code) {
  Guarded(exceptions_, "%s - DisplayParallelPortError",
          [&] { view_.ShowMessage(PortErrorText(code), kPortInfoCaption); });
}

void PortLayer::DisplaySerialPortError(int code) {
  Guarded(exceptions_, "%s - DisplaySerialPortError", [&] { view_.ShowMessage(PortErrorText(code), kPortInfoCaption); });
}

void PortLayer::MessageToLPT1() {
  try {
    const std::string text = send.parallel_text.substr(0, std::min(send.parallel_text.size(), kMaxSendText));
    // Pass-through wins over the direct-to-port setting. Without either, the text goes to the
    // Windows printer, unless a document is open there; then the user is told and nothing is
    // printed.
    if (road_ && road_->PassThroughOn()) {
      road_->SendToPassThrough(text);
      return;
    }
    if (!parallel.direct_to_port) {
      if (parallel.document_open) {
        view_.ShowMessage("Select Direct To Port, Press EndDoc and try Again!", kWindowsPrinterCaption);
      } else if (road_) {
        road_->PrintText(text);
      }
      return;
    }
    if (!OpenParallelPortOrTell()) return;
    lpt_->set_timeouts(kLptTimeouts);
    // LPT1 is already open at this point, so this call just reads its status.
    const int status = CheckParallelPort();
    if (status != kPortOk) {
      DisplayParallelPortError(status);
      CloseParallelPort();
      return;
    }
    const auto written = lpt_->write(platform::AsBytes(text));
    // A short write counts as a failure: 2000 of 2999 bytes out leads here. If the port then shows
    // no error bit, the I/O error code stands in, so the user still gets a meaningful text.
    if (!written || written.count < text.size()) {
      platform::CommStatus after;
      lpt_->clear_comm_error(&after);
      const int code = StatusFromCommErrors(after.errors);
      DisplayParallelPortError(code != kPortOk ? code : kPrinterIoError);
    }
    CloseParallelPort();
    time_.sleep_for(kLptPause);
  } catch (const std::exception& e) {
    // Without this close a failed text would leave LPT1 held, and the status check would answer
    // that it is already open.
    CloseParallelPort();
    exceptions_.AddCaught(e.what(), "MessageToLPT1");
  }
}

// ---- serial writers

int PortLayer::CheckSerialPortStatus() {
  int code = kPortOk;
  Guarded(exceptions_, "%s - CheckSerialPortStatus", [&] {
    // The local hold keeps the port object alive during the status call, even if another thread
    // closes the port meanwhile.
    auto port = SerialPort();
    platform::CommStatus status;
    code = !port                             ? kSerialNotOpen
           : port->clear_comm_error(&status) ? kPrinterIoError
                                             : StatusFromCommErrors(status.errors);
  });
  return code;
}

void PortLayer::StringMessageToSerialPort() {
  try {
    // Hex data is written directly below even when direct-to-port is on; the ring takes ASCII
    // here.
    if (serial.direct_to_port && serial.data_format == DataFormat::kAscii) {
      StringDirectToSerialPort();
      return;
    }
    const auto& bytes = send.serial;
    std::size_t count = 0;
    if (serial.data_format == DataFormat::kAscii) {
      // ASCII data ends at its first NUL, or at the end of the buffer when there is none;
      // serial_length plays no part.
      count =
          static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) - bytes.begin());
    } else {
      // In hex format the length is one more than the bytes, so 5 sends 4 bytes and 0 is clamped
      // to none. The upper clamp keeps the span inside the buffer.
      count = static_cast<std::size_t>(std::clamp(send.serial_length - 1, 0, static_cast<int>(bytes.size())));
    }
    auto port = SerialPort();
    if (!port) {
      view_.ShowMessage("(1)Cannot Open Serial Port!", kSerialMessageCaption);
      return;
    }
    ApplySerialTimeouts(kSendTimeouts);
    const int status = CheckSerialPortStatus();
    if (status != kPortOk) {
      DisplaySerialPortError(status);
      // A failed check gives the port up altogether: handle and flags are cleared, and later sends
      // report that it cannot be opened until a new port is attached.
      CloseSerialPort();
      return;
    }
    const auto written = WriteSerial(*port, std::span(bytes).first(count));
    if (!written || written.count < count)
      view_.ShowMessage("Error Writting Serial Port", kSerialMessageCaption);
  } catch (const std::exception& e) {
    exceptions_.AddCaught(e.what(), "StringMessageToSerialPort");
  }
}

void PortLayer::StringDirectToSerialPort() {
  try {
    // Here serial_length is taken as the byte count itself, without the one subtracted for hex
    // data.
    const auto length =
        static_cast<std::size_t>(std::clamp(send.serial_length, 0, static_cast<int>(send.serial.size())));
    if (length == 0) return;
    const auto added = transmit.Add(std::span(send.serial).first(length), Stamp());
    // A refused packet was not queued, so the transmit state keeps its value.
    if (added == TransmitRing::Added::kRefused) {
      view_.ShowMessage(kWrapText, kPrinterMemoryCaption);
      return;
    }
    // Marked pending before any message goes up, so capacity changes are already refused while the
    // user reads it.
    serial.transmit_state = 2;
    if (sends_held_ && tell_held_ && sends_held_()) tell_held_(kHeldText);
    // This packet is stored; the warning concerns the slot the next one would need.
    if (added == TransmitRing::Added::kStoredNextFull) view_.ShowMessage(kWrapText, kPrinterMemoryCaption);
  } catch (const std::bad_alloc&) {
    view_.ShowMessage("Cannot Allocate Memory for Serial Transmit Data!", kPrinterMemoryCaption);
  } catch (const std::exception& e) {
    exceptions_.AddCaught(e.what(), "StringDirectToSerialPort");
  }
}

// ---- rings and print manager

void PortLayer::StopNoAnswerWatch() {
  serial.watch_waiting = false;
  serial.watch_counter = 0;
  // kNoSlot is 1002, outside slots 0 to 999, so freeing a real slot cannot match an idle watch.
  serial.watch_mark = kNoSlot;
}

bool PortLayer::NewPacketToSCIPrintMgr(std::span<const std::uint8_t> input, int length) {
  try {
    length = std::clamp(length, 0, static_cast<int>(input.size()));
    const auto& power_up = serial.power_up_text;
    std::span<const std::uint8_t> text = input.first(static_cast<std::size_t>(length));
    // The whole packet must equal the power-up bytes. With the default, exactly two 0x11 bytes
    // become the 19-character notice, listed with a size of 30; three of them are stored as an
    // ordinary packet.
    if (static_cast<std::size_t>(length) == power_up.size() &&
        std::equal(power_up.begin(), power_up.end(), text.begin())) {
      text = platform::AsBytes(kPowerUpText);
      length = kPowerUpLength;
    }
    // Any packet counts as the printer's answer and ends the wait.
    if (serial.watch_waiting) StopNoAnswerWatch();
    const ListRow row = receive.Add(text, length, Stamp());
    view_.SetPrinterStatusHint(kStatusHint);
    // The row update is guarded separately because the packet is already stored: a failure in the
    // window must not make the call report a lost packet.
    if (print_manager_shown)
      Guarded(exceptions_, "%s - UpdateByPacketSCIPrintMgr", [&] { view_.InputRowAdded(row); });
    return true;
  } catch (const std::bad_alloc&) {
    view_.ShowMessage("Cannot Allocate Memory for Serial Receive Data!", kPrinterMemoryCaption);
    return false;
  }
}

void PortLayer::FlushThisSCOBuffer(unsigned slot) { transmit.Free(slot); }

void PortLayer::FlushThisSCIBuffer(unsigned slot) {
  Guarded(exceptions_, "%s - CkForSerialReceiveData", [&] {
    receive.Free(slot);
    // Once the marked packet is gone, the watch has nothing left to refer to.
    if (slot == serial.watch_mark) StopNoAnswerWatch();
  });
}

void PortLayer::FlushAppOutputBuffers() {
  Guarded(exceptions_, "%s - FlushAppOutputBuffers", [&] {
    // The abort request is raised before the slots are freed. A send in progress works from its
    // own copy, and its end frees nothing because the slot's generation has moved.
    serial.abort_request = true;
    transmit.FreeAll();
    serial.transmit_state = 1;
    view_.ListsChanged();
  });
}

void PortLayer::FlushAppInputBuffers() {
  Guarded(exceptions_, "%s - FlushAppOutputBuffers", [&] {
    receive.FreeAll();
    StopNoAnswerWatch();
    view_.ListsChanged();
  });
}

void PortLayer::UpdatePacketSCOPrintMgr(unsigned slot) {
  if (!print_manager_shown) return;
  Guarded(exceptions_, "%s - UpdatePacketSCOPrintMgr", [&] {
    // A slot freed in the meantime has no row, and the list is then left alone.
    if (auto row = transmit.Row(slot)) view_.OutputRowChanged(*row);
  });
}

void PortLayer::DeletePacketSCOPrintMgr(unsigned slot) {
  if (!print_manager_shown) return;
  Guarded(exceptions_, "%s - DeletePacketSCOPrintMgr", [&] { view_.OutputRowRemoved(slot); });
}

void PortLayer::DeleteItemSCOPrintMgr(std::string_view caption) {
  if (!print_manager_shown) return;
  Guarded(exceptions_, "%s - DeleteItemSCOPrintMgr", [&] {
    // The caption is the slot number, so "0042" frees slot 42. Text that is not a number gives -1
    // and is refused, as is 1000 or more.
    const int slot = ConvertToNumber(caption, caption.size(), exceptions_);
    if (slot < 0 || slot >= static_cast<int>(kRingSlots)) return;
    transmit.Free(static_cast<unsigned>(slot));
    view_.OutputRowRemoved(static_cast<unsigned>(slot));
  });
}

bool PortLayer::SetCapacities(std::optional<unsigned> receive_capacity,
                              std::optional<unsigned> transmit_capacity) {
  // Either ring's change is refused while packets are pending, even if just the receive capacity
  // was given. An absent value leaves that ring as it is.
  if (serial.transmit_state != 1) return false;
  if (receive_capacity) receive.SetCapacity(*receive_capacity);
  if (transmit_capacity) transmit.SetCapacity(*transmit_capacity);
  return true;
}

void PortLayer::WorkerMessage(const std::string& text, const std::string& caption) {
  // The latch is keyed by the text alone, so the same text under another caption is also held back
  // until the answer arrives with exactly that text.
  if (standing_.Claim(text)) view_.ShowMessage(text, caption);
}

void PortLayer::WorkerMessageAnswered(const std::string& text) { standing_.Release(text); }

}  // namespace zav::printer
