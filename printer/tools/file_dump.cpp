/*
 * Turns a file into a hexadecimal listing, searches that listing and turns its hex column back
 * into bytes. LoadDump reads 16 bytes at a time, lays them out through AppendDumpLine and hands
 * batches to a DumpSink; SaveDump goes the other way through DumpBytes and LineBytes. The hex
 * column is padded to 16 pairs, so the listing does not tell the real length: the size from
 * LoadDump must come back as loaded_size. AppendDumpLine and LineBytes rely on the same separators
 * and have to change together.
 */
#include "printer/tools/file_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace zav::printer::tools {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kProgressEvery = 100;

// A line feed shown as itself would split the dump line in two, and DumpBytes, which cuts the
// listing at line feeds, would then reject it.
char ShownCharacter(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':
    case '\f':
    case '\v': return '\x01';
    default: return static_cast<char>(byte);
  }
}

// Reads up to `wanted` bytes, riding out interruptions; -1 on a read error.
ssize_t ReadSome(int fd, std::uint8_t* buffer, std::size_t wanted) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 16 bytes of one line's hex column (the text between the first " || " and the next "  || ").
bool LineBytes(std::string_view line, std::array<std::uint8_t, kDumpLineBytes>& bytes) {
  const std::size_t start = line.find(" || ");
  if (start == std::string_view::npos) return false;
  const std::size_t hex_start = start + 4;
  const std::size_t end = line.find("  || ", hex_start);
  if (end == std::string_view::npos) return false;
  std::size_t count = 0;
  // -1 means that no first digit is waiting. For "41" the 4 is held here and the 1 completes 4 *
  // 16 + 1 = 65. Blanks are skipped wherever they stand, even inside a pair.
  int high = -1;
  for (char c : line.substr(hex_start, end - hex_start)) {
    if (c == ' ') continue;
    const int value = HexValue(c);
    // The count test turns away a 17th pair before it could be written past the array.
    if (value < 0 || count == kDumpLineBytes) return false;
    if (high < 0) {
      high = value;
    } else {
      bytes[count++] = static_cast<std::uint8_t>(high * 16 + value);
      high = -1;
    }
  }
  // Fails for fewer than 16 pairs and for a single digit left over.
  return count == kDumpLineBytes && high < 0;
}

}  // namespace

void AppendDumpLine(std::string& out, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Laid out in a fixed buffer and appended once: address (10), " || ", hex (40), "  || ", up to
  // 16 characters.
  char line[10 + 4 + 40 + 5 + kDumpLineBytes];
  char* at = line;
  // Ten digits of four bits, highest first: offset 26 prints as 000000001a.
  for (int shift = 36; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[(offset >> shift) & 0x0F];
  at = std::copy_n(" || ", 4, at);
  // 32 digits, six single blanks and the double blank in the middle make up the 40 characters
  // reserved above.
  for (std::size_t i = 0; i < kDumpLineBytes; ++i) {
    if (i == 8) {
      at = std::copy_n("  ", 2, at);
    } else if (i > 0 && i % 2 == 0) {
      *at++ = ' ';
    }
    const std::uint8_t byte = i < bytes.size() ? bytes[i] : 0;
    *at++ = kHexDigits[byte >> 4];
    *at++ = kHexDigits[byte & 0x0F];
  }
  at = std::copy_n("  || ", 5, at);
  // The limit keeps a longer span from running past the fixed buffer.
  for (std::uint8_t byte : bytes.first(std::min(bytes.size(), kDumpLineBytes))) {
    if (byte == 0) break;
    *at++ = ShownCharacter(byte);
  }
  out.append(line, static_cast<std::size_t>(at - line));
}

std::string DumpLine(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::string line;
  AppendDumpLine(line, offset, bytes);
  return line;
}

// An empty text passes as well. The cast matters because isxdigit is undefined for negative char
// values.
bool IsHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The hex column is written in upper case and FindText compares exactly, so "ff" has to become
// "FF" to be found there.
std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::optional<std::size_t> FindText(std::string_view listing, std::string_view needle, std::size_t from) {
  if (from > listing.size()) return std::nullopt;
  const std::size_t at = listing.find(needle, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::string FileDateText(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  std::tm local{};
  if (::localtime_r(&info.st_mtime, &local) == nullptr) return {};
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so 3 and 109 print as 04 and 2009.
  std::snprintf(text, sizeof text, "File Date:%02d/%02d/%04d ", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

DumpResult LoadDump(const std::filesystem::path& path, DumpSink& sink, std::size_t batch_lines) {
  DumpResult result;
  const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // The result starts out as kCannotOpen, so this return needs no status of its own, and the sink
  // has not been called yet.
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) return result;
  result.size = static_cast<std::uint64_t>(info.st_size);
  sink.Opened(result.size);

  // With a batch size of 0 the counter below would never match it, and the whole dump would pile
  // up in one string.
  batch_lines = std::max<std::size_t>(batch_lines, 1);
  std::string batch;
  std::size_t in_batch = 0;
  std::uint64_t offset = 0;
  std::array<std::uint8_t, kDumpLineBytes> buffer{};
  for (;;) {
    const ssize_t got = ReadSome(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // Lines read before the error still reach the sink, and result.lines counts them.
      if (!batch.empty()) sink.Lines(batch);
      result.status = DumpResult::Status::kReadError;
      return result;
    }
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    AppendDumpLine(batch, offset, std::span(buffer.data(), count));
    batch += '\n';
    offset += count;
    ++result.lines;
    if (++in_batch == batch_lines) {
      sink.Lines(batch);
      batch.clear();
      in_batch = 0;
    }
    // The count can run ahead of the text: at the default batch size, Progress(100) arrives while
    // those lines are still waiting in the batch.
    if (result.lines % kProgressEvery == 0) sink.Progress(result.lines);
  }
  // Hands over the unfinished batch: 2500 lines at 1024 a batch make two full calls and a last one
  // of 452.
  if (!batch.empty()) sink.Lines(batch);
  result.status = DumpResult::Status::kLoaded;
  return result;
}

std::optional<std::vector<std::uint8_t>> DumpBytes(std::string_view listing, std::uint64_t loaded_size) {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, kDumpLineBytes> line_bytes{};
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view{} : listing.substr(end + 1);
    if (line.empty() && listing.empty()) break;  // the listing's last line end
    // One unreadable line rejects the whole listing, and that includes an empty line in the
    // middle.
    if (!LineBytes(line, line_bytes)) return std::nullopt;
    bytes.insert(bytes.end(), line_bytes.begin(), line_bytes.end());
  }
  // A 20-byte file lists as two lines, or 32 bytes, and the resize drops the 12 bytes of padding.
  if (bytes.size() < loaded_size) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(loaded_size));
  return bytes;
}

SaveResult SaveDump(std::string_view listing, std::uint64_t loaded_size, const std::filesystem::path& path) {
  const auto bytes = DumpBytes(listing, loaded_size);
  if (!bytes) return SaveResult::kBadListing;
  const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The call yields an error code, which is true on failure. The listing has been checked in full
  // by now, so a bad one leaves the target file untouched.
  return platform::write_whole_file(path, content) ? SaveResult::kWriteFailed : SaveResult::kSaved;
}

}  // namespace zav::printer::tools
