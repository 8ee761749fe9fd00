/*
 * Turns the bytes of a firmware container into a ContainerInfo and later uses that record to write
 * out and remove the SLF files packed inside. ReadContainer loads the file and passes it to
 * ParseContainer, which checks framing, size and byte sum before it reads the introduction's text,
 * the SLF form and, for a combined container, the directory. The parsing helpers hand around views
 * into the file's bytes; only what lands in ContainerInfo is copied. The unload and cleanup steps
 * rely on the offsets, count and names the parse stored, so they come after a parse that loaded.
 * Unscrambling is separate: the parse leaves the image bytes as they are.
 */
#include "printer/download/vfx_container.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/profile.h"
#include "printer/download/file_read.h"

namespace zav::printer::download {
namespace {

// Two little-endian words end the file: first the byte sum, then the file size.
constexpr std::size_t kTrailerSize = 8;
// 256 - 1 - 4 = 251 characters, so a name with ".tmp" appended still fits the 255 that
// CleanupSLFTempFiles accepts.
constexpr std::size_t kMaxNameLength = kContainerTextSize - 1 - 4;  // room for ".tmp"

// Built byte by byte, so neither the host's byte order nor alignment matters. There is no bounds
// check: the caller must know that at + 4 bytes exist.
std::uint32_t Word32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string Message(std::string_view format_head, std::string_view path) {
  return std::string(format_head) + std::string(path);
}

bool StartsAt(std::string_view text, std::size_t at, std::string_view word) {
  return text.compare(at, word.size(), word) == 0 && at + word.size() <= text.size();
}

// The first `word` at or after `from` not followed by `extra`.
std::size_t FindNotFollowedBy(std::string_view text, std::string_view word, char extra,
                              std::size_t from = 0) {
  // Steps by one character, not by the word's length, so a longer run matches at its end: for ">>"
  // with extra '>', the text ">>>1" skips position 0 and returns 1.
  for (auto at = text.find(word, from); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if (at + word.size() >= text.size() || text[at + word.size()] != extra) return at;
  }
  return std::string_view::npos;
}

std::string_view Capped(std::string_view text) { return text.substr(0, kContainerTextSize - 1); }

// Characters after ">>" up to a NUL, or up to a blank once at least 9 are taken. Returns the
// position behind the version.
std::size_t ReadVersion(std::string_view text, std::string& version) {
  const auto arrows = FindNotFollowedBy(text, ">>", '>');
  if (arrows == std::string_view::npos) return std::string_view::npos;
  std::size_t at = arrows + 2;
  while (at < text.size() && text[at] != '\0' && version.size() < kContainerTextSize - 1) {
    // Blanks among the first nine characters belong to the version: "V1 2 3456 rest" gives "V1 2
    // 3456". The returned position is that of the ending blank or NUL, which ParseIntroduction
    // steps over.
    if (text[at] == ' ' && version.size() >= 9) break;
    version += text[at++];
  }
  return at;
}

void ReadGeneration(std::string_view type, ContainerInfo& info) {
  constexpr std::string_view kWord = "QJX2";
  // The limit matches the cap on the type text: at most 255 characters, so a four-character word
  // starts at 251 at the latest.
  for (std::size_t at = 0; at + kWord.size() <= type.size() && at <= 251; ++at) {
    const bool match =
        std::equal(kWord.begin(), kWord.end(), type.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
    if (!match) continue;
    // A word followed by 'U' marks the firmware universal and the scan goes on; the first one
    // without it sets qjx2_only and ends the scan. A text with both kinds can therefore set both
    // flags.
    if (at + kWord.size() < type.size() && type[at + kWord.size()] == 'U') {
      info.universal = true;
    } else {
      info.qjx2_only = true;
      return;
    }
  }
}

// The text up to the next "]" from `from`; nullopt when there is none.
std::optional<std::string_view> UpToBracket(std::string_view text, std::size_t from) {
  if (from > text.size()) return std::nullopt;
  const auto end = text.find(']', from);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(from, end - from);
}

// The names are views into the introduction and last only as long as the file's bytes. The count
// is the declared number and can exceed the names kept, as in a "[22{7}" form, which keeps four.
struct SLFForm {
  int mode = 0;
  std::vector<std::string_view> names;
  int count = 0;
};

// The gap is the distance from the end of the first name to the start of the second.
// "[22[A.SLF][B.SLF]" has "][" between them: 4 + 5 + 2 = 11 is the B. "[21]A.SLF]B.SLF]" has only
// "]", so 4 + 5 + 1 = 10.
std::optional<SLFForm> TwoNames(std::string_view text, std::size_t at, int mode, std::size_t gap) {
  const auto first = UpToBracket(text, at + 4);
  if (!first) return std::nullopt;
  const auto second = UpToBracket(text, at + 4 + first->size() + gap);
  if (!second) return std::nullopt;
  return SLFForm{mode, {*first, *second}, 2};
}

// "[22{" digit "}" then names, each "[name.ext]"; at most four are kept.
std::optional<SLFForm> CountedNames(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 4])) ||
      text[at + 5] != '}') {
    return std::nullopt;
  }
  SLFForm form{1, {}, text[at + 4] - '0'};
  std::size_t next = at + 6;
  // Stops at four names but leaves the count as declared, so the parser can refuse the container
  // for it.
  for (int i = 0; i < form.count && form.names.size() < kMaxSLFFiles; ++i) {
    if (next < text.size() && text[next] == '[') ++next;
    const auto name = UpToBracket(text, next);
    if (!name) return std::nullopt;
    // Cuts the extension at the last dot; without a dot, npos keeps the whole name. In
    // "[22{2}[A.SLF][B.SLF]" the first name starts at 7 and is stored as "A", then next becomes 7
    // + 5 + 1 = 13, the second "[".
    const auto dot = name->rfind('.');
    form.names.push_back(name->substr(0, dot));
    next += name->size() + 1;
  }
  return form;
}

