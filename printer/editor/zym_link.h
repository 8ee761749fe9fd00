#pragma once
// The editor's own printer link: the port it opens, the one-slot request, the polling tick that
// first reads what the printer sent and then sends exactly one block, and the status decoding into
// the printer status window. Everything runs on the window thread; tests call tick() directly.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "platform/serial_write_queue.h"
#include "printer/core/event_log.h"
#include "printer/editor/workspace.h"

namespace zav::printer::editor {

// The printer status window, as the link fills it.
class StatusWindowView {
 public:
  virtual ~StatusWindowView() = default;
  virtual void SetMessage(const std::string& text) = 0;
  virtual void SetSecondText(const std::string& text) = 0;
  virtual void SetUartErrors(const std::string& text) = 0;
  virtual void SetGroupCaption(const std::string& text) = 0;
  // byte 0-4, row as in StatusBitTexts.
  virtual void SetBitText(int byte_index, int row, const std::string& text) = 0;
  virtual void SetJobText(const std::string& text) = 0;
  virtual void SetMemo(const std::string& text) = 0;
  virtual void ClearStatusInformation() = 0;
};

// The print job window's log.
class PrintLogView {
 public:
  virtual ~PrintLogView() = default;
  virtual void SetLogCaption(const std::string& text) = 0;
  virtual void AppendLog(const std::string& line) = 0;
};

using EventSink = std::function<void(std::string_view text, int level)>;

enum class RequestKind : std::uint8_t {
  kStatus = 1,
  kInventory = 2,
  kReset = 4,
  kCommand = 5,
  kJobLine = 6,
  kWholeJob = 7
};

struct LinkRequest {
  bool pending = false;
  RequestKind kind = RequestKind::kStatus;
};

// 2001 bytes: a command of at most 2000 and its end.
struct CommandLineBuffer {
  static constexpr std::size_t kSize = 2001;
  std::array<std::uint8_t, kSize> bytes{};
  std::size_t length = 0;
  // Clears the buffer and copies the command; false (buffer cleared) when it does not fit.
  bool Set(std::string_view command);
  std::span<const std::uint8_t> command() const { return {bytes.data(), length}; }
};

struct PrintJobCursor {
  std::size_t position = 0;
  std::size_t count = 0;
};

struct ReceiveCounters {
  std::uint8_t brk = 0, frame = 0, rx_overrun = 0, tx_full = 0, overrun = 0, rx_parity = 0;
};

struct StatusAnswer {
  std::vector<std::uint8_t> text;
  std::array<std::uint8_t, 5> bytes{};
  std::array<std::uint8_t, 5> previous{};
};

struct ZYMLinkState {
  std::string port_name = "COM1";
  std::unique_ptr<platform::SerialChannel> port;
  // The port's writes, started and not waited for; lives inside the port's lifetime.
  std::unique_ptr<platform::SerialWriteQueue> writer;
  std::uint32_t baud = 38400;
  bool ready = false;
  bool polling = false;
  int interval_ms = 1000;
  std::vector<std::uint8_t> status_request{'^', 'S', 'e', '|', '^'};
  RequestKind last_kind = RequestKind::kStatus;
  std::size_t expected_length = 29;
  bool answering = false;
  bool status_valid = false;
  bool flushed = false;
  bool inventory_shown = false;
  bool inventory_displayed = false;
  bool system_error = false;
  ReceiveCounters counters;
  std::size_t bytes_read = 0;
  std::array<std::uint8_t, 2> flushed_bytes{};
  std::string inventory_text;
};

inline constexpr std::size_t kMaxRead = 4999;
inline constexpr std::size_t kInventoryTextLimit = 499;
inline constexpr std::size_t kMaxPortsListed = 10;
inline constexpr char kEnqRow[] = "ENQ";
inline constexpr std::array<const char*, 3> kRequestRows = {"^Se|^", "^S|^", "ENQ"};

// ZYMCkString4Flush: 02 x y 'S' C0 80 80 "0000" at an index below length - 12, in 24 bytes or more.
bool CkString4Flush(std::span<const std::uint8_t> data, std::array<std::uint8_t, 2>* answer_bytes = nullptr);

// FindZYMAvailCommPorts: "COM1" to "COM255" that open as serial ports, at most 10. A failure ends
// the search with the ports found so far and is logged.
std::vector<std::string> FindZymAvailCommPorts(const platform::SerialOpener& opener,
                                               ExceptionLog* exceptions = nullptr);

class ZymLink {
 public:
  ZymLink(const platform::Clock& clock, platform::SerialOpener opener, EventSink events, Workspace& workspace,
          EditorState& editor);
  ~ZymLink() { Close(); }
  ZymLink(const ZymLink&) = delete;
  ZymLink& operator=(const ZymLink&) = delete;

