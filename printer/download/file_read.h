#pragma once
// Reading the download's input files without a throw: only regular files, at most a given count of
// bytes. Anything else (a folder, a device, a file gone or unreadable) is no file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zav::printer::download {

// The first `limit` bytes of the regular file at `path` (fewer when it is shorter); nullopt when
// there is no such file or it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileHead(const std::filesystem::path& path, std::size_t limit);

}  // namespace zav::printer::download
