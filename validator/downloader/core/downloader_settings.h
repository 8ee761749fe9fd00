#pragma once
// ZAVDownloader's settings: USBDOWNLOAD.INI in the Windows directory, read once at start and
// written once at close.
#include <cstddef>
#include <string>
#include <string_view>

namespace zav::downloader {

namespace settings {
inline constexpr char kFile[] = "USBDOWNLOAD.INI";
inline constexpr char kSection[] = "USBDOWNLOAD";
inline constexpr char kPathKey[] = "DOWN LOAD FILE";
inline constexpr std::size_t kPathBuffer = 260;
inline constexpr char kFilterKey[] = "FILE EXTENSION TYPE";
inline constexpr std::size_t kFilterBuffer = 2;
inline constexpr int kFilterCount = 3;  // "All (*.*)", "COM (*.com)", "BIN (*.bin)"
}  // namespace settings

struct DownloaderSettings {
  std::string firmware_path;  // the file field's text in the file system's encoding
  int filter_index = 1;       // the open dialog's filter, 1 to 3
};

// "1", "2" or "3" give that filter; anything else (missing, empty, other) the first.
int FilterIndexFromText(std::string_view text);
// "1", "2" or "3" for those indexes, empty for any other.
std::string FilterIndexText(int index);

// Whether a chosen file name fits the path field (259 bytes and its terminator). A longer name is
// refused at the choice, as the system's open dialog with its 260-byte name buffer refuses it.
bool FitsPathField(std::string_view native_path);

DownloaderSettings LoadSettings();
void SaveSettings(const DownloaderSettings& settings);

}  // namespace zav::downloader
