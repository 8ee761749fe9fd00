#pragma once
// The suite's folder: where the launcher's program lies. The tools are found and run there,
// never in the current directory.
#include <filesystem>

namespace zav::suite {

// The folder of the running program (/proc/self/exe); empty when that cannot be read (no tool
// is started then).
std::filesystem::path InstallFolder();

}  // namespace zav::suite
