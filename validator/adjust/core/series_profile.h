#pragma once
// Everything in which the two builds of the adjustment tool differ. Each program's main picks one;
// the core asks the profile and never tests the build itself.
#include <cstddef>
#include <filesystem>
#include <string>

namespace zav::adjust {

struct SeriesProfile {
  std::string program_name;  // the program file
  std::string window_caption;
  bool x4 = false;
  // Text of the "RS232C PORT" box when the port cannot be opened; the error code follows.
  std::string port_failure_text;
  std::filesystem::path ini_path;  // relative to the working directory
  bool ini_has_model = false;      // "MODEL=" is read
  std::filesystem::path log_path;
  std::filesystem::path counter_path;
  std::size_t image_length = 254;    // the image read asks for this many bytes
  std::size_t alt_image_length = 0;  // a second accepted length (0: none)
  std::string checker_model_id;      // identity model id in the board-checker modes
  std::string family40_model_id;     // for ModelFamily 40 (empty: never used)
  std::string default_model_id;
  std::string writer_suffix;    // after the writer letter: "E400", "C305"...
  bool has_down_bar = false;    // down-bar steps and columns; 9-step flow for family 40
  bool decides_family = false;  // step 7 decides ModelFamily

  // " Step n of 9" only for family 40 in the x4 build.
  int StepCount(int model_family) const { return has_down_bar && model_family == 40 ? 9 : 7; }
  std::string EndWindowText(int model_family) const;

  static const SeriesProfile& X4();
  static const SeriesProfile& Zav3x();
};

}  // namespace zav::adjust
