/*
 * Keeps the firmware path and the dialog's filter choice between runs as two keys of one profile
 * section. The filter passes through a pair of text conversions, so an out-of-range index such as
 * 7 is saved as empty text and loads as filter 1.
 */
#include "validator/downloader/core/downloader_settings.h"

#include "platform/profile.h"

namespace zav::downloader {

// Compares the whole text instead of parsing a number, so "02" or "2 " gives 1 and malformed input
// cannot throw.
int FilterIndexFromText(std::string_view text) {
  if (text == "2") return 2;
  if (text == "3") return 3;
  return 1;
}

std::string FilterIndexText(int index) {
  if (index < 1 || index > settings::kFilterCount) return {};
  return std::to_string(index);
}

bool FitsPathField(std::string_view native_path) { return native_path.size() < settings::kPathBuffer; }

DownloaderSettings LoadSettings() {
  DownloaderSettings loaded;
  loaded.firmware_path = platform::get_private_profile_string(settings::kSection, settings::kPathKey, "",
                                                              settings::kPathBuffer, settings::kFile);
  loaded.filter_index = FilterIndexFromText(platform::get_private_profile_string(
      settings::kSection, settings::kFilterKey, "", settings::kFilterBuffer, settings::kFile));
  return loaded;
}

void SaveSettings(const DownloaderSettings& saved) {
  platform::write_private_profile_string(settings::kSection, settings::kPathKey, saved.firmware_path,
                                         settings::kFile);
  platform::write_private_profile_string(settings::kSection, settings::kFilterKey,
                                         FilterIndexText(saved.filter_index), settings::kFile);
}

}  // namespace zav::downloader
