/*
 * Builds the two fixed series profiles and picks the closing text by model family. Each profile is
 * a function-local static, built on the first call and handed out by const reference, so callers
 * share one object that lives until the program ends.
 */
#include "validator/adjust/core/series_profile.h"

namespace zav::adjust {

// The family matters only when x4 is set: 40 and 30 have their own text and other values fall
// through to "ZAV-xx". Otherwise the argument is ignored.
std::string SeriesProfile::EndWindowText(int model_family) const {
  if (!x4) return "ZAV Adjustment finished successfully!!";
  if (model_family == 40) return "ZAV-4x Adjustment finished successfully!!";
  if (model_family == 30) return "ZAV-3x Adjustment finished successfully!!";
  return "ZAV-xx Adjustment finished successfully!!";
}

// The initializers must keep the order in which the struct declares its fields. The 265 equals
// kReplyBufferSize, so a longer image would not fit the link's reply buffer.
const SeriesProfile& SeriesProfile::X4() {
  static const SeriesProfile profile{
      .program_name = "TRIMKIT_ZAVSuiteEdition_x4",
      .window_caption = "ZAV-x4 Software Adjustment Tool Ver2.10.05KVE (Internal Use ONLY!!)",
      .x4 = true,
      // The full-width exclamation mark of the original Shift-JIS text (0x81 0x49), in UTF-8.
      .port_failure_text = "CAN NOT COM PORT\xEF\xBC\x81\n\r Error Code:",
      .ini_path = "SensorAdjX4/adj_x4.ini",
      .ini_has_model = true,
      .log_path = "SensorAdj/ZAV30.DAT",
      .counter_path = "ZAVNO.DAT",
      .image_length = 254,
      .alt_image_length = 265,
      .checker_model_id = "---400",
      .family40_model_id = "ZAV400",
      .default_model_id = "ZAV301",
      .writer_suffix = "400",
      .has_down_bar = true,
      .decides_family = true,
  };
  return profile;
}

// With has_down_bar false, StepCount gives 7 even for family 40.
const SeriesProfile& SeriesProfile::Zav3x() {
  static const SeriesProfile profile{
      .program_name = "TRIMKIT_ZAVSuiteEdition",
      .window_caption = "ZAV-3x Software Adjustment Tool Ver2.10.05KVE (Internal Use ONLY!!)",
      .x4 = false,
      .port_failure_text = "Failed Opening COM Port!\n\r Error Code:",
      .ini_path = "SensorAdj/adj.ini",
      .ini_has_model = false,
      .log_path = "ZAV30.DAT",
      .counter_path = "ZAVNO.DAT",
      .image_length = 254,
      .alt_image_length = 0,
      .checker_model_id = "------",
      .family40_model_id = "",
      .default_model_id = "ZAV300",
      .writer_suffix = "305",
      .has_down_bar = false,
      .decides_family = false,
  };
  return profile;
}

}  // namespace zav::adjust
