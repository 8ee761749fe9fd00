#pragma once
// ZAVDwnApp's handlers: the download of a firmware file and the reset request, through the stream
// device "ZAV1:" of the USB driver (platform/ce/device_manager.h). Each request is one write of two
// bytes and each reply one read of a fixed length. Progress and errors go to the message list of
// the view; boxes go through the view too.
//
// Every wait runs on the clock and ends early when stop is requested (the window was closed): the
// run then ends at that wait, closes the device and shows no result box.
// Threads: one handler at a time, on any thread but the window's.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/ce/ce_types.h"
#include "platform/clock.h"
#include "validator/handheld/core/handheld_view.h"

namespace zav::handheld {

inline constexpr char kDefaultFileName[] = "r58316_003.usa";
inline constexpr char kDeviceName[] = "ZAV1:";
inline constexpr std::size_t kBlockLength = 30720;

// The two texts of a firmware file's version record, as CheckFileVersion reports them: the lines it
// adds to the list, in order.
std::vector<std::string> FileVersionLines(std::span<const std::uint8_t> file);

// Text of the OEM code page (437) as UTF-8.
std::string OemToUtf8(std::string_view text);

class HandheldCore {
 public:
  HandheldCore(HandheldView& view, const platform::Clock& clock) : view_(view), clock_(clock) {}

  void OnDownload(const std::filesystem::path& path, std::stop_token stop = {});
  void OnResetDevice(std::stop_token stop = {});

 private:
  enum class Status { kBusy = 0, kReady = 1, kFailed = 2 };

  bool Write(std::initializer_list<std::uint8_t> bytes);
  bool WriteBytes(std::span<const std::uint8_t> bytes);
  bool Read(std::span<std::uint8_t> buffer, platform::ce::DWORD& got);
  bool Sleep(std::chrono::milliseconds duration);
  bool OpenDevice();
  void CloseDevice();

  Status QueryDeviceStatus();
  bool StartDownload();
  bool SendDataBlocks(std::span<const std::uint8_t> data);
  bool ConfirmDownloadCrc(std::uint16_t crc);
  bool RequestVersion();
  bool SendReset();
  // The download from the status request on; true when every step succeeded.
  bool RunDownload(std::span<const std::uint8_t> image, std::uint16_t crc);

  void Lines(std::initializer_list<const char*> lines);
  void WriteErrorGroup();
  void ReadErrorGroupA();
  void ReadErrorGroupB();
  void NoPortGroup();

  HandheldView& view_;
  const platform::Clock& clock_;
  platform::ce::HANDLE device_ = nullptr;
  std::stop_token stop_;
};

}  // namespace zav::handheld
