/*
 * Keeps a tree of keys and typed values in one line-based text file. Nothing is cached between
 * calls: a query loads and parses the whole file, and a change goes through edit, which parses,
 * alters and formats the tree inside one locked rewrite. Paths, names and data are stored as hex,
 * so a space or line break inside them cannot disturb the line format. Key paths from callers lose
 * their outer backslashes before they are compared or stored.
 */
#include "platform/ce/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <system_error>

#include "platform/profile.h"
#include "platform/profile_file.h"
#include "platform/unique_fd.h"

namespace platform::ce {
namespace {

// Must equal the whole first line; otherwise ParseRegistry returns an empty tree.
constexpr std::string_view kHeader = "ZAVREG 1";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Folds A to Z only, so "Ü" and "ü" remain different names.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// "\\A\\B\\" becomes "A\\B"; a path of nothing but backslashes becomes empty, which the creating
// calls refuse.
std::u16string_view trim_slashes(std::u16string_view path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

// True when key is path itself or lies below it.
bool at_or_below(std::u16string_view key, std::u16string_view path) {
  if (key.size() < path.size() || !same_name(key.substr(0, path.size()), path)) return false;
  // The backslash test keeps "Tamrel2" from counting as a key below "Tamrel".
  return key.size() == path.size() || key[path.size()] == u'\\';
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  }
  return out;
}

// Empty text gives an empty vector, not a failure; unnamed values and empty data depend on that.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // from_chars stops quietly at a bad second digit, as in "6z", so the end position is checked
    // as well as the error.
    const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    if (error != std::errc{} || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  return bytes;
}

// Low byte first whatever the host's byte order: "a" becomes 61 00.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

std::optional<std::u16string> utf16_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  return text;
}

// Guards the cast to RegType in parse_value. A type added to the enum must be added here too, or
// its lines are written but dropped on reading.
bool known_type(DWORD type) {
  return type == 1 || type == 3 || type == 4 || type == 7;
}

// Splits at every single space and keeps empty fields: an unnamed, empty binary value is "V 3 "
// plus one more space and still yields four parts. The views point into line's text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return out;
    line.remove_prefix(space + 1);
  }
}

// One "V type name data" line of the current key; false for a damaged line.
bool parse_value(const std::vector<std::string_view>& parts, RegKey& key) {
  DWORD type = 0;
  if (parts.size() != 4) return false;
  const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), type);
  if (error != std::errc{} || end != parts[1].data() + parts[1].size() || !known_type(type)) return false;
  const auto name = unhex(parts[2]);
  const auto data = unhex(parts[3]);
  if (!name || !data) return false;
  const auto wide = utf16_text(*name);
  if (!wide) return false;
  if (type == 4 && data->size() != 4) return false;
  // Appended without a search for duplicates; if a file repeats a name, RegQueryValue finds the
  // first one.
  key.values.emplace_back(*wide, RegValue{static_cast<RegType>(type), *data});
  return true;
}

// The pointer goes into the vector, so it is valid only until a key is added or removed.
RegKey* find_key(std::vector<RegKey>& keys, std::u16string_view path) {
  const auto it = std::ranges::find_if(keys, [&](const RegKey& key) { return same_name(key.path, path); });
  return it == keys.end() ? nullptr : &*it;
}

std::vector<RegKey> load() {
  const auto content = read_profile_file(RegistryFile());
  return content ? ParseRegistry(*content) : std::vector<RegKey>{};
}

// Creates the file 0600 before the first rewrite, which keeps an existing file's mode.
bool ensure_file() {
  const auto path = RegistryFile();
  std::error_code error;
  // The error is dropped because the open below fails anyway when the folder is missing.
  std::filesystem::create_directories(path.parent_path(), error);
  // O_EXCL makes an existing file fail with EEXIST, which counts as success and leaves its content
  // alone.
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  return fd.valid() || errno == EEXIST;
}

