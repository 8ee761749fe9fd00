/*
 * Writes a text or a whole file to a printer port that is opened for that one call and closed at
 * its end. Failures reach the user through the view only; the caller gets no result. The file
 * writer opens the port first and the file second, then copies chunk by chunk until the end of the
 * file, a read error or a short write.
 */
#include "printer/core/print_file.h"

#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/regular_file.h"
#include "platform/unique_fd.h"
#include "printer/core/format_text.h"

namespace zav::printer {

namespace {
constexpr char kFileCaption[] = "File Information";


// Reports a write that failed or stopped short.
void CheckWrite(const platform::IoResult& result, std::size_t wanted, PortView& view) {
  // A short count is reported with the same time-out text as an outright error: 40 bytes taken of
  // 100 wanted is a failure.
  if (!result || result.count < wanted) view.ShowMessage(PortErrorText(kPrinterTimeOut), kPortInfoCaption);
}
}  // namespace

std::string PrintFilePortName(int index) {
  static const std::array<const char*, 7> names = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
  // Any index outside the table, such as -1 or 7, falls back to the first parallel port.
  return index >= 0 && index < 7 ? names[static_cast<std::size_t>(index)] : "LPT1";
}

void WriteStringToPort(const std::string& device, const std::string& text, const platform::PortOpener& opener,
                       PortView& view) {
  auto opened = opener(device);
  if (!opened.channel) {
    view.ShowMessage(FormatText("Cannot Open %s", device.c_str()), kLptCaption);
    return;
  }
  CheckWrite(opened.channel->write(platform::AsBytes(text)), text.size(), view);
  opened.channel->close();
}

void SendPrintFileToPrinter(const std::string& device, const std::filesystem::path& file,
                            const platform::PortOpener& opener, PortView& view) {
  auto opened = opener(device);
  if (!opened.channel) {
    view.ShowMessage(FormatText("Cannot Open %s", device.c_str()), kLptCaption);
    return;
  }
  auto& port = *opened.channel;
  // Read and write, not shared, as the file is opened for printing; a FIFO or a device is no print
  // file and is refused without waiting on it.
  std::error_code error;
  platform::UniqueFd fd = platform::open_regular_file(file, true, error);
  // LOCK_NB makes flock fail at once when another holder has the file, instead of stalling the
  // caller.
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    view.ShowMessage(FormatText("Cannot Open %s", file.c_str()), kFileCaption);
    port.close();
    return;
  }
  std::vector<std::uint8_t> buffer(kPrintFileChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      view.ShowMessage(FormatText("Error Reading %s", file.c_str()), kFileCaption);
      break;
    }
    if (n == 0) break;
    // Only the bytes just read are sent, since the rest of the buffer may hold older data: a
    // 10000-byte file typically goes out as 9999 bytes and then 1.
    const auto chunk = std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(n));
    const auto written = port.write(chunk);
    if (!written || written.count < chunk.size()) {
      CheckWrite(written, chunk.size(), view);
      break;
    }
  }
  port.close();
}

}  // namespace zav::printer
