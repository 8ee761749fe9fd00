#pragma once
// The user's configuration folder, under which the suite keeps its Windows directory and device
// folder.
#include <filesystem>

namespace platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the password database when
// HOME is unset).
std::filesystem::path config_home();

}  // namespace platform
