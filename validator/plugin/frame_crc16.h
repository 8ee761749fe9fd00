#pragma once
// The frame CRC (CRC-16/KERMIT) kept as two bytes, with the table split into its low and its
// high bytes, so a frame's CRC bytes compare directly with the received ones.
#include <cstdint>
#include <span>

namespace ostrel {

class FrameCrc16 {
 public:
  void Reset() { low_ = high_ = 0; }
  void Start(std::uint8_t first) {
    Reset();
    Add(first);
  }
  void Add(std::uint8_t byte);
  void Add(std::span<const std::uint8_t> bytes) {
    for (const auto byte : bytes) Add(byte);
  }

  std::uint8_t low() const { return low_; }
  std::uint8_t high() const { return high_; }
  std::uint16_t value() const { return static_cast<std::uint16_t>(high_ << 8 | low_); }

 private:
  std::uint8_t low_ = 0;
  std::uint8_t high_ = 0;
};

}  // namespace ostrel
