#pragma once
// The user's configuration folder, under which the suite keeps its Windows directory and device
// folder.
// Threads: any thread, as long as nothing changes the environment meanwhile (setenv is not
// thread-safe).
#include <filesystem>

namespace platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the password database when
// HOME is unset).
std::filesystem::path config_home();

}  // namespace platform
