/*
 * Reads the adjustment tool's INI and counter files and appends lines to its log. An INI read goes
 * from ResolveIgnoringCase, which finds the file whatever its case, through ReadTextFile to the
 * parser, which turns CR LF into LF and walks the lines until one matches. Values that cannot be
 * read become 0, while a missing INI gives nothing at all. Writing is two separate calls:
 * FormatLogLine builds the record and AppendAdjustmentLog adds it to the file. Nothing is kept
 * between calls.
 */
#include "validator/adjust/core/adjust_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/unique_fd.h"

namespace zav::adjust {
namespace {

// Splits text into the pieces that fgets with a buffer of kIniLineLimit + 1 returns; each piece
// ends at its first NUL, as a C string would.
template <typename Visit>
void ForEachLine(std::string_view content, Visit visit) {
  // A run of 300 characters without a newline comes as pieces of 254 and 46. length is at least 1
  // on each pass, so the loop ends.
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t length = std::min(kIniLineLimit, content.size() - at);
    const std::size_t newline = content.substr(at, length).find('\n');
    if (newline != std::string_view::npos) length = newline + 1;
    std::string_view line = content.substr(at, length);
    at += length;
    // at has already moved past the whole piece, so what follows a NUL is skipped up to the next
    // piece.
    line = line.substr(0, line.find('\0'));
    if (visit(line)) return;
  }
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// sscanf "%2d": blanks skipped, then at most two characters of an optional sign and digits.
int ScanTwoDigits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  text.remove_prefix(i);
  // The sign uses up one of the two characters and blanks do not: " 30" gives 30, "-12" gives -1.
  text = text.substr(0, 2);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) value = value * 10 + (text[digits++] - '0');
  if (digits == 0) return 0;
  return negative ? -value : value;
}

// Text mode: CR LF reads as LF.
std::string TextMode(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A CR not directly before an LF is kept.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

}  // namespace

int ParseIniValueText(std::string_view key, std::string_view content) {
  int value = 0;
  ForEachLine(TextMode(content), [&](std::string_view line) {
    // With a key of 5 characters the line needs 8, its LF counted: "MODE=02" and LF gives 2, while
    // "MODE=2" and LF has 7 and is passed over.
    if (line.find(key) == std::string_view::npos || line.size() <= key.size() + 2) return false;
    value = ScanTwoDigits(line.substr(key.size()));
    return true;
  });
  return value;
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& file) {
  std::error_code error;
  // Checked before opening, since opening a FIFO would wait for a writer.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kTextFileLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early; gcount tells how much of it is real.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::optional<AdjustIni> ReadAdjustmentIni(const SeriesProfile& series, const std::filesystem::path& root) {
  const std::optional<std::string> text = ReadTextFile(ResolveIgnoringCase(root, series.ini_path));
  if (!text) return std::nullopt;
  AdjustIni ini;
  const int mode = ParseIniValueText("MODE=", *text);
  // Anything outside 1 to 3 counts as no checker, which keeps the value usable as an index into
  // the mode texts.
  ini.checker_mode = mode >= 1 && mode <= 3 ? mode : 0;
  ini.exit_sensor = ParseIniValueText("EXIT=", *text) == 1;
  if (series.ini_has_model) {
    const int family = ParseIniValueText("MODEL=", *text);
    ini.model_family = family == 30 || family == 40 ? family : 0;
  }
  return ini;
}

int ParseCounterText(std::string_view content) {
  constexpr std::string_view kData = "DATA:";
  int counter = 0;
  ForEachLine(TextMode(content), [&](std::string_view line) {
    const std::size_t at = line.find(kData);
    if (at == std::string_view::npos) return false;
    // Six digits at most, so the counter stays within 999999: "DATA:000123" gives 123, "DATA:12A4"
    // gives 12.
    const std::string_view digits = line.substr(at + kData.size(), 6);
    for (std::size_t i = 0; i < digits.size() && IsDigit(digits[i]); ++i) {
      counter = counter * 10 + (digits[i] - '0');
    }
    return true;
  });
  return counter;
}

int ReadCounterFile(const std::filesystem::path& file) {
  const std::optional<std::string> text = ReadTextFile(file);
  return text ? ParseCounterText(*text) : 0;
}

std::string FormatLogLine(const EepromImage& image) {
  // Fields within their widths take 12 + 6 + 6 + 12 characters and 3 commas, 39 in all.
  char head[64];
  std::snprintf(head, sizeof head, "%12s,%6s,%6s,%12s", FieldText(image.manufacture_no).c_str(),
                FieldText(image.date).c_str(), FieldText(image.model_id).c_str(),
                FieldText(image.tail).c_str());
  std::string line = head;
  const auto append = [&line](auto values) {
    for (const std::uint8_t value : values) {
      char field[8];
      std::snprintf(field, sizeof field, ",%03d", value);
      line += field;
    }
  };
  append(image.da);
  append(image.gains);
  append(image.second_levels);
  append(image.second_gains);
  append(image.black);
  append(image.offsets);
  append(image.mag_means);
  append(std::array<std::uint8_t, 4>{image.pwm_point, image.speed, image.width_da, image.pbin_da});
  line += "\r\n";
  return line;
}

// The open never waits (a FIFO's would, for a reader), and only a regular file is written.
LogWrite AppendAdjustmentLog(const std::filesystem::path& file, std::string_view line) {
  const platform::UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  // Asked of the open descriptor and not of the name, so the check is about the very file that
  // will be written.
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return LogWrite::kCannotOpen;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t count = ::write(fd.get(), line.data() + done, line.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 also ends the loop, which would otherwise spin; bytes already appended stay in
    // the file.
    if (count <= 0) return LogWrite::kWriteFailed;
    done += static_cast<std::size_t>(count);
  }
  return LogWrite::kOk;
}

std::filesystem::path ResolveIgnoringCase(const std::filesystem::path& root,
                                          const std::filesystem::path& relative) {
  namespace fs = std::filesystem;
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  fs::path resolved = root;
  for (const fs::path& part : relative) {
    std::error_code error;
    fs::path next = resolved / part;
    if (!fs::exists(next, error) && fs::is_directory(resolved, error)) {
      const std::string wanted = lower(part.string());
      // Where several names differ only in case, the first one the folder yields is taken.
      for (const fs::directory_entry& entry : fs::directory_iterator(resolved, error)) {
        if (lower(entry.path().filename().string()) == wanted) {
          next = entry.path();
          break;
        }
      }
    }
    resolved = next;
  }
  return resolved;
}

}  // namespace zav::adjust
