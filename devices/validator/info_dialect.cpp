/*
 * Builds the BB answers to AA requests from an InfoModel, and fills that model from command-line
 * options. InfoRequestLength judges the start of the received bytes; InfoAnswer then takes one
 * complete request, stores the new mode on a switch, and returns either the configured replacement
 * or the frame NormalAnswer builds. The caller owns the model, and both the options and the switch
 * write to it, so later answers reflect an earlier switch. An empty vector stands for no answer.
 */
#include "devices/validator/info_dialect.h"

#include <algorithm>
#include <utility>

#include "devices/validator/option_values.h"

namespace standin {
namespace {

constexpr std::uint8_t kReplyByte = 0xBB;
constexpr std::uint8_t kSwitchCommand = 0x02;
constexpr std::uint8_t kLastCommand = 0x09;
constexpr std::size_t kBootRomCharacters = 5;
constexpr std::size_t kSerialCharacters = 12;
// The length byte ends at 255 and also counts the three header bytes and the optional NUL, which
// leaves 251 characters: 251 + 1 + 3 = 255.
constexpr std::size_t kMaxText = 255 - 4;

// The length covers the whole frame and is taken before the header goes in: one data byte gives 1
// + 3 = 4. Data must stay within 252 bytes, or the cast to one byte would wrap.
std::vector<std::uint8_t> Frame(std::uint8_t command, std::vector<std::uint8_t> data) {
  const auto length = static_cast<std::uint8_t>(data.size() + 3);
  data.insert(data.begin(), {kReplyByte, length, command});
  return data;
}

// Cuts or pads with spaces to exactly the given length: "B1" as five characters becomes "B1" and
// three spaces.
std::vector<std::uint8_t> Text(const std::string& text, std::size_t length) {
  std::vector<std::uint8_t> bytes(text.begin(), text.begin() + std::min(text.size(), length));
  bytes.resize(length, ' ');
  return bytes;
}

std::vector<std::uint8_t> NormalAnswer(const InfoModel& model, std::uint8_t command) {
  switch (command) {
    case 0x00: return Frame(command, {model.service_mode});
    case 0x01:
      // Low byte first: 0x0047 goes out as 47 00.
      return Frame(command, {static_cast<std::uint8_t>(model.applications & 0xFFu),
                             static_cast<std::uint8_t>(model.applications >> 8)});
    // InfoAnswer has already stored the new mode, so this reports the mode after the switch.
    case kSwitchCommand: return Frame(command, {model.service_mode});
    case 0x03: return Frame(command, {model.device_type, 0x01});
    case 0x04: return Frame(command, Text(model.boot_rom_version, kBootRomCharacters));
    case 0x05: return Frame(command, {model.flash_status});
    case 0x06: return Frame(command, Text(model.serial_number, kSerialCharacters));
    case 0x07: {
      std::vector<std::uint8_t> text(
          model.flash_version.begin(),
          model.flash_version.begin() +
              static_cast<std::ptrdiff_t>(std::min(model.flash_version.size(), kMaxText)));
      if (model.flash_version_nul) text.push_back(0);
      return Frame(command, std::move(text));
    }
    case 0x08:
      return Frame(command, {static_cast<std::uint8_t>(model.flash_crc & 0xFFu),
                             static_cast<std::uint8_t>(model.flash_crc >> 8)});
    case 0x09: return Frame(command, {model.protocol_id});
    default: return {};
  }
}

// CMD:HEXBYTES
std::optional<std::pair<std::uint8_t, std::vector<std::uint8_t>>> ParseReply(std::string_view text) {
  // "05:BB040502" becomes command 5 with four bytes. "05:" gives an empty vector, which is a valid
  // reply, while text without a colon is refused.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto command = ParseNumber<std::uint8_t>(text.substr(0, colon), 16);
  auto bytes = ParseHexBytes(text.substr(colon + 1));
  if (!command || *command > kLastCommand || !bytes) return std::nullopt;
  return std::pair{*command, std::move(*bytes)};
}

}  // namespace

std::optional<std::size_t> InfoRequestLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3) return std::nullopt;
  const std::size_t length = bytes[1];
  const std::size_t expected = bytes[2] == kSwitchCommand ? 4 : 3;
  // Tested before the size, so AA FF 00 is turned down at three bytes instead of waiting for 255.
  if (length != expected) return 0;
  // Only a switch can still be short here: AA 04 02 waits for its mode byte.
  if (bytes.size() < length) return std::nullopt;
  return length;
}

std::vector<std::uint8_t> InfoAnswer(InfoModel& model, std::span<const std::uint8_t> request) {
  // The request must be one that InfoRequestLength found complete: byte 2 and, for a switch, byte
  // 3 are read without a size check, the latter even when switch_answer is set.
  const std::uint8_t command = request[2];
  if (command > kLastCommand) return {};
  if (command == kSwitchCommand) model.service_mode = model.switch_answer.value_or(request[3]);
  if (const auto replaced = model.replies.find(command); replaced != model.replies.end()) {
    return replaced->second;
  }
  return NormalAnswer(model, command);
}

std::optional<std::string> ApplyInfoOption(std::string_view option, std::string_view value,
                                           InfoModel& model) {
  const std::string bad = "bad value for " + std::string(option) + ": \"" + std::string(value) + "\"";
  if (option == "--info") {
    if (value != "on" && value != "off") return bad + " (on or off)";
    model.enabled = value == "on";
  } else if (option == "--info-mode") {
    // ParseNumber refuses what does not fit the type, so 256 or -1 is a bad value and the model
    // keeps its old mode.
    const auto mode = ParseNumber<std::uint8_t>(value);
    if (!mode) return bad;
    model.service_mode = *mode;
  } else if (option == "--info-apps") {
    const auto flags = ParseNumber<std::uint16_t>(value, 16);
    if (!flags) return bad + " (hexadecimal, e.g. 0047)";
    model.applications = *flags;
  } else if (option == "--info-switch-answer") {
    const auto mode = ParseNumber<std::uint8_t>(value);
    if (!mode) return bad;
    model.switch_answer = *mode;
  } else if (option == "--info-flash-status") {
    const auto status = ParseNumber<std::uint8_t>(value);
    if (!status) return bad;
    model.flash_status = *status;
  } else if (option == "--info-reply") {
    auto reply = ParseReply(value);
    if (!reply) return bad + " (CMD:HEXBYTES with CMD 00 to 09, e.g. 05:BB040502)";
    // A later reply for the same command replaces the earlier one.
    model.replies[reply->first] = std::move(reply->second);
  } else {
    return std::nullopt;
  }
  return std::string{};
}

// The defaults quoted here repeat the initial values in InfoModel and have to be changed together
// with them.
std::string InfoOptionsUsage() {
  return R"(Information dialect (requests AA len cmd, the launcher's protocol):
  --info on|off           answer it (default off: a validator that only downloads)
  --info-mode N           current service mode answered to 00 (default 0)
  --info-apps HEX         application flags answered to 01 (default 0047)
  --info-switch-answer N  answer every mode switch (02) with mode N instead of the asked one
  --info-flash-status N   flash ROM status answered to 05 (default 3, OK)
  --info-reply CMD:HEXBYTES
                          answer command CMD (00 to 09) with HEXBYTES; empty: silence. Repeatable
)";
}

}  // namespace standin
