#pragma once
// The printer utility's constant tables: the ZYM command strings, the line-printer escape strings,
// the fixed packets of the automatic download, the factory command defaults, the expert-mode access
// code slots and the version texts. Each entry keeps all its bytes and its length; a caller that
// handles an entry as a zero-terminated text takes AsText(), which stops at the first 00.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::printer {

using Bytes = std::vector<std::uint8_t>;

// The bytes of an entry before its first 00.
std::string AsText(std::span<const std::uint8_t> entry);

// 47 ZYM printer-language strings, in fill order.
const std::vector<Bytes>& ZymCommandTable();
// 65 line-printer and escape strings, in fill order.
const std::vector<Bytes>& EscCommandTable();

// Fixed packets that the download's port routines send and compare with.
struct FixedPackets {
  Bytes linkara_poll;         // LinkaraFrame to "0" carrying "^r|^"
  Bytes serial_poll;          // "^r|^" on a plain RS232 port
  Bytes linkara_empty_frame;  // LinkaraFrame with five zero payload bytes
  Bytes short_packet;         // 02 00
  Bytes acknowledge;          // the printer's acknowledge
  Bytes nak;                  // the two-byte negative answer
  std::size_t minimum_inventory_answer = 0;
};
const FixedPackets& DownloadPackets();

// Initial factory commands of the download preferences.
struct FactoryCommands {
  Bytes status_request_text;
  Bytes linkara_status_frame;
  Bytes linkara_status_request;
  Bytes linkara_flush;
  Bytes linkara_flushed_answer;
  Bytes journal_escape;
  Bytes enq_request;
  Bytes rs232_status_request;
  Bytes rs232_flush;
  Bytes rs232_flushed_answer;
};
const FactoryCommands& DefaultFactoryCommands();

inline constexpr char kReleaseDate[] = "12/4/2008";
inline constexpr char kVersionText[] = "2.00.019BetaD";
// "Version %s for Windows Date: %s" with the version and the release date.
std::string AboutVersionLine();

// The expert-mode flag and 12 code slots of 256 bytes; a typed line unlocks when it equals a
// filled slot exactly (case-sensitive).
class AccessCodeList {
 public:
  static constexpr std::size_t kSlots = 12;
  static constexpr std::size_t kSlotSize = 256;

  void Clear();
  // Stores the text in a slot, cut to 255 bytes; false for a slot number out of range.
  bool SetSlot(std::size_t slot, std::string_view code);
  std::string_view Slot(std::size_t slot) const;
  // The slot that holds exactly `typed`, or -1; empty slots never match.
  int Match(std::string_view typed) const;

  bool expert_mode = false;

 private:
  std::array<std::string, kSlots> slots_{};
};

}  // namespace zav::printer
