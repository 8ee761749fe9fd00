#pragma once
// Loads a driver named by a registry "Dll" value: "zavdownload.dll" means libzavdownload.so in the
// driver folder. Only the base name counts, so a value can never point outside that folder.
// Libraries stay loaded for the life of the process.
// Threads: any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::ce {

// The folder drivers are loaded from: the executable's folder unless set.
void SetDriverFolder(const std::filesystem::path& folder);
std::filesystem::path DriverFolder();

// The library file for a "Dll" value; empty for a name that has no usable base name.
std::filesystem::path DriverLibraryPath(std::u16string_view dll_name);

// The symbol from the driver, or nullptr when the library or the symbol cannot be had.
void* DriverSymbol(std::u16string_view dll_name, const std::string& symbol);

}  // namespace platform::ce
