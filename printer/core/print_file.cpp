#include "printer/core/print_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/unique_fd.h"

namespace zav::printer {

namespace {
constexpr char kFileCaption[] = "File Information";


// Reports a write that failed or stopped short.
void CheckWrite(const platform::IoResult& result, std::size_t wanted, PortView& view) {
  if (!result || result.count < wanted) view.ShowMessage(PortErrorText(kPrinterTimeOut), kPortInfoCaption);
}
}  // namespace

std::string PrintFilePortName(int index) {
  static const std::array<const char*, 7> names = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
  return index >= 0 && index < 7 ? names[static_cast<std::size_t>(index)] : "LPT1";
}

void WriteStringToPort(const std::string& device, const std::string& text, const platform::PortOpener& opener,
                       PortView& view) {
  auto opened = opener(device);
  if (!opened.channel) {
    view.ShowMessage("Cannot Open " + device, kLptCaption);
    return;
  }
  CheckWrite(opened.channel->write(platform::AsBytes(text)), text.size(), view);
  opened.channel->close();
}

void SendPrintFileToPrinter(const std::string& device, const std::filesystem::path& file,
                            const platform::PortOpener& opener, PortView& view) {
  auto opened = opener(device);
  if (!opened.channel) {
    view.ShowMessage("Cannot Open " + device, kLptCaption);
    return;
  }
  auto& port = *opened.channel;
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    view.ShowMessage("Cannot Open " + file.string(), kFileCaption);
    port.close();
    return;
  }
  std::vector<std::uint8_t> buffer(kPrintFileChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      view.ShowMessage("Error Reading " + file.string(), kFileCaption);
      break;
    }
    if (n == 0) break;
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
