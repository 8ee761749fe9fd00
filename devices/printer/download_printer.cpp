#include "devices/printer/download_printer.h"

#include <algorithm>
#include <string_view>

#include "validator/common/crc16_kermit.h"

namespace zav::devices::printer {
namespace {

constexpr std::uint8_t kStx = 0x02;

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> Frame(std::string_view payload, std::uint8_t address) {
  std::vector<std::uint8_t> frame(payload.size() + 3);
  frame[0] = kStx;
  frame[1] = address;
  frame[2] = static_cast<std::uint8_t>(payload.size() + 5);
  std::copy(payload.begin(), payload.end(), frame.begin() + 3);
  const std::uint16_t crc = Crc16Kermit(0, frame);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

bool NetworkedLine(const platform::LineSettings& line) {
  return line.parity == platform::Parity::mark || line.parity == platform::Parity::space;
}

}  // namespace

DownloadPrinter::DownloadPrinter(PrinterModel model) : model_(std::move(model)), version_(model_.version_before) {}

std::vector<std::uint8_t> DownloadPrinter::Feed(std::span<const std::uint8_t> bytes,
                                              const platform::LineSettings& line) {
  if (stage_ == PrinterStage::kBootLoader || stage_ == PrinterStage::kImage) {
    // The boot loader hears every rate. It answers plain polls only; a lone STX begins a networked
    // frame that the next write ends, which it ignores; the rest is data.
    if (bytes.size() == 1 && bytes[0] == kStx) {
      frame_.assign(1, kStx);
      return {};
    }
    if (!frame_.empty()) {
      std::vector<std::uint8_t> frame = frame_;
      frame.insert(frame.end(), bytes.begin(), bytes.end());
      frame_.clear();
      if (frame.size() == 2 && frame[1] == 0x00) return {};
      if (frame.size() >= 5 && frame[2] == frame.size() && Crc16Kermit(0, frame) == 0) return {};
    }
    const std::string_view text = Text(bytes);
    if (text == std::string_view("\x05\x0D\x0A\x00", 4) || text == "\x05") return FlushedAnswer();
    if (text.starts_with("^F|") || text.starts_with("\x1b[^]\x1b")) return {};
    if (stage_ == PrinterStage::kBootLoader) {
      const std::size_t take = std::min(bytes.size(), model_.package_size - package_.size());
      package_.insert(package_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (package_.size() == model_.package_size) stage_ = PrinterStage::kImage;
    }
    if (stage_ == PrinterStage::kImage && !bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), model_.image_size - image_.size());
      image_.insert(image_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (stage_ == PrinterStage::kImage && image_.size() == model_.image_size) {
      stage_ = PrinterStage::kApplication;
      version_ = model_.version_after;
    }
    return {};
  }
  if (model_.networked) {
    if (!NetworkedLine(line) || line.baud != model_.networked_baud) return {};
    return FeedNetworked(bytes);
  }
  if (NetworkedLine(line) || line.baud != model_.rs232_baud) return {};
  return Command(bytes, false);
}

std::vector<std::uint8_t> DownloadPrinter::FeedNetworked(std::span<const std::uint8_t> bytes) {
  frame_.insert(frame_.end(), bytes.begin(), bytes.end());
  while (!frame_.empty() && frame_[0] != kStx) frame_.erase(frame_.begin());
  if (frame_.size() == 2 && frame_[1] == 0x00) {  // the ping
    frame_.clear();
    if (!inventory_asked_) return {};
    inventory_asked_ = false;
    return Inventory(true);
  }
  if (frame_.size() < 3 || frame_.size() < frame_[2]) return {};
  const std::vector<std::uint8_t> frame(frame_.begin(), frame_.begin() + frame_[2]);
  frame_.erase(frame_.begin(), frame_.begin() + frame_[2]);
  if (frame.size() < 5 || Crc16Kermit(0, frame) != 0) return {};
  if (frame[1] == 0x12) return StatusAnswer(true);
  return Command(std::span(frame).subspan(3, frame.size() - 5), true);
}

std::vector<std::uint8_t> DownloadPrinter::Command(std::span<const std::uint8_t> payload, bool networked) {
  const std::string_view text = Text(payload);
  const std::vector<std::uint8_t> acknowledge{0x02, 0x01, 0x05, 0xCD, 0xFB};
  if (!networked && (text == std::string_view("\x05\x0D\x0A\x00", 4) || text == "\x05")) return StatusAnswer(false);
  if (text == "^l|Ic|^") {
    if (networked) {
      inventory_asked_ = true;
      return {};
    }
    return Inventory(false);
  }
  if (text == "^r|^" || text == std::string_view("\0\0\0\0\0", 5)) return {};
  if (text == "^F|XALL-$0$|^") {
    ++flushes_;
    stage_ = PrinterStage::kBootLoader;
    return networked ? acknowledge : std::vector<std::uint8_t>{};
  }
  if (text.starts_with("^j|^")) {
    tickets_.emplace_back(text);
    return {};
  }
  if (text.starts_with("\x1b[^]\x1b")) return {};
  TakeSLF(payload);
  return networked ? acknowledge : std::vector<std::uint8_t>{};
}

void DownloadPrinter::TakeSLF(std::span<const std::uint8_t> bytes) {
  slf_.insert(slf_.end(), bytes.begin(), bytes.end());
  template_ids_.clear();
  const std::string_view all = Text(slf_);
  for (auto at = all.find("^T|"); at != std::string_view::npos; at = all.find("^T|", at + 3)) {
    const auto end = all.find('|', at + 3);
    if (end == std::string_view::npos) break;
    if (all[at + 3] != 'x') template_ids_.emplace_back(all.substr(at + 3, end - at - 3));
  }
}

std::vector<std::uint8_t> DownloadPrinter::StatusAnswer(bool networked) const {
  std::string payload = "*S|1|" + version_ + "|";
  for (const std::uint8_t bits : model_.status_bits) {
    payload += static_cast<char>(0x40 | bits);
    payload += '|';
  }
  payload += "?P ?*";
  if (networked) return Frame(payload, 0x92);
  return {payload.begin(), payload.end()};
}

std::vector<std::uint8_t> DownloadPrinter::FlushedAnswer() const {
  std::string answer = "\x02";
  answer += static_cast<char>(model_.broadcast[0]);
  answer += static_cast<char>(model_.broadcast[1]);
  answer += "SBL 1234...";
  answer += model_.generation[0];
  answer += model_.generation[1];
  answer.resize(24, '.');
  return {answer.begin(), answer.end()};
}

std::vector<std::uint8_t> DownloadPrinter::Inventory(bool networked) const {
  std::string ids;
  for (const auto& id : template_ids_) ids += (ids.empty() ? "" : ",") + id;
  if (networked) {
    std::string text = "Library\rLI5 templates :" + ids + "|*";
    text.resize(std::max<std::size_t>(text.size(), 31), ' ');
    return Frame(text, 0x92);
  }
  const std::string text = std::string(20, '-') + "\r\nLibrary:" + ids + "|*\r\n";
  return {text.begin(), text.end()};
}

}  // namespace zav::devices::printer
