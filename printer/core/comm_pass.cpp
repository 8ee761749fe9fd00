/*
 * Does one round of communication work each time Run is called. Automatic download, when enabled,
 * replaces the normal round; otherwise the monitors are served, received data is collected, and
 * every few passes one packet or the port test text is sent. Sending takes a packet from the
 * transmit ring, writes it piece by piece while still collecting input, and reports progress to
 * the print manager. Port settings and requests such as abort are shared through ports_.serial.
 */
#include "printer/core/comm_pass.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace zav::printer {

// Slower lines get longer ticks, from 640 ms at 600 baud down to 20 ms from 19200 up. A rate
// outside the list gives no value, and the caller has to deal with that.
std::optional<std::chrono::milliseconds> CommTickForBaud(std::uint32_t baud) {
  switch (baud) {
    case 600: return std::chrono::milliseconds(640);
    case 1200: return std::chrono::milliseconds(320);
    case 2400: return std::chrono::milliseconds(160);
    case 4800: return std::chrono::milliseconds(80);
    case 9600: return std::chrono::milliseconds(60);
    case 19200:
    case 38400:
    case 57600:
    case 115200: return std::chrono::milliseconds(20);
    default: return std::nullopt;
  }
}

CommPass::CommPass(PortLayer& ports, const std::atomic<bool>& auto_download_enabled, CommPassHooks hooks)
    : ports_(ports), auto_download_enabled_(auto_download_enabled), hooks_(std::move(hooks)) {}

void CommPass::Run(std::stop_token stop) {
  auto call = [](const std::function<void()>& f) {
    // Calling an empty std::function throws, so a hook that was not supplied is passed over.
    if (f) f();
  };
  // In this mode both displays are refreshed without asking monitor_on, and the code below neither
  // reads nor writes the serial port.
  if (auto_download_enabled_) {
    call(hooks_.auto_download);
    call(hooks_.monitor_display[0]);
    call(hooks_.monitor_display[1]);
    return;
  }
  for (int channel = 0; channel < 2; ++channel) {
    // A monitor without a monitor_on hook counts as off.
    if (hooks_.monitor_on[channel] && hooks_.monitor_on[channel]()) {
      call(hooks_.monitor_read[channel]);
      call(hooks_.monitor_display[channel]);
    }
  }
  auto& serial = ports_.serial;
  if (serial.port_open) CkForSerialReceiveData();
  // Receiving happens on every pass, sending only on every packet_delay-th. With a delay of 3, two
  // passes return here and the third goes on; 0 or 1 lets every pass through.
  if (++pass_counter_ < serial.packet_delay) return;
  pass_counter_ = 0;
  if (!serial.direct_to_port) return;  // DoCommTiming sends nothing
  if (serial.port_test_running) {
    DoCommPortTest();
  } else {
    DoDirectPortComm(stop);
  }
}

void CommPass::DoDirectPortComm(std::stop_token stop) {
  auto& serial = ports_.serial;
  auto& ring = ports_.transmit;
  try {
    TransmitRing::Taken taken;
    const auto step = ring.Take(taken);
    if (step == TransmitRing::Step::kEmpty) {
      serial.transmit_state = 1;
      return;
    }
    // A skipped slot uses up this pass; the ring is asked again on a later one.
    if (step == TransmitRing::Step::kSkipped) return;
    auto port = ports_.SerialPort();
    if (!port) {
      // Once a packet has been taken, each early return below clears its sending mark, since
      // Finish is not reached.
      ring.ClearSendingMark(taken.slot);
      ports_.WorkerMessage(kInvalidHandleText, kSerialErrorCaption);
      return;
    }
    if (serial.watch_enabled &&
        std::find(taken.bytes.begin(), taken.bytes.end(), kEnq) != taken.bytes.end()) {
      // Set up before the first byte goes out, so the watch is already running when the loop below
      // collects input.
      serial.watch_waiting = true;
      serial.watch_counter = 0;
      serial.watch_mark = taken.slot;
    }
    ports_.UpdatePacketSCOPrintMgr(taken.slot);
    std::size_t sent = 0;
    while (sent < taken.bytes.size()) {
      // The exchange uses up the request, so one abort stops one packet. Bytes already written are
      // not called back.
      if (serial.abort_request.exchange(false) || stop.stop_requested()) {
        ring.ClearSendingMark(taken.slot);
        return;
      }
      const auto written = ports_.WriteSerial(*port, std::span(taken.bytes).subspan(sent));
      if (!written) {
        ring.ClearSendingMark(taken.slot);
        ports_.WorkerMessage(kWriteErrorSerialText, kSerialErrorCaption);
        return;
      }
      sent += written.count;
      // After a partial write, bytes still queued in the port count as sent, or they would go out
      // twice. If 60 of 100 bytes were written and 25 are queued, the next write starts at byte
      // 85.
      if (sent < taken.bytes.size()) sent += LeftQueued(*port, taken.bytes.size() - sent, stop);
      CkForSerialReceiveData();
    }
    if (ring.Finish(taken)) ports_.DeletePacketSCOPrintMgr(taken.slot);
  } catch (const std::exception& e) {
    ports_.Exceptions().AddCaught(e.what(), "DoDirectPortComm");
  }
}