// The order of the tests matters: the special forms also begin like the general "[name]" or
// "[[name]]" and would otherwise be taken as those, "[[]]" for instance as an empty name. A
// special form that turns out malformed gives nullopt and does not fall back to the general one.
std::optional<SLFForm> SLFFormAt(std::string_view text, std::size_t at) {
  if (text[at] != '[') return std::nullopt;
  if (StartsAt(text, at, "[[]]")) return SLFForm{5, {}, 0};
  if (StartsAt(text, at, "[[")) {
    const auto end = text.find("]]", at + 2);
    if (end == std::string_view::npos) return std::nullopt;
    return SLFForm{2, {text.substr(at + 2, end - at - 2)}, 1};
  }
  if (StartsAt(text, at, "[]")) return SLFForm{4, {}, 0};
  if (StartsAt(text, at, "[PICK.SLF]")) return SLFForm{3, {"PICK.SLF"}, 0};
  if (StartsAt(text, at, "[22[")) return TwoNames(text, at, 6, 2);
  if (StartsAt(text, at, "[22{")) return CountedNames(text, at);
  if (StartsAt(text, at, "[21]")) return TwoNames(text, at, 7, 1);
  const auto name = UpToBracket(text, at + 1);
  if (!name) return std::nullopt;
  return SLFForm{1, {*name}, 1};
}

// Returns false when a name is not a plain file name.
bool ReadSLFForm(std::string_view text, ContainerInfo& info) {
  info.combined = text.find("<<<<COMBOVFX") != std::string_view::npos;
  // The first position that yields a complete form decides; later brackets are ignored. Without
  // any form the mode stays kNoSLFMode with a count of 0, which is still a valid introduction.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto form = SLFFormAt(text, at);
    if (!form) continue;
    info.slf_mode = form->mode;
    info.slf_count = form->count;
    for (std::size_t i = 0; i < form->names.size(); ++i) {
      if (!PlainFileName(form->names[i], kMaxNameLength)) return false;
      info.slf_names[i] = std::string(form->names[i]);
    }
    if (form->mode == 2) info.clear_reload_same_version = true;
    if (form->mode == 2 || form->mode == 3) info.prefs_changed = true;
    return true;
  }
  return true;
}

