/*
 * Turns the raw bytes of a board's EEPROM into an EepromImage and prepares the identity block at
 * its start, which holds the model, date, manufacture number and writer's code. Decoding accepts
 * two exact lengths and copies each field from a fixed offset. BuildIdentity composes a new block
 * from the series profile, the current image and the date without changing the image;
 * ApplyIdentity then copies the changed parts back into it. Both directions rely on the same byte
 * positions, so a layout change must be made in all of them.
 */
#include "validator/adjust/core/eeprom_image.h"

#include <algorithm>
#include <cstdio>

namespace zav::adjust {
namespace {

// Field offsets of the image.
constexpr std::size_t kModelAt = 0;
constexpr std::size_t kDateAt = 6;
constexpr std::size_t kManufactureAt = 12;
constexpr std::size_t kTailAt = 24;
// Each offset is the previous one plus that field's width, here 36 + 51 = 87 for the gains.
// Resizing a field moves all the offsets after it.
constexpr std::size_t kDaAt = 36;
constexpr std::size_t kGainsAt = 87;
constexpr std::size_t kSecondLevelsAt = 138;
constexpr std::size_t kSecondGainsAt = 162;
constexpr std::size_t kBlackAt = 186;
constexpr std::size_t kOffsetsAt = 236;
constexpr std::size_t kMagAt = 242;
constexpr std::size_t kPwmAt = 250;
constexpr std::size_t kSpeedAt = 251;
constexpr std::size_t kWidthDaAt = 252;
constexpr std::size_t kPbinDaAt = 253;
constexpr std::size_t kDownBarAt = 254;

template <typename T, std::size_t N>
void Take(std::span<const std::uint8_t> bytes, std::size_t at, std::array<T, N>& field) {
  // The array's own size decides how many bytes are read, with no bounds check; the caller must
  // have checked the length.
  for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<T>(bytes[at + i]);
}

}  // namespace

std::optional<EepromImage> DecodeEepromImage(std::span<const std::uint8_t> bytes) {
  // Any other length is refused before a byte is read, which is what makes the fixed offsets below
  // valid.
  if (bytes.size() != kImageFormat1 && bytes.size() != kImageFormat2) return std::nullopt;
  EepromImage image;
  Take(bytes, kModelAt, image.model_id);
  Take(bytes, kDateAt, image.date);
  Take(bytes, kManufactureAt, image.manufacture_no);
  Take(bytes, kTailAt, image.tail);
  Take(bytes, kDaAt, image.da);
  Take(bytes, kGainsAt, image.gains);
  Take(bytes, kSecondLevelsAt, image.second_levels);
  Take(bytes, kSecondGainsAt, image.second_gains);
  Take(bytes, kBlackAt, image.black);
  Take(bytes, kOffsetsAt, image.offsets);
  Take(bytes, kMagAt, image.mag_means);
  image.pwm_point = bytes[kPwmAt];
  image.speed = bytes[kSpeedAt];
  image.width_da = bytes[kWidthDaAt];
  image.pbin_da = bytes[kPbinDaAt];
  // With the shorter format the down bar fields keep the defaults of EepromImage.
  if (bytes.size() == kImageFormat2) {
    image.down_bar_da = bytes[kDownBarAt];
    image.down_bar_gain = bytes[kDownBarAt + 1];
    image.down_bar_black = bytes[kDownBarAt + 2];
    image.down_bar_offset = bytes[kDownBarAt + 3];
  }
  return image;
}

namespace {

void Put(Identity& identity, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), identity.begin() + static_cast<std::ptrdiff_t>(at));
}

// The checker's ID takes precedence over the model family, and family 40 falls back to the default
// ID when the series defines none of its own.
std::string ModelId(const SeriesProfile& series, Writer writer, int model_family) {
  if (writer == Writer::kChecker) return series.checker_model_id;
  if (model_family == 40 && !series.family40_model_id.empty()) return series.family40_model_id;
  return series.default_model_id;
}

char WriterLetter(Writer writer) {
  switch (writer) {
    case Writer::kEngineer: return 'E';
    case Writer::kService: return 'S';
    case Writer::kChecker: return 'C';
    case Writer::kManufacture: break;
  }
  return 'M';
}

}  // namespace

Identity BuildIdentity(const SeriesProfile& series, const EepromImage& image, Writer writer, int model_family,
                       const CivilDate& today) {
  // Starts as all zeros, so bytes that no field fills, such as those after a short model ID, are
  // NUL.
  Identity identity{};
  // Cut to six characters because Put doesn't check lengths and a longer ID would run into the
  // date at byte 6.
  Put(identity, 0, ModelId(series, writer, model_family).substr(0, 6));
  char date[16];
  std::snprintf(date, sizeof date, "%02d%02d%02d", today.year % 100, today.month % 100, today.day % 100);
  Put(identity, 6, std::string_view(date, 6));
  std::copy(image.manufacture_no.begin(), image.manufacture_no.end(), identity.begin() + 12);

  const std::string code = WriterLetter(writer) + series.writer_suffix;
  constexpr std::size_t tail = 24;
  if (writer == Writer::kEngineer || writer == Writer::kService) {
    // Engineer and service codes go after up to eight stored characters, so the earlier text
    // survives. The code may have at most four characters: 8 + 4 fills the 12-byte tail exactly.
    const std::string kept = FieldText(image.tail).substr(0, 8);
    Put(identity, tail, kept + code);
  } else {
    Put(identity, tail, code);
    // After the code's NUL the stored characters 5-7 (Manufacture) or 5-11 (checker) stay.
    const std::size_t last = writer == Writer::kChecker ? 11 : 7;
    // For Manufacture, tail characters 8-11 aren't copied and stay zero, which drops a code stored
    // there after eight kept characters.
    for (std::size_t i = 5; i <= last; ++i) {
      identity[tail + i] = static_cast<std::uint8_t>(image.tail[i]);
    }
  }
  return identity;
}

// The manufacture number at bytes 12-23 isn't copied back, since BuildIdentity took it from the
// image unchanged.
void ApplyIdentity(EepromImage& image, const Identity& identity) {
  for (std::size_t i = 0; i < 6; ++i) image.model_id[i] = static_cast<char>(identity[i]);
  for (std::size_t i = 0; i < 6; ++i) image.date[i] = static_cast<char>(identity[6 + i]);
  for (std::size_t i = 0; i < 12; ++i) image.tail[i] = static_cast<char>(identity[24 + i]);
}

// Gives exactly 12 characters: year 2031, month 4 and counter 57 become "310400000057". The double
// modulo keeps a negative year in 0-99 (-1 gives 99), and the clamps stop the month and counter
// from widening the text.
std::string FormatManufactureNo(int year, int month, int counter) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d00%06d", ((year % 100) + 100) % 100, std::clamp(month, 0, 99),
                std::clamp(counter, 0, 999999));
  return text;
}

}  // namespace zav::adjust
