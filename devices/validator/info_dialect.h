#pragma once
// The stand-in validator's information dialect: requests AA, total length, command (AA 03 cmd, or
// AA 04 02 mode for the mode switch), answered BB, total length, command, data from a settable
// model:
//   00 -> BB 04 00 mode              01 -> BB 05 01 lo hi (applications)
//   02 m -> BB 04 02 m' (m, or the model's switch answer); the model's mode becomes m'
//   03 -> BB 05 03 type 01           04 -> BB 08 04 + 5 characters (boot ROM version)
//   05 -> BB 04 05 status            06 -> BB 0F 06 + 12 characters (serial number)
//   07 -> BB n 07 text NUL (the NUL can be left off)
//   08 -> BB 05 08 lo hi (CRC)       09 -> BB 04 09 id
// Commands above 09 are taken in and not answered. A frame whose length byte is neither 3 nor 4
// (4 only for the switch) is not a request. The dialect never sends anything unasked.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr std::uint8_t kInfoRequestByte = 0xAA;

struct InfoModel {
  bool enabled = false;  // off: AA requests are not understood (a validator that only downloads)
  std::uint8_t service_mode = 0;
  std::uint16_t applications = 0x0047;
  std::optional<std::uint8_t> switch_answer;  // every switch answered with this mode instead
  std::uint8_t device_type = 1;
  std::string boot_rom_version = "B1.02";  // sent as exactly 5 characters
  std::uint8_t flash_status = 3;
  std::string serial_number = "ZAV000012345";  // sent as exactly 12 characters
  std::string flash_version = "ZAV-SIM V1.00";
  bool flash_version_nul = true;
  std::uint16_t flash_crc = 0x1234;
  std::uint8_t protocol_id = 7;
  // Replaces the answer to one command (00 to 09); an empty answer is silence. The request still
  // acts (a switch still changes the mode).
  std::map<std::uint8_t, std::vector<std::uint8_t>> replies;
};

// How much of `bytes` (which start with AA) is one request: nothing when more bytes are needed,
// 0 when it is not a request, else its length.
std::optional<std::size_t> InfoRequestLength(std::span<const std::uint8_t> bytes);
// The answer to one complete request; may change the model's mode.
std::vector<std::uint8_t> InfoAnswer(InfoModel& model, std::span<const std::uint8_t> request);

// The program's options for the dialect. Nothing: not one of them; an empty text: applied; else
// the complaint.
std::optional<std::string> ApplyInfoOption(std::string_view option, std::string_view value, InfoModel& model);
std::string InfoOptionsUsage();

}  // namespace standin
