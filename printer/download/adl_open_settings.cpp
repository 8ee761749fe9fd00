/*
 * Supplies the settings codes for opening a download port and translates them into line settings.
 * OpenLineSettings takes the line by value and changes only the fields it sets, so the caller's
 * copy is untouched. Unknown codes fall back to 9600 baud, no parity or one stop bit.
 */
#include "printer/download/adl_open_settings.h"

#include <array>

namespace zav::printer::download {

std::uint32_t OpenBaudRate(std::uint8_t baud_index) {
  static constexpr std::array<std::uint32_t, 9> kRates{600,   1200,  2400,  4800,  9600,
                                                       19200, 38400, 57600, 115200};
  return baud_index < kRates.size() ? kRates[baud_index] : 9600;
}

ADLOpenSettings InitAllOpenSettings() { return ADLOpenSettings{5, 0, 4, 3, 0}; }

ADLOpenSettings PortButtonOpenSettings(int page, std::uint8_t download_type) {
  if (page == 1) return InitAllOpenSettings();
  return ADLOpenSettings{static_cast<std::uint8_t>(download_type == 1 ? 5 : 6), 0, 4, 0, 0};
}

platform::LineSettings OpenLineSettings(const ADLOpenSettings& open, platform::LineSettings line) {
  line.baud = OpenBaudRate(open.baud_index);
  // The code counts from 4 bits, so 4 gives 8 data bits.
  line.byte_size = static_cast<std::uint8_t>(open.data_bits_code + 4);
  line.parity = open.parity <= 4 ? static_cast<platform::Parity>(open.parity) : platform::Parity::none;
  line.stop_bits =
      open.stop_bits <= 2 ? static_cast<platform::StopBits>(open.stop_bits) : platform::StopBits::one;
  line.rts_cts = false;
  line.xon_xoff = false;
  // Flow code 3 sets only this flag; the two above are off for every code.
  line.xon_xoff_input = open.flow == 3;
  return line;
}

}  // namespace zav::printer::download
