#pragma once
// The command line of zav-standin-validator.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devices/validator/standin_validator.h"

namespace standin {

struct ProgramOptions {
  std::string link = "COM1";
  std::optional<std::filesystem::path> dosdevices;  // nothing: $DOSDEVICES or its default
  ValidatorModel model;
  bool help = false;
};

struct ParsedOptions {
  std::optional<ProgramOptions> options;  // nothing: `error` says why
  std::string error;
};

// args without the program name.
ParsedOptions ParseProgramOptions(std::span<const std::string_view> args);

std::string ProgramUsage();

}  // namespace standin
