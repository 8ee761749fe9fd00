/*
 * Turns a driver name into a library path in one folder and looks symbols up in it, opening each
 * library at most once successfully. One mutex guards the folder setting and the table of open
 * handles.
 */
#include "platform/ce/driver_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/ce/registry.h"

namespace platform::ce {
namespace {

std::mutex mutex;
std::filesystem::path folder;
std::map<std::filesystem::path, void*> loaded;

std::filesystem::path executable_folder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

bool plain_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

void SetDriverFolder(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex);
  folder = path;
}

std::filesystem::path DriverFolder() {
  const std::lock_guard lock(mutex);
  return folder.empty() ? executable_folder() : folder;
}

// Drops the path, then cuts at the first dot: "\Windows\zavdownload.dll" becomes
// "libzavdownload.so".
std::filesystem::path DriverLibraryPath(std::u16string_view dll_name) {
  std::string name = Narrow(dll_name);
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) return {};
  for (const char c : name) {
    if (!plain_name_char(c)) return {};
  }
  return DriverFolder() / ("lib" + name + ".so");
}

void* DriverSymbol(std::u16string_view dll_name, const std::string& symbol) {
  // Must come before the lock: it reaches DriverFolder, which takes the same non-recursive mutex.
  const auto path = DriverLibraryPath(dll_name);
  if (path.empty()) return nullptr;
  const std::lock_guard lock(mutex);
  // A failed dlopen leaves a null entry, so the next call tries again.
  void*& handle = loaded[path];
  if (handle == nullptr) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle == nullptr ? nullptr : ::dlsym(handle, symbol.c_str());
}

}  // namespace platform::ce
