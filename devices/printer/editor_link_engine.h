#pragma once
// The stand-in printer's side of the ZYM editor's link, as a pure function of bytes: status
// requests ("^Se|^", ENQ, "^S|^"), inventory requests, the reset, and the commands that change
// its status. Fault modes make it answer flushed, not at all, with a wrong length, split in two,
// too long, or with chosen status bits.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zav::devices::printer {

enum class EditorLinkMode : std::uint8_t { kNormal, kFlushed, kSilent, kWrongLength, kSplit, kTooLarge };

struct EditorLinkReply {
  std::vector<std::uint8_t> bytes;  // written at once
  std::vector<std::uint8_t> later;  // written after a gap (a split reply)
};

class EditorLinkEngine {
 public:
  static constexpr std::size_t kLongStatus = 29;
  static constexpr std::size_t kShortStatus = 25;

  void SetMode(EditorLinkMode mode) { mode_ = mode; }
  // Status bits (six low bits each) of bytes 1 to 5; sent as 0x40 | bits.
  void SetStatusBits(const std::array<std::uint8_t, 5>& bits) { bits_ = bits; }
  const std::array<std::uint8_t, 5>& status_bits() const { return bits_; }
  // The inventory answer is longer than 500 bytes.
  void SetLongInventory(bool on) { long_inventory_ = on; }
  char job() const { return job_; }

  // Takes bytes as they arrive and answers each complete request.
  EditorLinkReply Feed(std::span<const std::uint8_t> bytes);

  std::vector<std::uint8_t> StatusAnswer(std::size_t length) const;
  std::vector<std::uint8_t> InventoryAnswer(bool condensed) const;

 private:
  void Command(std::span<const std::uint8_t> command, EditorLinkReply& reply);
  void Answer(std::vector<std::uint8_t> bytes, EditorLinkReply& reply) const;

  std::vector<std::uint8_t> pending_;
  EditorLinkMode mode_ = EditorLinkMode::kNormal;
  std::array<std::uint8_t, 5> bits_{};
  bool long_inventory_ = false;
  char job_ = ' ';
};

}  // namespace zav::devices::printer
