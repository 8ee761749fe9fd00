/*
 * Writes and reads tables of registry values and manages the port values that announce active
 * devices. A table is walked in order up to its nameless end entry, and the first error stops the
 * walk, leaving the values already handled in place. RegisterPort and UnregisterPort form a pair
 * joined by the value name that the caller keeps between them.
 */
#include "validator/cedriver/registry_values.h"

#include <cstdio>

namespace zav::cedriver {

using namespace platform::ce;

RegistryEntry StringEntry(std::u16string_view name, std::u16string_view text) {
  RegValue value = StringValue(text);
  // The size counts the terminating zero: "ZAV" takes (3 + 1) * 2 = 8 bytes.
  return {std::u16string(name), RegType::kString, static_cast<DWORD>((text.size() + 1) * 2), std::move(value.data)};
}

namespace {

bool writable_type(RegType type) {
  return type == RegType::kString || type == RegType::kDword || type == RegType::kMultiString;
}

bool write_values(std::u16string_view key, const std::vector<RegistryEntry>& table) {
  for (const auto& entry : table) {
    if (entry.name.empty()) return true;
    // A size below the length of the data is allowed and writes just that many bytes; a larger one
    // would read past the end.
    if (!writable_type(entry.type) || entry.size > entry.data.size()) return false;
    const RegValue value{entry.type, {entry.data.begin(), entry.data.begin() + entry.size}};
    if (!RegSetValue(key, entry.name, value)) return false;
  }
  return true;
}

bool read_values(std::u16string_view key, std::vector<RegistryEntry>& table) {
  if (!RegKeyExists(key)) return false;
  for (auto& entry : table) {
    if (entry.name.empty()) return true;
    const auto value = RegQueryValue(key, entry.name);
    if (!value) return false;
    entry.type = value->type;
    entry.data = value->data;
    entry.size = static_cast<DWORD>(value->data.size());
  }
  return true;
}

}  // namespace

bool WriteRegistryValues(std::u16string_view key, std::vector<RegistryEntry>& table, bool set, bool create) {
  if (!set) return read_values(key, table);
  if (RegKeyExists(key) && !create) return true;
  if (!RegCreateKey(key)) return false;
  return write_values(key, table);
}

// Claims the first free value from Port1 to Port9. port_value_name is set only when a value is
// newly written; if the name is already listed, it stays as the caller passed it.
bool RegisterPort(std::u16string_view active_key, std::u16string& port_value_name) {
  auto name = RegQueryString(active_key, u"Name");
  if (!name) return false;
  // Both sides are cut to 16 characters, so a longer name still matches its stored form.
  if (name->size() > kDeviceNameLimit) name->resize(kDeviceNameLimit);
  if (!RegCreateKey(kPortsKey)) return false;
  for (int n = 1; n <= kPortValues; ++n) {
    char value_name[14];
    std::snprintf(value_name, sizeof value_name, "Port%d", n);
    const auto wide = Widen(value_name);
    const auto held = RegQueryValue(kPortsKey, wide);
    if (!held) {
      if (!RegSetValue(kPortsKey, wide, StringValue(*name))) return false;
      port_value_name = wide;
      return true;
    }
    // A value that does not read as a string counts as empty text, and its number stays taken.
    auto text = AsString(*held).value_or(u"");
    if (text.size() > kDeviceNameLimit) text.resize(kDeviceNameLimit);
    if (text == *name) return true;
  }
  return false;
}

bool UnregisterPort(std::u16string_view port_value_name) { return RegDeleteValue(kPortsKey, port_value_name); }

}  // namespace zav::cedriver
