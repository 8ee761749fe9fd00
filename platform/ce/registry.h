#pragma once
// A file-backed registry standing in for HKEY_LOCAL_MACHINE: keys are backslash paths and, like
// value names, compared without regard to ASCII case; values are strings, multi-strings (UTF-16,
// so byte sizes count two per character), 32-bit numbers and binary blocks. The whole tree is one
// file, "REGISTRY.DAT" in the Windows directory (platform/profile.h), created with mode 0600 and
// rewritten through a temporary file and a rename under the suite's lock. A damaged file or line
// reads as missing keys and values.
// Threads: every call may come from any thread; each is one read or one locked rewrite of the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce/ce_types.h"

namespace platform::ce {

enum class RegType : DWORD { kString = 1, kBinary = 3, kDword = 4, kMultiString = 7 };

struct RegValue {
  RegType type = RegType::kBinary;
  std::vector<std::uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

struct RegKey {
  std::u16string path;
  std::vector<std::pair<std::u16string, RegValue>> values;  // in the order they were written
};

// The registry file's path.
std::filesystem::path RegistryFile();

// Reading and writing the file's text; exposed for the fuzz target and the tests.
std::vector<RegKey> ParseRegistry(std::string_view content);
std::string FormatRegistry(const std::vector<RegKey>& keys);

bool RegKeyExists(std::u16string_view key);
// The names of the keys directly below key, in the order they were created.
std::vector<std::u16string> RegSubKeys(std::u16string_view key);
// Creates the key (and nothing else); true when it exists afterwards.
bool RegCreateKey(std::u16string_view key);
// Removes the key with its values (and the keys below it).
bool RegDeleteKey(std::u16string_view key);
std::optional<RegValue> RegQueryValue(std::u16string_view key, std::u16string_view name);
// Writes the value, creating the key when create_key is set; false when the key is missing
// (and create_key is not set) or the file cannot be written.
bool RegSetValue(std::u16string_view key, std::u16string_view name, const RegValue& value,
                 bool create_key = true);
// False when the value is not there.
bool RegDeleteValue(std::u16string_view key, std::u16string_view name);

// Value helpers. A string's data is its UTF-16LE characters and one NUL.
RegValue StringValue(std::u16string_view text);
RegValue DwordValue(DWORD number);
// The text up to the first NUL (or the end) of a string value; nullopt for another type.
std::optional<std::u16string> AsString(const RegValue& value);
std::optional<DWORD> AsDword(const RegValue& value);
std::optional<std::u16string> RegQueryString(std::u16string_view key, std::u16string_view name);
std::optional<DWORD> RegQueryDword(std::u16string_view key, std::u16string_view name);

// ASCII-only conversions for names that are ASCII (device names, prefixes, value names).
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

}  // namespace platform::ce
