/*
 * Sends a soft loader and then a firmware image to the printer over an open serial port, after a
 * flush command has been answered. Start takes the port and wakes the TransferThread, whose Tick
 * calls advance a sub-state machine until Finish gives the port back. One mutex guards the state,
 * port and buffers, because the thread and its callers share them. Sub-states are collected under
 * the lock and reported to the view after it is released.
 */
#include "printer/download/user_firmware_transfer.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "printer/core/comm_pass.h"
#include "printer/core/command_tables.h"
#include "printer/core/shell_threads.h"
#include "printer/download/linkara_frame.h"
#include "printer/download/printer_answer.h"
#include "printer/download/vfx_container.h"

namespace zav::printer::download {
namespace {

constexpr std::size_t kAnswerLimit = 4999;
constexpr std::uint32_t kWriteLimitMs = 2000;

// The size is checked before the buffer is allocated. The result is empty for a file that is not
// regular, is too large or cannot be read.
std::optional<std::vector<std::uint8_t>> ReadBounded(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxReleaseFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

}  // namespace

UserFirmwareTransfer::UserFirmwareTransfer(TransferView& view) : view_(view) {}

std::uint8_t UserFirmwareTransfer::State() const {
  std::scoped_lock lock(mutex_);
  return state_;
}

int UserFirmwareTransfer::SubState() const {
  std::scoped_lock lock(mutex_);
  return sub_state_;
}

std::chrono::milliseconds UserFirmwareTransfer::TickLength() const {
  std::scoped_lock lock(mutex_);
  return tick_;
}

void UserFirmwareTransfer::WaitForWork(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Returns on a stop request as well as on new work, so the caller must test the stop token
  // afterwards.
  work_.wait(lock, stop, [this] { return state_ != kManualIdle; });
}

void UserFirmwareTransfer::InitDownLoadProcess() {
  {
    std::scoped_lock lock(mutex_);
    Release();
    state_ = kManualIdle;
    sub_state_ = kNotActive;
  }
  // Called outside the lock, so the view can query the transfer from its handler.
  view_.SubStateChanged(kNotActive);
}

bool UserFirmwareTransfer::Start(std::shared_ptr<platform::SerialChannel> port, TransferRequest request) {
  if (!port || !port->is_open()) return false;
  {
    std::scoped_lock lock(mutex_);
    // Gives back a port still held from an earlier run before its saved settings are overwritten
    // below.
    Release();
    port_ = std::move(port);
    request_ = std::move(request);
    port_->get_line_settings(saved_line_);
    saved_timeouts_ = port_->timeouts();
    platform::CommTimeouts timeouts;
    timeouts.read_interval = platform::kMaxDword;  // a read takes what is there
    timeouts.write_constant = kWriteLimitMs;
    port_->set_timeouts(timeouts);
    tick_ = CommTickForBaud(saved_line_.baud).value_or(kDefaultCommTick);
    state_ = kManualStarted;
    sub_state_ = kNotActive;
  }
  work_.notify_all();
  return true;
}

// The port goes back as the set-up left it; output still queued is discarded.
void UserFirmwareTransfer::Release() {
  if (port_) {
    port_->purge(platform::kPurgeAll);
    port_->set_line_settings(saved_line_);
    port_->set_timeouts(saved_timeouts_);
  }
  port_.reset();
  data_.clear();
  answer_.clear();
}

// Queues the sub-state for the view, so steps passed within one tick are all reported, in order.
void UserFirmwareTransfer::Enter(int sub_state) {
  sub_state_ = sub_state;
  entered_.push_back(sub_state);
}

void UserFirmwareTransfer::Finish(int sub_state) {
  Enter(sub_state);
  Release();
  state_ = kManualIdle;
}

bool UserFirmwareTransfer::OutputDrained() {
  platform::CommStatus status;
  return !port_->clear_comm_error(&status) && status.out_queue == 0;
}

// A block goes only once the line has sent the one before; the sub-state says which it is.
bool UserFirmwareTransfer::ReadyForBlock(int building, int waiting) {
  const bool drained = OutputDrained();
  const int now = drained ? building : waiting;
  // Entering only on a change keeps a long wait from reporting the same sub-state on every tick.
  if (sub_state_ != now) Enter(now);
  return drained;
}

void UserFirmwareTransfer::SendFlush() {
  const FactoryCommands& commands = DefaultFactoryCommands();
  // Clears old input too, so that bytes from before this flush are not taken for its answer.
  port_->purge(platform::kPurgeAll);
  platform::LineSettings line = saved_line_;
  // Binary data can contain the XON and XOFF codes, so software flow control has to be off.
  line.xon_xoff = false;
  if (request_.form == TransferForm::kLinkara) {
    // The frame's STX goes out as an address character (mark parity), the rest with space parity.
    const std::span<const std::uint8_t> frame = commands.linkara_flush;
    line.parity = platform::Parity::mark;
    port_->set_line_settings(line);
    port_->write(frame.first(1));
    line.parity = platform::Parity::space;
    port_->set_line_settings(line);
    port_->write(frame.subspan(1));
  } else {
    port_->set_line_settings(line);
    port_->write(commands.rs232_flush);
  }
  // The boot loader talks plain bytes.
  line.parity = platform::Parity::none;
  port_->set_line_settings(line);
}

void UserFirmwareTransfer::SendPoll() { port_->write(DefaultFactoryCommands().rs232_status_request); }

bool UserFirmwareTransfer::FlushAnswerSeen() {
  std::vector<std::uint8_t> bytes(kAnswerLimit);
  const auto read = port_->read(bytes);
  bytes.resize(read.count);
  // Bytes add up over ticks, so an answer that arrives in pieces is still found. Only the newest
  // 4999 are kept.
  answer_.insert(answer_.end(), bytes.begin(), bytes.end());
  if (answer_.size() > kAnswerLimit) answer_.erase(answer_.begin(), answer_.end() - kAnswerLimit);
  if (!CkString4Flush(answer_)) return false;
  answer_.clear();
  return true;
}

bool UserFirmwareTransfer::ReadSoftLoader() {
  auto bytes = ReadBounded(request_.soft_loader);
  if (!bytes) return false;
  data_ = std::move(*bytes);
  sent_ = 0;
  block_ = kSoftLoaderBlock;
  return true;
}

bool UserFirmwareTransfer::ReadImage() {
  auto bytes = ReadBounded(request_.image);
  if (!bytes) return false;
  const ContainerRead container = ParseContainer(*bytes, request_.image.string());
  // A recognised container yields just its firmware part, unscrambled; any other file is sent
  // whole as it stands.
  if (container.loaded) {
    const auto first = bytes->begin() + container.info.firmware_offset;
    data_.assign(first, first + container.info.firmware_length);
    UnscrambleBlock(data_, request_.scramble_word);
  } else {
    data_ = std::move(*bytes);
  }
  sent_ = 0;
  block_ = kFirstImageBlock;
  return true;
}

bool UserFirmwareTransfer::SendBlock(std::size_t block) {
  const std::size_t count = std::min(block, data_.size() - sent_);
  const auto written = port_->write(std::span(data_).subspan(sent_, count));
  // On failure sent_ stays put, so the same bytes are tried again on a later tick.
  if (!written) return false;
  sent_ += count;  // what did not leave in time stays queued and follows
  return true;
}

void UserFirmwareTransfer::Tick() {
  std::vector<int> entered;
  {
    std::scoped_lock lock(mutex_);
    if (state_ == kManualStarted) {
      state_ = kManualRunning;
      Enter(kSendingFlush);
    }
    if (state_ != kManualRunning) return;
    switch (sub_state_) {
      case kSendingFlush:
        SendFlush();
        wait_ticks_ = 0;
        answer_.clear();
        Enter(kWaitFlushAnswer);
        break;
      case kWaitFlushAnswer:
        if (FlushAnswerSeen()) {
          // The count rises before the multiplication, so the first waiting tick counts as one.
          // After the time limit the flush is sent again on the next tick, with no limit on the
          // number of rounds.
          Enter(kFlushAnswered);
        } else if (++wait_ticks_ * tick_ >= kFlushAnswerWait) {
          Enter(kSendingFlush);
        } else if (wait_ticks_ % kFlushPollTicks == 1) {
          SendPoll();
        }
        break;
      case kFlushAnswered:
        Enter(kSLoaderStarting);
        Enter(kSLoaderReading);
        if (!ReadSoftLoader()) {
          Finish(kSLoaderReadError);
          break;
        }
        Enter(kSLoaderBuilding);
        // The first block can leave in the same tick that read the file.
        [[fallthrough]];
      case kSLoaderBuilding:
      case kSLoaderWaitComm:
        if (!ReadyForBlock(kSLoaderBuilding, kSLoaderWaitComm)) break;
        if (SendBlock(block_) && sent_ == data_.size()) {
          Enter(kSLoaderAllRead);
          Enter(kSLoaderDraining);
        }
        break;
      case kSLoaderDraining:
        // The image is not started until the loader's last bytes have left the output queue.
        if (!OutputDrained()) break;
        Enter(kSLoaderComplete);
        Enter(kSLoaderDone);
        Enter(kBexStarting);
        Enter(kBexReading);
        if (!ReadImage()) {
          Finish(kBexReadError);
          break;
        }
        Enter(kBexBuilding);
        [[fallthrough]];
      case kBexBuilding:
      case kBexWaitComm: {
        if (!ReadyForBlock(kBexBuilding, kBexWaitComm)) break;
        // The last block takes what is left when less than two blocks remain.
        const std::size_t left = data_.size() - sent_;
        // With a block size of 100 and 250 bytes left, 100 go first and then all 150, so no short
        // block trails behind.
        const std::size_t block = left < 2 * block_ ? left : block_;
        if (!SendBlock(block)) break;
        // Only the first image block has the size set by ReadImage.
        block_ = kImageBlock;
        if (sent_ == data_.size()) {
          Enter(kBexAllRead);
          Enter(kBexDraining);
        }
        break;
      }
      case kBexDraining:
        // Finish purges the port, which would discard image bytes still queued.
        if (!OutputDrained()) break;
        Enter(kBexComplete);
        Finish(kBexDone);
        break;
      default: break;
    }
    entered.swap(entered_);
  }
  for (const int sub_state : entered) view_.SubStateChanged(sub_state);
}

TransferThread::TransferThread(UserFirmwareTransfer& transfer, const platform::Clock& clock)
    : thread_([&transfer, &clock](std::stop_token stop) {
        // Ticks keep to a schedule, so that a late wake-up does not delay every later block.
        auto next = clock.now();
        while (!stop.stop_requested()) {
          if (transfer.State() == kManualIdle) {
            transfer.WaitForWork(stop);
            // Restarts the schedule after idling, so the idle time is not made up with a burst of
            // ticks.
            next = clock.now();
          }
          if (stop.stop_requested()) return;
          transfer.Tick();
          // With a 50 ms tick due at 100, the next is due at 150: at 130 the thread sleeps 20 ms,
          // while at 170 it goes on at once and counts from 170.
          next = std::max(next + transfer.TickLength(), clock.now());
          clock.sleep_for(next - clock.now(), stop);
        }
      }) {}

// Joining ends all use of the transfer and clock, which the thread holds by reference; both must
// outlive this object.
TransferThread::~TransferThread() {
  thread_.request_stop();
  thread_.join();
}

}  // namespace zav::printer::download
