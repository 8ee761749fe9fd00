#pragma once
// A stand-in validator on a pseudo-terminal. It opens the master side, links the slave into the
// device folder under a COM name, and answers the download protocol, the connection check and the
// framed protocol (sync 0xFC) from a configurable model, with fault switches. Time goes through the
// given clock, so tests run its busy and reboot times scaled. The requests it understands and its
// answers are listed in devices/validator/validator_engine.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/validator/info_dialect.h"
#include "devices/validator/statistics_dialect.h"
#include "devices/validator/adjust_dialect.h"
#include "platform/clock.h"

namespace standin {

// Replaces the reply to one request code: the first `skip` requests with that code are answered
// normally, the next `times` (-1: all) get `reply` instead; an empty reply means silence. Only the
// bytes sent change: the request still acts (D1 clears the image, D2 stores its block, 40 resets).
struct ReplyOverride {
  std::uint8_t request_code = 0;
  std::vector<std::uint8_t> reply;
  int skip = 0;
  int times = -1;
};

// The framed protocol: answer frames for request frames.
enum class FramedFault : std::uint8_t {
  kNone,
  kSilent,          // no answer
  kSwapCrc,         // CRC bytes swapped
  kCutAfterLength,  // sync and LNG only, then nothing
  kNoiseBeforeSync, // a few non-0xFC bytes before the answer
  kChatter,         // endless bytes without 0xFC until the next request
};

struct ValidatorModel {
  std::string version_text = "ZAV-SIM V1.00";
  unsigned busy_polls_after_block = 0;            // status requests answered busy after each block
  std::chrono::milliseconds reboot_time{2000};     // gone this long after a reset
  bool returns_after_reset = true;
  // Bytes per second it takes in (0 counts as 1); nothing = no limit. A writer then blocks on the
  // full pseudo-terminal buffer.
  std::optional<std::size_t> byte_rate;
  std::vector<ReplyOverride> overrides;
  bool silent = false;                             // answers nothing at all (requests still act)
  // Hangs up once this many bytes have arrived on one line (one pseudo-terminal; SetModel counts
  // afresh). Requests completed by those bytes act but get no answer; the link is removed as by
  // Unplug() and Plug() brings the device back.
  std::optional<std::size_t> disconnect_after_bytes;
  // Framed protocol: the data of the answer frame for a request's data (default: the request's
  // data echoed back); the stand-in adds sync, LNG and CRC. It runs on the stand-in's thread with
  // the stand-in locked, so it must not call the stand-in.
  std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> framed_answer;
  FramedFault framed_fault = FramedFault::kNone;
  // A request left incomplete this long (no further byte) is dropped, so a cut request never
  // swallows the next one. Generous, so that a writer paused between a block header and its block
  // (a loaded test machine) is not mistaken for a cut request.
  std::chrono::milliseconds request_gap{3000};
  std::chrono::milliseconds chatter_interval{20};  // kChatter sends two bytes this often
  InfoModel info;  // the information dialect (devices/validator/info_dialect.h)
  // Statistics service mode: the statistics dialect answers in place of the download protocol.
  std::optional<StatisticsModel> statistics;
  // Service mode 2 or 6: the adjustment dialect with this model answers every request instead.
  std::optional<AdjustModel> adjust;
  // With the information dialect: a switch to service mode 2 or 6 hands every later request to
  // that mode's adjustment dialect, as the tool the launcher starts then finds it.
  bool adjust_after_switch = false;
};

struct Observations {
  std::vector<std::uint8_t> image;    // the data blocks received since the last DownloadStart
  std::uint16_t image_crc = 0;        // Crc16Kermit of image (what D3 reports)
  std::vector<std::vector<std::uint8_t>> block_headers;  // D2 hi lo of each block
  std::vector<std::uint8_t> request_codes;               // every request code in order
  std::vector<std::vector<std::uint8_t>> framed_requests; // whole request frames received
  std::vector<std::vector<std::uint8_t>> info_requests;   // whole AA requests received
  unsigned resets = 0;
  std::vector<std::vector<std::uint8_t>> statistics_requests;  // whole statistics request frames
  bool present = false;               // linked and answering (false while rebooting or unplugged)
};

class StandinValidator {
 public:
  StandinValidator(const platform::Clock& clock, ValidatorModel model);
  ~StandinValidator();  // stops and removes the link
  StandinValidator(const StandinValidator&) = delete;
  StandinValidator& operator=(const StandinValidator&) = delete;

  // Opens a pseudo-terminal and links device_folder / link_name to its slave (creating the folder;
  // an existing link is replaced atomically); serves on a thread. The link is in place when Start
  // returns. An empty link_name links nothing (use SlavePath()). Throws std::invalid_argument for
  // a link name that is not a plain file name, std::runtime_error when something other than a
  // symbolic link has the name, std::system_error when no pseudo-terminal can be had, and
  // std::logic_error when already started.
  void Start(const std::filesystem::path& device_folder, const std::string& link_name);
  // Ends the thread, hangs up and removes the link (only while it still points to this device).
  void Stop();
  std::string SlavePath() const;  // empty while no line is open

  // Both act on the serving thread and return once done; no effect before Start or after Stop.
  void Unplug();  // the link vanishes and the line hangs up; a pending reboot is cancelled
  void Plug();    // a fresh pseudo-terminal under the same link (nothing while present)

  void SetModel(ValidatorModel model);  // takes effect from the next request
  // Runs `visit` on the adjustment dialect, with the stand-in locked (nothing without one).
  void WithAdjustDialect(const std::function<void(AdjustDialect&)>& visit);
  Observations Observe() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
