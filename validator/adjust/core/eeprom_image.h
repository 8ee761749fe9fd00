#pragma once
// The validator's EEPROM record as the tool reads it (EepromImage, 254 or 265 bytes, decoded field
// by field), the 36-byte EepromIdentity that the tool writes, and the ManufactureNo.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "validator/adjust/core/series_profile.h"

namespace zav::adjust {

inline constexpr std::size_t kImageFormat1 = 254;
inline constexpr std::size_t kImageFormat2 = 265;
inline constexpr std::size_t kBlackReadings = 50;
inline constexpr std::size_t kMagGains = 8;

struct EepromImage {
  // Identity texts as stored: a text ends at its first NUL or fills its field.
  std::array<char, 6> model_id{};
  std::array<char, 6> date{};
  std::array<char, 12> manufacture_no{};
  std::array<char, 12> tail{};
  std::array<std::uint8_t, 51> da{};
  std::array<std::uint8_t, 51> gains{};  // channel 50: the MAG gain index
  std::array<std::uint8_t, 24> second_levels{};
  std::array<std::uint8_t, 24> second_gains{};
  std::array<std::uint8_t, kBlackReadings> black{};
  std::array<std::uint8_t, 6> offsets{};  // 0 UV, 1 bar, 2-5 transmission amplifiers
  std::array<std::uint8_t, kMagGains> mag_means{};
  std::uint8_t pwm_point = 0;  // byte 250
  std::uint8_t speed = 0;      // byte 251
  std::uint8_t width_da = 0;   // byte 252
  std::uint8_t pbin_da = 0;    // byte 253
  // Format 2 only; 0 after a format-1 image.
  std::uint8_t down_bar_da = 0;
  std::uint8_t down_bar_gain = 0;
  std::uint8_t down_bar_black = 0;
  std::uint8_t down_bar_offset = 0;
  // Kept in memory only: what the motor test read.
  std::uint16_t motor_speed = 0;
  std::uint8_t motor_pwm = 0;
};

// The text of a field: up to its first NUL.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string(field.data(), length);
}
// Puts text into a field: cut to the field, the rest NUL.
template <std::size_t N>
void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  for (std::size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
}

// Only 254 and 265 bytes are images.
std::optional<EepromImage> DecodeEepromImage(std::span<const std::uint8_t> bytes);

// Who writes the identity: the board checkers' code wins over the access level.
enum class Writer : std::uint8_t { kManufacture, kService, kEngineer, kChecker };

struct CivilDate {
  int year = 2000;  // full year
  int month = 1;
  int day = 1;
};

using Identity = std::array<std::uint8_t, 36>;

// The identity for the image's stored manufacture number and tail (those of the last image read).
Identity BuildIdentity(const SeriesProfile& series, const EepromImage& image, Writer writer, int model_family,
                       const CivilDate& today);
// The identity's model id, date and tail replace those of the image.
void ApplyIdentity(EepromImage& image, const Identity& identity);

// "%02d%02d00%06d": year modulo 100, month, "00", a six-digit counter.
std::string FormatManufactureNo(int year, int month, int counter);

}  // namespace zav::adjust
