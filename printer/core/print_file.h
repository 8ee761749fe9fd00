#pragma once
// The print file window's writers: a test message or a whole file, unchanged, to LPT1-LPT3 or
// COM1-COM4, the file in chunks of at most 9999 bytes.
#include <filesystem>
#include <string>

#include "platform/parallel_port.h"
#include "printer/core/port_layer.h"

namespace zav::printer {

inline constexpr std::size_t kPrintFileChunk = 9999;
inline constexpr char kTestMessage[] = "Harkon Test Message\r\n";

// SetPrintFilePortName: the device of the radio group's index 0-6.
std::string PrintFilePortName(int index);

// WriteStringToParallelPort.
void WriteStringToPort(const std::string& device, const std::string& text, const platform::PortOpener& opener,
                       PortView& view);
// SendPrintFileToPrinter. A file that is read-only or locked by another program is not sent.
void SendPrintFileToPrinter(const std::string& device, const std::filesystem::path& file,
                            const platform::PortOpener& opener, PortView& view);

}  // namespace zav::printer
