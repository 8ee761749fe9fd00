#pragma once
// The firmware container ("*.vfx"): an introduction between two "*", a marker, the scrambled image,
// for combined containers the SLF files and their directory, and a trailer of byte sum and size.
// Reading is a parse without side effects; unloading the SLF files and removing them again are
// separate steps.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::printer::download {

inline constexpr std::size_t kMaxSLFFiles = 4;
inline constexpr std::size_t kContainerTextSize = 256;
inline constexpr std::size_t kIntroductionWindow = 255;
inline constexpr std::array<std::uint8_t, 4> kContainerMarker{0xB6, 0xC3, 0xB5, 0xC4};
inline constexpr char kCopyrightLead[] = "<<COPYRIGHT (C";
// Containers larger than this are not read.
inline constexpr std::uintmax_t kMaxContainerSize = 256u << 20;

// SLFMode: how the introduction names the SLF files; 255 while no container is read.
inline constexpr int kNoSLFMode = 255;

struct ContainerInfo {
  std::uint32_t firmware_offset = 0;
  std::uint32_t firmware_length = 0;
  std::string version_text;
  std::string type_text;
  std::string product_tag;
  int model = 0;  // ContainerModel: 2 RS232 firmware, 1 networked firmware, 0 neither
  bool universal = false;  // UniversalFirmware
  bool qjx2_only = false;  // sets the window's "QJX2 Printers Only!"
  bool combined = false;   // ContainerCombined
  int slf_mode = kNoSLFMode;
  int slf_count = 0;
  std::array<std::string, kMaxSLFFiles> slf_names;  // ".tmp" appended in a combined container
  std::string first_slf_name;
  std::array<std::uint32_t, kMaxSLFFiles> slf_offsets{};
  std::array<std::uint32_t, kMaxSLFFiles> slf_lengths{};
  // Side orders of the introduction's SLF form.
  bool prefs_changed = false;
  bool clear_reload_same_version = false;  // "[[name]]": ReloadSameVersion 0, RS232 reload box off
};

struct ContainerRead {
  bool loaded = false;  // both loaded flags
  std::string message;  // the event line (level 2) when not loaded
  ContainerInfo info;
  // A combined container the program took: its SLF files that could not be unloaded ("CANNOT Open
  // %s", level 1).
  std::vector<std::string> unload_failures;
};

// CkVFXLoadFile on the container's bytes; `path` is only for the messages.
ContainerRead ParseContainer(std::span<const std::uint8_t> file, std::string_view path);
// Reads the file (bounded) and parses it; "CkVFXLoadFile Called with Invalid Handle! File %s"
// when it cannot be opened.
ContainerRead ReadContainer(const std::filesystem::path& path);

// A name that stays in its folder: not empty, not "." or "..", no folder part, drive or control
// character, at most `max_length` characters.
bool PlainFileName(std::string_view name, std::size_t max_length = kContainerTextSize - 1);

// CkVFXFileSecurity: the stored size is the file's and the stored sum the sum of all bytes before it.
bool CkVFXFileSecurity(std::span<const std::uint8_t> file);
// The 32-bit wrapping sum of the bytes.
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes);

// The introduction's fields (the text between the two "*"). Exposed for the fuzz target.
void ParseIntroduction(std::string_view text, ContainerInfo& info);
int ContainerModelOf(std::string_view product_tag);

// ReadSecureVFXFileOnTheFly: combines each 32-bit little-endian word of a block that starts on a
// word of the image with the scramble word; a last partial word counts its missing bytes as zero.
void UnscrambleBlock(std::span<std::uint8_t> block, std::uint32_t scramble_word);

// The scramble word: "ScrambleWord" (hexadecimal) in section "Container" of "PervaneAccess.ini"
// in the start folder, else kDefaultScrambleWord. The container writer uses the same setting.
inline constexpr std::uint32_t kDefaultScrambleWord = 0x5A3CC396u;
inline constexpr char kScrambleSection[] = "Container";
inline constexpr char kScrambleKey[] = "ScrambleWord";
std::uint32_t ReadScrambleWord(const std::filesystem::path& start_directory);

// UnloadSlfFilesFmVfx for every SLF of a combined container: each goes to its ".tmp" file in the
// start folder, and its version line is read back. Failures are returned as event lines (level 1).
struct SLFUnload {
  std::array<std::string, kMaxSLFFiles> version_lines;
  std::array<bool, kMaxSLFFiles> written{};
  std::vector<std::string> failures;  // "CANNOT Open  %s", one per SLF not written
};
SLFUnload UnloadSlfFilesFmVfx(std::span<const std::uint8_t> file, const ContainerInfo& info,
                              const std::filesystem::path& start_directory);
// The same from the container file (read bounded); a container that cannot be read again fails
// every SLF.
SLFUnload UnloadSlfFilesFmVfx(const std::filesystem::path& container, const ContainerInfo& info,
                              const std::filesystem::path& start_directory);
// The version line of an SLF file's head: printable bytes other than "*" of its first 18 bytes,
// up to the second blank.
std::string SLFVersionLine(std::span<const std::uint8_t> head);
// CleanupSLFTempFiles: removes a combined container's SLF files from the start folder.
void CleanupSLFTempFiles(const ContainerInfo& info, const std::filesystem::path& start_directory);

}  // namespace zav::printer::download