  const platform::SerialOpener& opener() const { return opener_; }
  ZYMLinkState& state() { return state_; }
  const ZYMLinkState& state() const { return state_; }
  LinkRequest& request() { return request_; }
  CommandLineBuffer& buffer() { return buffer_; }
  PrintJobCursor& cursor() { return cursor_; }
  const StatusAnswer& answer() const { return answer_; }

  void SetStatusView(StatusWindowView* view) { status_view_ = view; }
  // Where the link's routines log what they throw; they then stop at the failing step.
  void SetExceptionLog(ExceptionLog* exceptions) { exceptions_ = exceptions; }
  ExceptionLog* exceptions() const { return exceptions_; }
  void SetPrintLog(PrintLogView* view) { print_log_ = view; }
  // Message boxes of the job ("ZYM Editor Help", OK only).
  void SetMessageSink(std::function<void(const std::string&)> sink) { message_ = std::move(sink); }
  // Every block sent (outgoing) and read (incoming), for the line monitor.
  void SetRecorder(std::function<void(bool outgoing, std::span<const std::uint8_t>)> recorder) {
    recorder_ = std::move(recorder);
  }

  // The request list's row: its text, or the byte 05 for "ENQ"; then the expected answer length.
  void ChooseStatusRequest(std::string_view row);
  // InitZYMCommPort: a failure on the way closes the port.
  bool Init();
  // The back button: the port closed and its name cleared; the ready flag cleared as well.
  void CloseFromBack();
  void Close();
  // Waits, at most `limit` of real time, until every block sent so far has left the port.
  bool WaitWritten(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The polling timer: nothing while polling is off or a whole job is going out.
  void tick();
  void RecvData();
  void Polling();
  // The whole-job burst (kind 7) sends its lines 20 ms apart on the clock, one line a call when it
  // is due: the window's timer calls this until it returns false.
  bool ServeBurst();
  bool BurstRunning() const { return burst_running_; }
  platform::Clock::TimePoint NextBurstLine() const { return burst_due_; }

  void UpdatePrinterStatus();
  // " Polling COM3: " etc. for the lamp window.
  std::string LampHint() const;
  std::string PollingText() const;
  std::string AnswerText() const;

  // ClearStatusInformation on the status window.
  void ClearStatus() {
    if (status_view_) status_view_->ClearStatusInformation();
  }

  // Queues a request in the one slot. A one-shot request queued over a running delayed job goes
  // first; the job then goes on at the next tick.
  void Queue(RequestKind kind);
  // Withdraws a pending job (kind 6 or 7).
  void CancelJob();

 private:
  bool InitPort();
  void ReceiveAnswer();
  void DecodeStatus();
  void ServeBurstLines();
  void SendRequest();
  void Send(std::span<const std::uint8_t> block);
  void SendJobLine(std::size_t index, std::size_t shown_position);
  std::string JobCaption(std::size_t position) const;
  void PostRepeatedEvent(const std::string& text);

  const platform::Clock& clock_;
  platform::SerialOpener opener_;
  EventSink events_;
  Workspace& workspace_;
  EditorState& editor_;
  ZYMLinkState state_;
  LinkRequest request_;
  CommandLineBuffer buffer_;
  PrintJobCursor cursor_;
  StatusAnswer answer_;
  std::vector<std::uint8_t> input_;
  StatusWindowView* status_view_ = nullptr;
  ExceptionLog* exceptions_ = nullptr;
  PrintLogView* print_log_ = nullptr;
  std::function<void(bool, std::span<const std::uint8_t>)> recorder_;
  std::function<void(const std::string&)> message_;
  bool tx_full_ = false;  // a block was refused by the full write queue
  bool job_resumes_ = false;
  bool burst_running_ = false;
  std::size_t burst_next_ = 0;
  platform::Clock::TimePoint burst_due_{};
};

// The four status lamps of the editor window.
struct StatusLamps {
  std::array<bool, 4> shown{true, false, false, true};
  bool transparent = true;  // the first two lamps
  std::string hint;
};
// The lamp timer's tick: blinking on a system error, the polling and answer lamps, and the hint.
void LampTick(const ZymLink& link, bool editor_active, StatusLamps& lamps);

// "Apply" of the preferences box: the new preferences; a changed inventory choice drops the held
// inventory and asks for a new one.
void ApplyPreferences(EditorState& editor, ZymLink& link, const EditorPreferences& preferences,
                      bool inventory_choice_changed);

// " Current Output To Printer %d of %d "
std::string OutputCaption(std::size_t position, std::size_t count);

}  // namespace zav::printer::editor
