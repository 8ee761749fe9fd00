#pragma once
// The optical board's constant tables and thresholds (one count = 5/255 V).
#include <cstddef>
#include <cstdint>

namespace zav::adjust::optical {

// ChannelTargets on white paper: transmission 0-19, reflective 20-47, bar 48 and UV 49.
inline int WhiteTarget(std::size_t channel) {
  if (channel < 20) return 102;
  if (channel < 48) return 178;
  return 204;
}
inline constexpr int kNoPaperTarget = 102;
inline constexpr int kBarTarget = 204;

// The D/A window: the integer parts of target - 5.1 and target + 5.1.
inline bool InDaWindow(int reading, int target) { return reading >= target - 6 && reading <= target + 5; }

// DaWindow minimum of channels 0-49; the maximum is 120 for all.
inline int DaMinimum(std::size_t channel) {
  static constexpr std::uint8_t kMinimum[50] = {
      80, 80, 80, 80, 80, 80, 80, 80, 80, 80,  // 0-9
      50, 50, 70, 70, 70, 80, 70, 70, 50, 50,  // 10-19
      80, 80, 80, 80, 80, 80, 80, 50, 70, 70,  // 20-29
      80, 70, 70, 50, 80, 80, 80, 80, 80, 80,  // 30-39
      80, 50, 50, 70, 70, 70, 50, 50, 80, 60,  // 40-49
  };
  return kMinimum[channel];
}
inline constexpr int kDaMaximum = 120;

inline int BlackLevelLimit(std::size_t channel) {
  if (channel < 10) return 15;
  if (channel < 12) return 40;
  if (channel < 18) return 15;
  if (channel < 20) return 40;
  if (channel < 48) return 76;
  return 51;
}

inline constexpr int kOverRange = 220;     // 4.3 V: a reading of 220 or more is over
inline constexpr int kOffsetLimit = 15;    // above 15.3 (0.3 V)
inline constexpr int kBarDarkLimit = 35;   // 35.7 (0.7 V) or less passes
inline constexpr int kBarOffsetGoal = 26;  // below
inline constexpr int kUvOffsetGoal = 24;   // or less
inline constexpr int kLevelLow = 62;       // 61.2 to 193.8
inline constexpr int kLevelHigh = 193;
inline constexpr int kSecondGroupMargin = 50;  // first group above SecondGroup by more than this
inline constexpr int kDaRounds = 150;
inline constexpr int kCleanReadings = 10;

}  // namespace zav::adjust::optical