// The combined container's directory in front of the trailer. False when it does not fit the data.
bool ReadDirectory(std::span<const std::uint8_t> file, ContainerInfo& info) {
  // One entry for the firmware, then one per SLF, each an offset word and a length word. With two
  // SLF files that is 24 bytes, so the directory starts 32 bytes before the end of the file. The
  // count must already be limited to kMaxSLFFiles, since it indexes the arrays below.
  const std::size_t entries = 1 + static_cast<std::size_t>(info.slf_count);
  const std::size_t directory_size = 8 * entries;
  if (file.size() < kTrailerSize + directory_size + info.firmware_offset) return false;
  const std::size_t directory = file.size() - kTrailerSize - directory_size;
  // Kept aside because the directory's first word overwrites firmware_offset below, while every
  // entry is measured against the original start of the data.
  const std::size_t data_start = info.firmware_offset;
  const auto fits = [&](std::uint32_t offset, std::uint32_t length) {
    // Compares the length with the space left instead of adding offset and length, which could
    // wrap in 32 bits.
    return offset >= data_start && offset <= directory && length <= directory - offset;
  };
  info.firmware_offset = Word32(file, directory);
  info.firmware_length = Word32(file, directory + 4);
  if (!fits(info.firmware_offset, info.firmware_length)) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.slf_count); ++i) {
    info.slf_offsets[i] = Word32(file, directory + 8 + 8 * i);
    info.slf_lengths[i] = Word32(file, directory + 12 + 8 * i);
    if (!fits(info.slf_offsets[i], info.slf_lengths[i])) return false;
  }
  return true;
}

}  // namespace