std::size_t CommPass::LeftQueued(platform::SerialChannel& port, std::size_t remaining, std::stop_token stop) {
  platform::CommStatus status;
  // With no status to go by, nothing is counted as queued.
  if (port.clear_comm_error(&status)) return 0;
  // The cap keeps the caller's count from running past the end of the packet.
  const std::size_t queued = std::min<std::size_t>(status.out_queue, remaining);
  const auto timeouts = port.timeouts();
  // Twice the port's own write timeout plus 20 ms; with no timeout set, 500 stands in and the
  // bound is 1020 ms.
  const auto bound = std::chrono::milliseconds(static_cast<std::int64_t>(
      2 * platform::total_timeout_ms(timeouts.write_multiplier, timeouts.write_constant, queued).value_or(500) + 20));
  const auto until = port.clock().now() + bound;
  // The abort request is only looked at here, not cleared, so it stays set for a later exchange.
  while (status.out_queue > 0 && !ports_.serial.abort_request && port.clock().now() < until) {
    if (!port.clock().sleep_for(kDrainPoll, stop) || port.clear_comm_error(&status)) break;
  }
  // This is the amount first seen, whether or not the queue emptied in time.
  return queued;
}

void CommPass::DoCommPortTest() {
  auto& serial = ports_.serial;
  try {
    auto port = ports_.SerialPort();
    if (!port) {
      ports_.WorkerMessage(kInvalidHandleText, kSerialErrorCaption);
      // Ends the test, so the message is not repeated on every sending pass.
      serial.port_test_running = false;
      return;
    }
    if (serial.abort_request.exchange(false)) return;
    if (serial.setup_in_progress) return;
    const std::string_view text = kPortTestText;
    const auto written =
        ports_.WriteSerial(*port, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written) {
      CkForSerialReceiveData();
    } else {
      ports_.WorkerMessage(kWriteErrorSerialText, kSerialErrorCaption);
    }
  } catch (const std::exception& e) {
    ports_.Exceptions().AddCaught(e.what(), "DoCommPortTest");
  }
}

void CommPass::CkForSerialReceiveData() {
  auto& serial = ports_.serial;
  // Checked again here because the sending functions call this too, not only Run.
  if (!serial.port_open || !serial.receive_enabled) return;
  try {
    auto port = ports_.SerialPort();
    // No message here: the sending functions report a missing port themselves.
    if (!port) return;
    // What has come, one packet per input size; a silent printer costs no wait.
    const auto size = static_cast<std::size_t>(std::max(serial.input_size.load(), 1));
    ReadWaiting(*port, size, [this](std::span<const std::uint8_t> packet) {
      ports_.NewPacketToSCIPrintMgr(packet, static_cast<int>(packet.size()));
    });
  } catch (const std::exception& e) {
    ports_.Exceptions().AddCaught(e.what(), "CkForSerialReceiveData");
  }
}

}  // namespace zav::printer