// Applies change to the tree under the file lock; change returns false to leave the file alone.
bool edit(const std::function<bool(std::vector<RegKey>&)>& change) {
  if (!ensure_file()) return false;
  bool changed = false;
  const bool written = rewrite_profile_file(RegistryFile(), [&](std::string_view content) -> std::optional<std::string> {
    // Parsed from the content handed over under the lock, not from an earlier load(), so a change
    // made by another writer in between is not lost.
    auto keys = ParseRegistry(content);
    changed = change(keys);
    if (!changed) return std::nullopt;
    return FormatRegistry(keys);
  });
  // Needs both: a change that was declined reports false, and so does a rewrite that failed.
  return written && changed;
}

}  // namespace

std::filesystem::path RegistryFile() { return windows_directory() / "REGISTRY.DAT"; }

std::vector<RegKey> ParseRegistry(std::string_view content) {
  std::vector<RegKey> keys;
  RegKey* current = nullptr;
  bool first = true;
  while (!content.empty()) {
    const auto end = content.find('\n');
    const auto line = content.substr(0, end);
    // A last line without a newline takes the rest; npos + 1 would wrap to 0 and the loop would
    // never end.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (first) {
      first = false;
      if (line != kHeader) return {};
      continue;
    }
    const auto parts = fields(line);
    if (parts.size() == 2 && parts[0] == "K") {
      const auto bytes = unhex(parts[1]);
      const auto path = bytes ? utf16_text(*bytes) : std::nullopt;
      // Cleared before the path is checked, so the values after an undecodable key path are
      // skipped instead of landing in the previous key.
      current = nullptr;
      if (!path) continue;
      current = find_key(keys, *path);
      // A repeated key line continues the key already read, so each path has one entry.
      if (current == nullptr) current = &keys.emplace_back(RegKey{*path, {}});
    } else if (!parts.empty() && parts[0] == "V" && current != nullptr) {
      // The result is ignored: a damaged line is left out of the tree, and therefore also out of
      // the next rewrite.
      parse_value(parts, *current);
    }
  }
  return keys;
}

// Keeps the order of keys and values. Number 1 named "b" becomes "V 4 6200 01000000".
std::string FormatRegistry(const std::vector<RegKey>& keys) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& key : keys) {
    out += "K " + hex(utf16_bytes(key.path)) + '\n';
    for (const auto& [name, value] : key.values) {
      out += "V " + std::to_string(static_cast<DWORD>(value.type)) + ' ' + hex(utf16_bytes(name)) + ' ' +
             hex(value.data) + '\n';
    }
  }
  return out;
}

// A key exists only through its own entry; storing "A\\B" does not make "A" exist.
bool RegKeyExists(std::u16string_view key) {
  auto keys = load();
  return find_key(keys, trim_slashes(key)) != nullptr;
}

std::vector<std::u16string> RegSubKeys(std::u16string_view key) {
  const auto path = trim_slashes(key);
  std::vector<std::u16string> names;
  for (const auto& k : load()) {
    // The size test skips the key itself and leaves at least one character after the separator.
    if (k.path.size() <= path.size() + 1 || !at_or_below(k.path, path)) continue;
    const auto rest = std::u16string_view(k.path).substr(path.size() + 1);
    // A further backslash means a deeper key; "A\\B\\C" is not listed under "A".
    if (rest.find(u'\\') != std::u16string_view::npos) continue;
    names.emplace_back(rest);
  }
  return names;
}

bool RegCreateKey(std::u16string_view key) {
  const auto path = trim_slashes(key);
  if (path.empty()) return false;
  edit([&](std::vector<RegKey>& keys) {
    if (find_key(keys, path) != nullptr) return false;
    keys.push_back(RegKey{std::u16string(path), {}});
    return true;
  });
  // edit also returns false when the key was there already, so the answer comes from reading the
  // file again.
  return RegKeyExists(path);
}