bool PlainFileName(std::string_view name, std::size_t max_length) {
  if (name.empty() || name.size() > max_length || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // refuse them as control characters.
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return sum;
}

bool CkVFXFileSecurity(std::span<const std::uint8_t> file) {
  if (file.size() < kTrailerSize) return false;
  const std::size_t data = file.size() - kTrailerSize;
  // The size is compared first, so a file of the wrong length is refused without summing it. For
  // the data bytes 1, 2, 3 the trailer holds the sum 6 and the size 11.
  return Word32(file, data + 4) == file.size() && Word32(file, data) == ByteSum(file.first(data));
}

int ContainerModelOf(std::string_view tag) {
  if (tag == "QZL81ST") return 2;
  if (!tag.empty() && (tag.back() == 'N' || tag.back() == 'n')) return 1;
  return 0;
}

void ParseIntroduction(std::string_view text, ContainerInfo& info) {
  const auto behind_version = ReadVersion(text, info.version_text);
  if (behind_version != std::string_view::npos && behind_version + 1 < text.size()) {
    const auto type = text.substr(behind_version + 1);
    info.type_text = std::string(Capped(type.substr(0, type.find("<<<"))));
  }
  ReadGeneration(info.type_text, info);
  const auto open = FindNotFollowedBy(text, "<<<", '<');
  if (open != std::string_view::npos) {
    const auto close = FindNotFollowedBy(text, ">>>", '>', open + 3);
    if (close != std::string_view::npos)
      info.product_tag = std::string(Capped(text.substr(open + 3, close - open - 3)));
  }
  info.model = ContainerModelOf(info.product_tag);
}

namespace {

ContainerRead ParseContainerFields(std::span<const std::uint8_t> file, std::string_view path) {
  ContainerRead read;
  ContainerInfo& info = read.info;
  if (file.empty()) {
    read.message = Message("ERROR Reading Introduction to *.VFX File: ", path);
    return read;
  }
  if (file[0] != '*') {
    read.message = Message("This is NOT a Valid *.VFX File: ", path);
    return read;
  }
  const auto head = file.first(std::min(file.size(), kIntroductionWindow));
  const auto second = std::find(head.begin() + 1, head.end(), '*');
  // Index just behind the second "*". With that star at 50, h is 51, the text is the 49 characters
  // between the stars, the marker takes 51 to 54 and the data starts at 55.
  const std::size_t h = static_cast<std::size_t>(second - head.begin()) + 1;
  const std::string_view text(reinterpret_cast<const char*>(file.data()) + 1,
                              second == head.end() ? 0 : h - 2);
  const auto invalid = [&] {
    read.message = Message("INVALID Introduction for type *.VFX File: ", path);
    return read;
  };
  if (second == head.end() || file.size() < h + kContainerMarker.size() ||
      !std::equal(kContainerMarker.begin(), kContainerMarker.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(h)) ||
      !text.starts_with(kCopyrightLead)) {
    return invalid();
  }
  const auto corrupt = [&] {
    read.message = Message("Corrupt File for type *.VFX File: ", path);
    return read;
  };
  info.firmware_offset = static_cast<std::uint32_t>(h + 4);
  // Must precede the subtraction below, which would wrap for a short file. The upper limit keeps
  // sizes and offsets within the 32-bit fields.
  if (file.size() < kTrailerSize + info.firmware_offset || file.size() > UINT32_MAX) return corrupt();
  // Everything between marker and trailer; ReadDirectory replaces it when the container is
  // combined.
  info.firmware_length = static_cast<std::uint32_t>(file.size() - kTrailerSize - info.firmware_offset);
  if (!CkVFXFileSecurity(file)) return corrupt();

  ParseIntroduction(text, info);
  if (!ReadSLFForm(text, info)) return invalid();
  // The declared count can reach 9. It has to be refused before ReadDirectory and the loop below
  // use it as an index into arrays of four.
  if (info.slf_count > static_cast<int>(kMaxSLFFiles)) {
    read.message = Message("This Version does NOT support more than 4 SLF Files-> *.VFX File: ", path);
    return read;
  }
  if (info.combined && info.slf_count > 0) {
    if (!ReadDirectory(file, info)) return corrupt();
    // Appended only after the plain names passed their length check, and before first_slf_name is
    // taken, which therefore carries ".tmp" too.
    for (int i = 0; i < info.slf_count; ++i) info.slf_names[static_cast<std::size_t>(i)] += ".tmp";
  }
  if (info.slf_mode != 3 && info.slf_count > 0) info.first_slf_name = info.slf_names[0];
  if (info.slf_mode == 3) info.first_slf_name = "PICK.SLF";
  read.loaded = true;
  return read;
}

}  // namespace

// The field parser can return early with info partly filled, so the SLF fields are reset here for
// all refusals at once. Others, such as the version text or the model, may keep what was read;
// callers go by loaded.
ContainerRead ParseContainer(std::span<const std::uint8_t> file, std::string_view path) {
  ContainerRead read = ParseContainerFields(file, path);
  // A refused container names no SLF file, so no later step reads one.
  if (!read.loaded) {
    ContainerInfo& info = read.info;
    info.slf_mode = kNoSLFMode;
    info.combined = false;
    info.slf_count = 0;
    info.slf_names = {};
    info.first_slf_name.clear();
    info.slf_offsets = {};
    info.slf_lengths = {};
  }
  return read;
}

ContainerRead ReadContainer(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);  // fails for anything but a regular file
  ContainerRead read;
  if (!error && size > kMaxContainerSize) {
    read.message = "Corrupt File for type *.VFX File: " + shown;
    return read;
  }
  const auto bytes = error ? std::nullopt : ReadFileHead(path, static_cast<std::size_t>(size));
  if (!bytes) {
    read.message = "CkVFXLoadFile Called with Invalid Handle! File " + shown;
    return read;
  }
  return ParseContainer(*bytes, shown);
}

