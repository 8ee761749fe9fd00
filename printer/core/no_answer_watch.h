#pragma once
// The no-answer watch of direct packets: once switched on (nothing in the program does so), a packet
// holding ENQ that the comm thread sends starts a wait; the service thread's check counts its work
// periods, and at the second one without any received packet puts "No Response to Packet #%04d"
// into the receive ring. A received packet or an input flush ends the wait.
#include <string>

#include "printer/core/port_layer.h"
#include "printer/core/shell_threads.h"

namespace zav::printer {

inline constexpr int kNoAnswerPeriods = 2;

// "No Response to Packet #0007".
std::string NoAnswerText(unsigned slot);
// CkPrinterStatusRequest: one work period of the service thread.
void CkPrinterStatusRequest(PortLayer& ports);

// SetupAdjustTiming4BaudRate: the comm tick for a line rate; a rate outside the table leaves it.
void SetupAdjustTiming4BaudRate(ShellThreads& threads, std::uint32_t baud);

}  // namespace zav::printer
