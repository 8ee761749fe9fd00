#pragma once
// The validator's USB vendor id and the driver's registration with it. The vendor id is the
// setting "VendorId" (a number) under the key "Tamrel" of the handheld's registry (REGISTRY.DAT in
// the Windows directory), 0xF055 when it is not set. The driver registers with the USB host for
// that vendor; a validator is taken when it is plugged in while the registration names its vendor.
// Threads: any thread, one call at a time.
#include <optional>
#include <string_view>

#include "platform/ce/ce_types.h"

namespace zav::handheld {

platform::ce::WORD ConfiguredVendorId();
// A vendor id as a technician types it: hexadecimal, with or without "0x", 0001 to FFFF.
std::optional<platform::ce::WORD> ParseVendorId(std::string_view text);
// Registers the driver unless it is registered for the configured vendor id already (the first
// start, or a vendor id changed since). False when the driver cannot be loaded or registered.
bool EnsureDriverInstalled();
// Keeps the vendor id and registers the driver with it: every validator of that vendor plugged in
// from now on is taken (one of another vendor no longer is).
bool SetVendorId(platform::ce::WORD vendor);

}  // namespace zav::handheld
