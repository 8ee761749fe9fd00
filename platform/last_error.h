#pragma once
// The error of the last failed system call, as an error code.
#include <cerrno>
#include <system_error>

namespace platform {

inline std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace platform
