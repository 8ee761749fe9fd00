#pragma once
// The user firmware download: the manual download state (1 idle, 2 running, 3 started) and its
// sub-state, run on the serial port that the port set-up left open. A started download flushes the
// printer in the chosen form and waits for the boot loader's flushed answer (sub-states 1-3), sends
// the release's soft loader in 119-byte blocks (4-12), then its firmware image: the plain image of
// a valid container, else the file as it stands, 24 bytes first and then 120-byte blocks (13-21).
// One block leaves per comm tick. The window's "Stop" ends a download at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"

namespace zav::printer::download {

enum ManualState : std::uint8_t { kManualIdle = 1, kManualRunning = 2, kManualStarted = 3 };

// Sub-states (their texts: SubStateText).
enum TransferStep : int {
  kNotActive = 0,
  kSendingFlush = 1,
  kWaitFlushAnswer = 2,
  kFlushAnswered = 3,
  kSLoaderStarting = 4,
  kSLoaderReading = 5,
  kSLoaderBuilding = 6,
  kSLoaderWaitComm = 7,
  kSLoaderReadError = 8,
  kSLoaderComplete = 9,
  kSLoaderDraining = 10,
  kSLoaderAllRead = 11,
  kSLoaderDone = 12,
  kBexStarting = 13,
  kBexReading = 14,
  kBexBuilding = 15,
  kBexWaitComm = 16,
  kBexReadError = 17,
  kBexComplete = 18,
  kBexDraining = 19,
  kBexAllRead = 20,
  kBexDone = 21,
};

inline constexpr std::size_t kSoftLoaderBlock = 119;
inline constexpr std::size_t kFirstImageBlock = 24;
inline constexpr std::size_t kImageBlock = 120;
inline constexpr int kFlushPollTicks = 3;  // a status poll every third tick while waiting
inline constexpr std::chrono::milliseconds kFlushAnswerWait{7500};  // then the flush goes again
inline constexpr std::uintmax_t kMaxReleaseFileSize = 256u << 20;

enum class TransferForm { kLinkara, kNormal };

struct TransferRequest {
  TransferForm form = TransferForm::kNormal;
  std::filesystem::path soft_loader;  // the release's third file
  std::filesystem::path image;        // its second file
  std::uint32_t scramble_word = 0;
};

// Told of every sub-state the download enters, in order; called outside the download's lock, from
// the thread that runs the ticks.
class TransferView {
 public:
  virtual ~TransferView() = default;
  virtual void SubStateChanged(int sub_state) = 0;
};

class UserFirmwareTransfer {
 public:
  explicit UserFirmwareTransfer(TransferView& view);

  // InitDownLoadProcess: idle, sub-state 0. A download under way ends at once: what it queued on the
  // line is discarded and the port gets back its settings.
  void InitDownLoadProcess();
  // State 3 on this port, sub-state 0 until the first tick; false (nothing changes) without a port.
  bool Start(std::shared_ptr<platform::SerialChannel> port, TransferRequest request);
  // One comm tick.
  void Tick();

  std::uint8_t State() const;
  int SubState() const;
  // The comm tick for the port's rate while a download runs (20 ms otherwise).
  std::chrono::milliseconds TickLength() const;
  // Waits until a download is started or running, or stop is requested.
  void WaitForWork(std::stop_token stop);

 private:
  void Enter(int sub_state);
  void Finish(int sub_state);
  void Release();
  bool OutputDrained();
  bool ReadyForBlock(int building, int waiting);
  void SendFlush();
  void SendPoll();
  bool FlushAnswerSeen();
  bool ReadSoftLoader();
  bool ReadImage();
  bool SendBlock(std::size_t block);

  TransferView& view_;
  mutable std::mutex mutex_;
  std::condition_variable_any work_;
  std::uint8_t state_ = kManualIdle;
  int sub_state_ = kNotActive;
  std::vector<int> entered_;  // sub-states entered during this call, told after the lock
  std::shared_ptr<platform::SerialChannel> port_;
  platform::LineSettings saved_line_;
  platform::CommTimeouts saved_timeouts_;
  TransferRequest request_;
  std::chrono::milliseconds tick_{20};
  int wait_ticks_ = 0;
  std::vector<std::uint8_t> answer_;
  std::vector<std::uint8_t> data_;
  std::size_t sent_ = 0;
  std::size_t block_ = 0;
};

// Runs the ticks of a download on its own thread, on the given clock; idle while no download runs.
class TransferThread {
 public:
  TransferThread(UserFirmwareTransfer& transfer, const platform::Clock& clock);
  ~TransferThread();

 private:
  std::jthread thread_;
};

}  // namespace zav::printer::download