// True when at least one entry went, even if only keys below path had entries; with no match the
// file is not rewritten.
bool RegDeleteKey(std::u16string_view key) {
  const auto path = trim_slashes(key);
  return edit([&](std::vector<RegKey>& keys) {
    return std::erase_if(keys, [&](const RegKey& k) { return at_or_below(k.path, path); }) > 0;
  });
}

std::optional<RegValue> RegQueryValue(std::u16string_view key, std::u16string_view name) {
  auto keys = load();
  const RegKey* found = find_key(keys, trim_slashes(key));
  if (found == nullptr) return std::nullopt;
  for (const auto& [value_name, value] : found->values) {
    // Returned by copy, since the loaded tree ends with this call.
    if (same_name(value_name, name)) return value;
  }
  return std::nullopt;
}

bool RegSetValue(std::u16string_view key, std::u16string_view name, const RegValue& value, bool create_key) {
  const auto path = trim_slashes(key);
  if (path.empty()) return false;
  return edit([&](std::vector<RegKey>& keys) {
    RegKey* found = find_key(keys, path);
    if (found == nullptr && !create_key) return false;
    // The new key and its first value go out in the same rewrite, so no reader sees the key
    // without the value.
    if (found == nullptr) found = &keys.emplace_back(RegKey{std::u16string(path), {}});
    for (auto& [value_name, old] : found->values) {
      if (same_name(value_name, name)) {
        // Only the data and type change; the value keeps its position and the spelling of its
        // first name. An equal value still causes a rewrite.
        old = value;
        return true;
      }
    }
    found->values.emplace_back(std::u16string(name), value);
    return true;
  });
}

// The key stays, even after its last value is removed.
bool RegDeleteValue(std::u16string_view key, std::u16string_view name) {
  const auto path = trim_slashes(key);
  return edit([&](std::vector<RegKey>& keys) {
    RegKey* found = find_key(keys, path);
    if (found == nullptr) return false;
    return std::erase_if(found->values, [&](const auto& entry) { return same_name(entry.first, name); }) > 0;
  });
}

RegValue StringValue(std::u16string_view text) {
  auto bytes = utf16_bytes(text);
  bytes.push_back(0);
  bytes.push_back(0);
  return {RegType::kString, std::move(bytes)};
}

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
RegValue DwordValue(DWORD number) {
  return {RegType::kDword,
          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
           static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

std::optional<std::u16string> AsString(const RegValue& value) {
  if (value.type != RegType::kString) return std::nullopt;
  // Clearing the lowest bit of the size drops an odd last byte (5 becomes 4), so utf16_text cannot
  // fail and text can be dereferenced unchecked.
  auto text = utf16_text(std::span(value.data).first(value.data.size() & ~std::size_t{1}));
  const auto nul = text->find(u'\0');
  if (nul != std::u16string::npos) text->resize(nul);
  return text;
}

std::optional<DWORD> AsDword(const RegValue& value) {
  // The size is checked again because a caller can build a RegValue with any number of bytes.
  if (value.type != RegType::kDword || value.data.size() != 4) return std::nullopt;
  // The top byte is made unsigned before its shift, so a value from 0x80 up does not run into the
  // sign bit of int.
  return static_cast<DWORD>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                            static_cast<DWORD>(value.data[3]) << 24);
}

// A missing key, a missing value and a value of another type all give nullopt.
std::optional<std::u16string> RegQueryString(std::u16string_view key, std::u16string_view name) {
  const auto value = RegQueryValue(key, name);
  return value ? AsString(*value) : std::nullopt;
}

std::optional<DWORD> RegQueryDword(std::u16string_view key, std::u16string_view name) {
  const auto value = RegQueryValue(key, name);
  return value ? AsDword(*value) : std::nullopt;
}

std::u16string Widen(std::string_view text) { return {text.begin(), text.end()}; }

// Writes one '?' per UTF-16 unit outside ASCII, so a surrogate pair gives two.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace platform::ce
