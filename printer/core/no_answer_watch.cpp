#include "printer/core/no_answer_watch.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "printer/core/comm_pass.h"

namespace zav::printer {

std::string NoAnswerText(unsigned slot) {
  char text[40];
  std::snprintf(text, sizeof text, "No Response to Packet #%04u", slot);
  return text;
}

void CkPrinterStatusRequest(PortLayer& ports) {
  auto& serial = ports.serial;
  if (!serial.watch_waiting) return;
  if (++serial.watch_counter < kNoAnswerPeriods) return;
  // The text in a block of the input size: it is cut there and never written past it.
  const std::string text = NoAnswerText(serial.watch_mark);
  const int length = serial.input_size;
  std::vector<std::uint8_t> input(std::max(text.size(), static_cast<std::size_t>(std::max(length, 0))), 0);
  std::copy(text.begin(), text.end(), input.begin());
  if (ports.NewPacketToSCIPrintMgr(input, length)) {
    serial.watch_waiting = false;
    serial.watch_counter = kNoAnswerPeriods + 1;
  } else {
    serial.watch_counter = 0;  // two more periods
  }
}

void SetupAdjustTiming4BaudRate(ShellThreads& threads, std::uint32_t baud) {
  if (const auto tick = CommTickForBaud(baud)) threads.SetCommTick(*tick);
}

}  // namespace zav::printer
