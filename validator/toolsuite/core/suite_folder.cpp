/*
 * Locates the running program's folder through its /proc link, so current directory and argv[0]
 * play no part.
 */
#include "validator/toolsuite/core/suite_folder.h"

namespace zav::suite {

std::filesystem::path InstallFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return program.parent_path();
}

}  // namespace zav::suite
