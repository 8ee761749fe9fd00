/*
 * Runs a firmware download or a reset over the driver's stream device and reports to the view.
 * OnDownload reads the file, lists its size, CRC and version lines, opens the device and calls
 * RunDownload, which goes through status, start, data blocks, CRC confirmation, version and reset
 * in that order. The steps share device_ and stop_, so a handler sets both before the first
 * request. Steps report their own errors as list lines, and the first failure up to the CRC
 * confirmation ends the run.
 */
#include "validator/handheld/core/handheld_core.h"

#include <iconv.h>

#include <algorithm>
#include <array>

#include "platform/ce/device_manager.h"
#include "platform/ce/registry.h"
#include "validator/common/crc16_kermit.h"
#include "validator/common/firmware_file.h"
#include "validator/common/format_text.h"

namespace zav::handheld {

using namespace std::chrono_literals;
using platform::ce::DWORD;

namespace {

constexpr std::size_t kTextWindow = 256;
constexpr std::size_t kVersionReplyLimit = 256;

// The bytes of the file from offset, at most count of them.
std::span<const std::uint8_t> BytesAt(std::span<const std::uint8_t> file, std::size_t offset, std::size_t count) {
  // subspan with an offset past the end is undefined, so such an offset gives an empty span; the
  // count is cut to what the file still holds.
  if (offset >= file.size()) return {};
  return file.subspan(offset, std::min(count, file.size() - offset));
}

// The text up to its NUL within the bytes, or nullopt when they hold no NUL.
std::optional<std::string> TextUpToNul(std::span<const std::uint8_t> bytes) {
  const auto nul = std::ranges::find(bytes, 0);
  if (nul == bytes.end()) return std::nullopt;
  return std::string(bytes.begin(), nul);
}

// Slots are four bytes wide: slot 1 of a record at 0x20 is read from 0x24. Bytes beyond the end of
// the file stay zero in the array.
std::uint32_t SlotOffset(std::span<const std::uint8_t> file, std::size_t record, std::size_t slot) {
  std::array<std::uint8_t, 4> bytes{};
  const auto found = BytesAt(file, record + slot * 4, 4);
  std::ranges::copy(found, bytes.begin());
  return zav::VersionSlotOffset(bytes);
}

}  // namespace

std::string OemToUtf8(std::string_view text) {
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  // iconv_open reports failure as -1 cast to its handle type; the text then goes out unconverted.
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string in(text);
  // A UTF-8 character takes at most four bytes, so the output cannot run out of room.
  std::string out(in.size() * 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  ::iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(converter);
  // iconv counts out_left down as it writes; what is left over was never filled and is cut off.
  out.resize(out.size() - out_left);
  return out;
}

std::vector<std::string> FileVersionLines(std::span<const std::uint8_t> file) {
  std::array<std::uint8_t, 2> header{};
  std::ranges::copy(BytesAt(file, zav::kVersionOffsetPosition, 2), header.begin());
  // The record's position is stored high byte first: 0x00 0x20 gives 0x20. Bytes missing from a
  // short file count as zero.
  const std::size_t record = static_cast<std::size_t>(header[0]) << 8 | header[1];
  std::vector<std::string> lines;
  const std::uint32_t first = SlotOffset(file, record, 0);
  // An offset outside the file adds its error line and goes on to the second text, while a first
  // text without a NUL in its 256 bytes ends the function with one line.
  if (first >= file.size()) {
    lines.emplace_back("File Error: Version Not Good");
  } else if (TextUpToNul(BytesAt(file, first, kTextWindow))) {
    lines.emplace_back("File Status: Good");
  } else {
    lines.emplace_back("File Status: Corrupt");
    return lines;
  }
  const std::uint32_t second = SlotOffset(file, record, 1);
  const auto text = second < file.size() ? TextUpToNul(BytesAt(file, second, kTextWindow)) : std::nullopt;
  lines.push_back(text ? FormatText("File Version: %s", OemToUtf8(*text).c_str()) : "File Status: Corrupt");
  return lines;
}

// The view puts each new line at the top, so the groups below are written from bottom to top:
// their last string, the title, is the one shown first.
void HandheldCore::Lines(std::initializer_list<const char*> lines) {
  for (const char* line : lines) view_.InsertLine(line);
}

void HandheldCore::WriteErrorGroup() {
  Lines({" ", "-> Re-Insert USB-CF Card.", "-> Check Cable Connection.", "Write Error"});
}

void HandheldCore::ReadErrorGroupA() {
  Lines({" ", "-> Re-Insert USB-CF Card.", "-> Try Forced Download.", "-> Check Cable Connection.", "Read Error"});
}

void HandheldCore::ReadErrorGroupB() {
  Lines({" ", "-> Re-Insert USB-CF Card.", "-> Try Forced Download", "-> Check Cable Connection.", "Read Error"});
}

void HandheldCore::NoPortGroup() {
  Lines({" ", "-> Check the cable connections.", "-> Please wait for USB driver to load", "Failed To Open Port."});
}

bool HandheldCore::WriteBytes(std::span<const std::uint8_t> bytes) {
  DWORD written = 0;
  // A write that succeeds but takes fewer bytes than given counts as a failure.
  return platform::ce::WriteFile(device_, bytes.data(), static_cast<DWORD>(bytes.size()), &written) &&
         written == bytes.size();
}

bool HandheldCore::Write(std::initializer_list<std::uint8_t> bytes) {
  return WriteBytes(std::span(bytes.begin(), bytes.size()));
}

bool HandheldCore::Read(std::span<std::uint8_t> buffer, DWORD& got) {
  // Clearing the buffer first lets callers judge a reply by its bytes: where nothing arrived,
  // reply[0] is zero, which they take as no answer.
  std::ranges::fill(buffer, 0);
  got = 0;
  return platform::ce::ReadFile(device_, buffer.data(), static_cast<DWORD>(buffer.size()), &got) != 0;
}

// False means that the wait was cut short by a stop; callers then leave their step at once.
bool HandheldCore::Sleep(std::chrono::milliseconds duration) { return clock_.sleep_for(duration, stop_); }

bool HandheldCore::OpenDevice() {
  device_ = platform::ce::CreateFile(platform::ce::Widen(kDeviceName),
                                     platform::ce::kGenericRead | platform::ce::kGenericWrite, 0);
  if (device_ != platform::ce::kInvalidHandle) return true;
  // CloseDevice and SendDataBlocks test for null, so the invalid handle value must not stay in
  // device_.
  device_ = nullptr;
  NoPortGroup();
  view_.ShowMessage("Failed To Open Port", "Error");
  return false;
}

void HandheldCore::CloseDevice() {
  if (device_ != nullptr) platform::ce::CloseHandle(device_);
  device_ = nullptr;
}

HandheldCore::Status HandheldCore::QueryDeviceStatus() {
  if (!Write({0xD0, 0x00})) {
    WriteErrorGroup();
    return Status::kFailed;
  }
  std::array<std::uint8_t, 4> reply{};
  DWORD got = 0;
  // The result of the read is not needed: with no reply, reply[0] stays zero and the read error
  // group follows. Otherwise the third byte decides, so E0 01 01 means busy.
  Read(reply, got);
  if (reply[0] != 0 && reply[2] == 0) return Status::kReady;
  if (reply[0] != 0 && reply[2] == 1) return Status::kBusy;
  ReadErrorGroupA();
  view_.Repaint();
  return Status::kFailed;
}

bool HandheldCore::StartDownload() {
  if (!Write({0xD1, 0x00})) {
    WriteErrorGroup();
    view_.ShowMessage("Download failed to start.", "Error");
    return false;
  }
  std::array<std::uint8_t, 3> reply{};
  DWORD got = 0;
  Read(reply, got);
  if (reply[0] != 0 && reply[2] == 0) {
    view_.InsertLine("Download Starting ... Please Wait");
    return true;
  }
  // A validator that answers but is not ready gets a box only; the read error group is kept for a
  // missing or unknown answer.
  if (reply[0] != 0 && reply[2] == 1) {
    view_.ShowMessage("Download failed to start. ZAV is not ready. Please Try again.", "Error");
    return false;
  }
  ReadErrorGroupA();
  view_.ShowMessage("Download failed to start.", "Error");
  return false;
}

// Sends the image in blocks, each a three-byte header and then the data as a second write. After
// each block the reply must accept it and the status must return to ready before the next one goes
// out.
bool HandheldCore::SendDataBlocks(std::span<const std::uint8_t> data) {
  std::size_t sent = 0;
  while (device_ != nullptr && sent < data.size()) {
    view_.Repaint();
    // The bar is set before a block is sent, so it shows what is already through: 61440 bytes give
    // 0 and then 50.
    view_.SetProgress(static_cast<int>(static_cast<double>(sent) / static_cast<double>(data.size()) * 100.0));
    // The last block takes the rest: 100000 bytes make three blocks of 30720 and one of 7840. The
    // header holds the length high byte first, so 30720 goes out as D2 78 00.
    const std::size_t length = std::min(data.size() - sent, kBlockLength);
    const std::array<std::uint8_t, 3> header{0xD2, static_cast<std::uint8_t>(length >> 8),
                                             static_cast<std::uint8_t>(length & 0xFF)};
    if (!WriteBytes(header) || !WriteBytes(data.subspan(sent, length))) {
      WriteErrorGroup();
      return false;
    }
    sent += length;
    std::array<std::uint8_t, 3> reply{};
    DWORD got = 0;
    if (!Read(reply, got)) ReadErrorGroupB();
    // Here the reply code itself must be 0xE2, where the other steps accept any code but zero. A
    // refused block adds no line; RunDownload shows the box.
    if (got == 0 || reply[2] != 0 || reply[0] != 0xE2) return false;
    // Busy answers may go on without limit; a ready status, a failed one or a stop ends the loop.
    for (;;) {
      const Status status = QueryDeviceStatus();
      if (status == Status::kFailed) return false;
      if (status == Status::kReady) break;
      if (!Sleep(50ms)) return false;
    }
  }
  return true;
}

bool HandheldCore::ConfirmDownloadCrc(std::uint16_t crc) {
  if (!Write({0xD3, 0x00})) {
    WriteErrorGroup();
    return false;
  }
  // The reply is read only after ten seconds, and a stop during them ends the step without a line.
  if (!Sleep(10000ms)) return false;
  std::array<std::uint8_t, 5> reply{};
  DWORD got = 0;
  if (!Read(reply, got)) {
    ReadErrorGroupB();
    return false;
  }
  // The validator's CRC comes high byte first and must equal the one computed over the file: for
  // 0x0A05, reply[3] is 0x0A and reply[4] is 0x05.
  if (reply[0] != 0 && reply[2] == 0 && reply[3] == (crc >> 8) && reply[4] == (crc & 0xFF)) {
    view_.InsertLine(FormatText("Download Successful: CRC Is %x%x", reply[3], reply[4]));
    return true;
  }
  view_.InsertLine("Download Confirm Failed");
  return false;
}

bool HandheldCore::RequestVersion() {
  if (!Write({0xD4, 0x00})) {
    WriteErrorGroup();
    view_.ShowMessage("Download Successful. Version Request Command Could Not Be Sent.", "Warning");
    return false;
  }
  std::array<std::uint8_t, kVersionReplyLimit> reply{};
  DWORD got = 0;
  Read(reply, got);
  if (reply[0] == 0) {
    view_.InsertLine("Version Request Failed ");
    view_.ShowMessage("Download Successful. Version Request Command Failed.", "Warning");
    return false;
  }
  // The text starts after two bytes and ends at its NUL or, without one, at the last byte
  // received. A reply of two bytes or fewer gives an empty text.
  const auto received = std::span(reply).first(std::min<std::size_t>(got, reply.size()));
  const auto text = received.size() > 2 ? received.subspan(2) : std::span<const std::uint8_t>{};
  const auto nul = std::ranges::find(text, 0);
  view_.InsertLine(FormatText("Version Is %s", OemToUtf8(std::string(text.begin(), nul)).c_str()));
  return true;
}

bool HandheldCore::SendReset() {
  if (Write({0x40, 0x00})) return true;
  WriteErrorGroup();
  view_.ShowMessage("Download Successful. Reset Device Command Not Sent.", "Warning");
  return false;
}

bool HandheldCore::RunDownload(std::span<const std::uint8_t> image, std::uint16_t crc) {
  const Status status = QueryDeviceStatus();
  if (status == Status::kBusy) view_.ShowMessage("ZAV is busy. Please try again.", "Error");
  if (status == Status::kFailed) view_.ShowMessage("ZAV Status Request Command Could Not Sent.", "Error");
  if (status != Status::kReady) return false;
  view_.Repaint();
  if (!StartDownload()) return false;
  view_.Repaint();
  const bool sent = SendDataBlocks(image);
  // A stop inside SendDataBlocks makes it return false too. Testing for the stop before sent keeps
  // that from being shown as a failed download.
  if (!Sleep(1000ms) || stop_.stop_requested()) return false;
  if (!sent) {
    view_.ShowMessage("Download Failed.", "Error");
    return false;
  }
  const bool confirmed = ConfirmDownloadCrc(crc);
  view_.Repaint();
  if (!confirmed || !Sleep(1000ms)) return false;
  // The image is confirmed by now, so the reset is sent even when the version request fails;
  // success still needs both.
  const bool version = RequestVersion();
  view_.Repaint();
  const bool reset = SendReset();
  view_.Repaint();
  return version && reset;
}

void HandheldCore::OnDownload(const std::filesystem::path& path, std::stop_token stop) {
  // Must come before the first Sleep, which waits on stop_. The buttons are turned off here and on
  // again on both ways out.
  stop_ = std::move(stop);
  view_.SetButtonsEnabled(false);
  view_.SetProgress(0);
  view_.ClearLines();
  const FirmwareImage file = zav::ReadFirmwareImage(path);
  if (file.status != ImageRead::kDone) {
    view_.ShowMessage("Invalid File. Please check file name and path", "Error");
    view_.SetButtonsEnabled(true);
    return;
  }
  view_.InsertLine(FormatText("File size is %d bytes", static_cast<int>(file.bytes.size())));
  // The CRC covers the whole file, header included, and is the value the validator's own CRC is
  // compared with later.
  const std::uint16_t crc = zav::Crc16Kermit(0, file.bytes);
  view_.InsertLine(FormatText("CRC is %04X", crc));
  for (const auto& line : FileVersionLines(file.bytes)) view_.InsertLine(line);
  view_.Repaint();
  if (OpenDevice()) {
    const auto start = clock_.now();
    const bool succeeded = RunDownload(file.bytes, crc);
    // The device is closed whatever RunDownload returned, and before the result box, which holds
    // this thread until it is closed.
    CloseDevice();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start);
    view_.InsertLine(FormatText("Time Taken %d Secs", static_cast<int>(elapsed.count() / 1000)));
    // The stop may arrive after the last wait, when RunDownload can still return true.
    if (succeeded && !stop_.stop_requested()) view_.ShowMessage("Download Successful.", "Information");
  }
  view_.SetButtonsEnabled(true);
}

void HandheldCore::OnResetDevice(std::stop_token stop) {
  stop_ = std::move(stop);
  view_.SetButtonsEnabled(false);
  view_.SetProgress(0);
  view_.ClearLines();
  if (OpenDevice()) {
    // No reply is read: success means only that the two bytes were written.
    if (Write({0x40, 0x00})) {
      view_.ShowMessage("Reset Command Sent", "Information");
    } else {
      WriteErrorGroup();
      view_.ShowMessage("Failed To Send Reset Command", "Error");
    }
    CloseDevice();
  }
  view_.SetButtonsEnabled(true);
}

}  // namespace zav::handheld
