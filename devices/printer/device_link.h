#pragma once
// A stand-in port's name in the device folder ($DOSDEVICES): a symbolic link to what serves it.
#include <filesystem>
#include <string>

#include "platform/device_names.h"

namespace zav::devices::printer {

// Links `name` ("COM3") in the device folder to `target`, replacing an older link; gives the link.
inline std::filesystem::path LinkInDeviceFolder(const std::string& name, const std::filesystem::path& target) {
  const auto folder = platform::device_folder();
  std::filesystem::create_directories(folder);
  const auto link = folder / name;
  std::error_code ignored;
  std::filesystem::remove(link, ignored);
  std::filesystem::create_symlink(target, link);
  return link;
}

}  // namespace zav::devices::printer
