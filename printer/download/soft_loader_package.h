#pragma once
// The soft loader sent before the firmware image: a prebuilt file of the start folder copied to a
// package file per port, after the connected printer's generation was checked.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "printer/download/download_log.h"

namespace zav::printer::download {

inline constexpr char kSoftLoaderSource[] = "ST800A.SLD";
inline constexpr char kUniversalSoftLoaderSource[] = "P9NullHdr.pfi";

using BroadcastBytes = std::array<std::uint8_t, 2>;

// Per port: whether the package file is there and the broadcast bytes it was made for.
struct PackageState {
  bool valid = false;
  BroadcastBytes made_for{};
};

struct PackageRequest {
  int port = 1;  // 1-10
  std::filesystem::path start_directory;
  bool universal_firmware = false;
  bool qjx2_only = false;
  std::span<const std::uint8_t> last_answer;  // the port's last received answer
  BroadcastBytes broadcast{1, 1};
};

enum class PackageOutcome {
  kReused,
  kCopied,
  kCopyFailed,    // no message: the service thread tries again on its next pass
  kWrongPrinter,  // the download is to be aborted on every port
};

struct PackageResult {
  PackageOutcome outcome = PackageOutcome::kCopyFailed;
  LogLines lines;
};

// PackageSLD.
PackageResult PackageSLD(const PackageRequest& request, PackageState& state);

// A file of `folder` whose name equals `name` ignoring case (the exact name first); empty when none.
std::filesystem::path FindFileIgnoringCase(const std::filesystem::path& folder, std::string_view name);

}  // namespace zav::printer::download
