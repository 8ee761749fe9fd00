#pragma once
// Control bytes the stand-in's service dialects share.
#include <cstdint>

namespace standin {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kFrameStart = 0x10;

}  // namespace standin
