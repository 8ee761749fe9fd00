/*
 * Keeps the validator's vendor id in the registry and makes the driver's registration follow it.
 * SetVendorId stores the new value first and then calls EnsureDriverInstalled, which reads it back
 * through ConfiguredVendorId and compares it with the vendor of the current registration. Only a
 * missing or differing registration leads to the install function of the driver DLL.
 */
#include "validator/handheld/core/driver_setup.h"

#include <charconv>

#include "platform/ce/driver_library.h"
#include "platform/ce/registry.h"
#include "platform/ce/usb_functions.h"
#include "platform/ce/usb_host.h"
#include "validator/cedriver/zavdownload.h"

namespace zav::handheld {

using platform::ce::DWORD;
using platform::ce::WORD;

namespace {

constexpr char16_t kDriverDll[] = u"zavdownload.dll";
constexpr char16_t kVendorIdValue[] = u"VendorId";

bool InstallDriver() {
  auto* install = reinterpret_cast<platform::ce::UsbInstallDriverProc>(
      platform::ce::DriverSymbol(kDriverDll, "USBInstallDriver"));
  return install != nullptr && install(kDriverDll);
}

}  // namespace

WORD ConfiguredVendorId() {
  const DWORD value = platform::ce::RegQueryDword(cedriver::kSettingsKey, kVendorIdValue)
                          .value_or(cedriver::kDefaultVendorId);
  // A stored 0 or a number above 0xFFFF, such as 0x1F055, gives the default instead of being cut
  // down to 16 bits.
  return value >= 1 && value <= 0xFFFF ? static_cast<WORD>(value)
                                       : static_cast<WORD>(cedriver::kDefaultVendorId);
}

std::optional<WORD> ParseVendorId(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no hex digit, so the end test refuses "F05G";
  // "0x" alone leaves an empty text.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 ||
      value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<WORD>(value);
}

bool EnsureDriverInstalled() {
  const auto registered = platform::ce::RegisteredClientSettings(cedriver::kClientId);
  if (platform::ce::IsClientRegistered(cedriver::kClientId) && registered &&
      registered->dwVendorId == ConfiguredVendorId()) {
    return true;
  }
  return InstallDriver();
}

bool SetVendorId(WORD vendor) {
  if (!platform::ce::RegSetValue(cedriver::kSettingsKey, kVendorIdValue, platform::ce::DwordValue(vendor))) {
    return false;
  }
  return EnsureDriverInstalled();
}

}  // namespace zav::handheld