// XOR is its own inverse, so the same call also scrambles. With the word 0x11223344 bytes 0 to 3
// are combined with 44, 33, 22, 11 and byte 4 with 44 again, which is why a block has to start at
// a multiple of four in the image.
void UnscrambleBlock(std::span<std::uint8_t> block, std::uint32_t scramble_word) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] ^= static_cast<std::uint8_t>(scramble_word >> (8 * (i % 4)));
  }
}

std::uint32_t ReadScrambleWord(const std::filesystem::path& start_directory) {
  const std::string file = (start_directory / "PervaneAccess.ini").string();
  const std::string text = platform::get_private_profile_string(kScrambleSection, kScrambleKey, "", 16, file);
  std::string_view digits = text;
  // from_chars does not accept a "0x" prefix in base 16.
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  std::uint32_t word = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
  // The whole value must be hexadecimal and fit 32 bits; an empty setting, "12G" or nine
  // significant digits fall back to the default.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return kDefaultScrambleWord;
  return word;
}

std::string SLFVersionLine(std::span<const std::uint8_t> head) {
  std::string line;
  int blanks = 0;
  // Skipped bytes still use up the 18. "*SLF V2.10 01/02" gives "SLF V2.10": the star is dropped
  // and the second blank ends the line.
  for (const std::uint8_t byte : head.first(std::min<std::size_t>(head.size(), 18))) {
    if (byte < 0x20 || byte > 0x7E || byte == '*') continue;
    if (byte == ' ' && ++blanks == 2) break;
    line += static_cast<char>(byte);
  }
  return line;
}

SLFUnload UnloadSlfFilesFmVfx(std::span<const std::uint8_t> file, const ContainerInfo& info,
                              const std::filesystem::path& start_directory) {
  SLFUnload unload;
  if (!info.combined) return unload;
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::min<int>(info.slf_count, kMaxSLFFiles)); ++i) {
    const auto path = start_directory / info.slf_names[i];
    const std::size_t offset = info.slf_offsets[i];
    const std::size_t length = info.slf_lengths[i];
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Tested again because the bytes need not be those that were parsed: the overload below
    // rereads the container from disk. subspan requires a range inside the file. A failing SLF is
    // reported and the next one still gets its turn.
    if (offset > file.size() || length > file.size() - offset || !out) {
      unload.failures.push_back("CANNOT Open  " + path.string());
      continue;
    }
    const auto slf = file.subspan(offset, length);
    out.write(reinterpret_cast<const char*>(slf.data()), static_cast<std::streamsize>(slf.size()));
    unload.written[i] = static_cast<bool>(out);
    unload.version_lines[i] = SLFVersionLine(slf.first(std::min<std::size_t>(slf.size(), 100)));
  }
  return unload;
}

SLFUnload UnloadSlfFilesFmVfx(const std::filesystem::path& container, const ContainerInfo& info,
                              const std::filesystem::path& start_directory) {
  const auto bytes = ReadFileHead(container, kMaxContainerSize);
  // An unreadable container becomes an empty span. Parsed SLF offsets lie behind the introduction
  // and so above 0, which makes each one fail the range test.
  return UnloadSlfFilesFmVfx(bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>(),
                             info, start_directory);
}

void CleanupSLFTempFiles(const ContainerInfo& info, const std::filesystem::path& start_directory) {
  if (!info.combined) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::min<int>(info.slf_count, kMaxSLFFiles)); ++i) {
    // An empty name would make the path the start folder itself. The limit is 255 here, not 251,
    // because ".tmp" is already part of the name.
    if (!PlainFileName(info.slf_names[i], kContainerTextSize - 1)) continue;
    std::error_code ignored;
    // The error code form does not throw, so one file that cannot be removed does not keep the
    // others from being tried.
    std::filesystem::remove(start_directory / info.slf_names[i], ignored);
  }
}

}  // namespace zav::printer::download
