#pragma once
// The printer utility's port layer: the serial and parallel port records, the two send buffers,
// their writers and checks, the direct-to-port rings and their print manager lists.
//
// The window thread runs the writers and the list and flush operations; the comm thread shares the
// serial port and the rings. The serial port is held shared: a close (disconnect, failed check, the
// monitor taking the port) clears the handle and every port flag in one routine, wakes blocked
// calls, and the port object lives on until the last call in flight has left it, so no descriptor
// is reused under another thread. Flags that workers read are atomic.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"
#include "printer/core/clock_record.h"
#include "printer/core/event_log.h"
#include "printer/core/packet_rings.h"
#include "printer/core/shell_notices.h"

namespace zav::printer {

inline constexpr std::size_t kSendBufferSize = 3000;  // a text holds 2999 characters and its NUL
inline constexpr std::size_t kMaxSendText = kSendBufferSize - 1;

// Status codes of the port checks.
enum PortStatus : int {
  kPortOk = 0,
  kPrinterTimeOut = 1,
  kPrinterIoError = 2,
  kDeviceNotSelected = 3,
  kOutOfPaper = 4,
  kBusyCall = 5,
  kPortAlreadyOpen = 6,
  kPortCannotOpen = 7,
  kSerialNotOpen = 8,
};
// The first error bit found, in the order time-out, I/O error, not selected, out of paper.
int StatusFromCommErrors(std::uint32_t errors);
// The text of a status code (both display operations share the parallel texts).
std::string PortErrorText(int code);
inline constexpr char kPortInfoCaption[] = "Printer Port Information!";
inline constexpr char kWindowsPrinterCaption[] = "Windows Printer Information";

// Reads the bytes that wait on `port` when the call starts, at most `chunk` at a time, and hands each
// piece to `take`; never waits for a byte that has not arrived. Returns the bytes read.
std::size_t ReadWaiting(platform::SerialChannel& port, std::size_t chunk,
                        const std::function<void(std::span<const std::uint8_t>)>& take);

// The backslash rule of the port windows' text fields: backslash-r is CR, backslash-n is LF, any
// other backslash is dropped. Whole texts up to 2999 characters are rewritten.
std::string FixControlCharacters(std::string_view text);
// The same for a window's routine: a failure is logged ("%s - FixControlCharacters") and leaves the
// text empty.
std::string FixControlCharacters(std::string_view text, ExceptionLog& log);

// What the port layer asks of the windows. Called from any thread; a call from a worker must not
// wait for the user (the window posts it to its own thread).
class PortView {
 public:
  virtual ~PortView() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Print manager rows: a row's texts changed, a row went, a row was added to the input list, and
  // both lists must be built again from the rings.
  virtual void OutputRowChanged(const ListRow& row) = 0;
  virtual void OutputRowRemoved(unsigned slot) = 0;
  virtual void InputRowAdded(const ListRow& row) = 0;
  virtual void ListsChanged() = 0;
  virtual void SetPrinterStatusHint(const std::string& hint) = 0;
};

// The road of the parallel text when it does not go to LPT1 (pass-through or the Windows printer).
class WindowsPrinterRoad {
 public:
  virtual ~WindowsPrinterRoad() = default;
  virtual bool PassThroughOn() const = 0;
  virtual bool SendToPassThrough(const std::string& text) = 0;
  virtual void PrintText(const std::string& text) = 0;  // MessageToWindowsPrinter
};

enum class DataFormat : std::uint8_t { kAscii = 1, kHex = 2 };

struct SerialPortSettings {
  std::atomic<std::uint8_t> port_number{0};
  platform::LineSettings line;
  platform::CommTimeouts timeouts;
  std::atomic<int> input_size{30};
  std::atomic<int> output_size{16};
  std::atomic<bool> serial_selected{false};
  std::atomic<bool> port_open{false};
  std::atomic<bool> receive_enabled{false};
  std::atomic<bool> direct_to_port{false};
  std::atomic<DataFormat> data_format{DataFormat::kAscii};
  std::atomic<bool> port_test_selected{false};
  std::atomic<bool> port_test_running{false};
  std::atomic<bool> abort_request{false};
  std::atomic<bool> setup_in_progress{false};
  std::atomic<std::uint8_t> print_manager_log{3};  // 3 output, 4 input
  std::atomic<unsigned> packet_delay{1};
  std::atomic<std::uint8_t> transmit_state{1};  // 1 idle, 2 packets pending
  std::vector<std::uint8_t> power_up_text{0x11, 0x11};
  std::atomic<bool> port_ready{false};
  // The no-answer watch.
  std::atomic<bool> watch_enabled{false};
  std::atomic<bool> watch_waiting{false};
  std::atomic<int> watch_counter{0};
  std::atomic<unsigned> watch_mark{kNoSlot};
};

struct ParallelPortSettings {
  std::atomic<bool> parallel_selected{false};
  std::atomic<bool> direct_to_port{false};
  std::atomic<bool> document_open{false};
  std::atomic<std::uint8_t> data_select{1};
};

struct PortSendBuffer {
  std::string parallel_text;         // at most 2999 characters
  std::vector<std::uint8_t> serial;  // the serial bytes (NUL bytes are data in hex format)
  int serial_length = 0;             // in hex format one more than the bytes (see the RS-232 window)
};

inline constexpr char kPrinterMemoryCaption[] = "Printer Memory Error!";
inline constexpr char kSerialErrorCaption[] = "Serial Port Error!";
inline constexpr char kPowerUpText[] = "Printer Powered UP!";
inline constexpr int kPowerUpLength = 30;
inline constexpr char kStatusHint[] = "Click To View Printer Status";

class PortLayer {
 public:
  // `time`: the waits of the writers (the pause after a text to LPT1).
  PortLayer(const SharedClockRecord& clock, ExceptionLog& exceptions, PortView& view,
            platform::PortOpener lpt_opener, const platform::Clock& time = platform::SystemClock::instance());

  SerialPortSettings serial;
  ParallelPortSettings parallel;
  PortSendBuffer send;  // window thread only
  TransmitRing transmit;
  ReceiveRing receive;
  std::atomic<bool> print_manager_shown{false};

  // The serial port: the set-up hands it over; everyone else takes a shared hold.
  void AttachSerialPort(std::shared_ptr<platform::SerialChannel> port);
  std::shared_ptr<platform::SerialChannel> SerialPort() const;
  // The one close: purges when asked, closes (waking blocked calls), clears the handle and the
  // port-open and port-ready flags.
  void CloseSerialPort(bool purge = false);
  // Applies `timeouts` as the shared record and to the port.
  std::error_code ApplySerialTimeouts(const platform::CommTimeouts& timeouts);
  // Writes under the port's write lock (the window's sends and the comm thread's never interleave).
  platform::IoResult WriteSerial(platform::SerialChannel& port, std::span<const std::uint8_t> bytes);

  // Operations that the windows name.
  void MessageToLPT1();
  int CheckParallelPortStatus();
  int CheckParallelPort();  // leaves LPT1 open for its caller; CloseParallelPort() closes it
  void CloseParallelPort();
  // Opens LPT1 for the program (read and write, not shared) unless it is open; false, without a
  // message, when it cannot be opened.
  bool OpenParallelPort();
  // "Init. Parallel": LPT1 has no line settings or driver queues to set here, so the port is opened
  // (unless it is open) and closed again.
  void InitParallel();
  void DisplayParallelPortError(int code);
  void StringMessageToSerialPort();
  int CheckSerialPortStatus();
  void DisplaySerialPortError(int code);
  void StringDirectToSerialPort();
  void SetWindowsPrinterRoad(WindowsPrinterRoad* road) { road_ = road; }
  // While `held` answers true the comm thread sends no queued packet (the automatic download has
  // the ports); each text queued then is told to the user through `tell`.
  void SetSendsHeld(std::function<bool()> held, std::function<void(const std::string&)> tell) {
    sends_held_ = std::move(held);
    tell_held_ = std::move(tell);
  }

  // Rings and print manager.
  bool NewPacketToSCIPrintMgr(std::span<const std::uint8_t> input, int length);
  void FlushThisSCOBuffer(unsigned slot);
  void FlushThisSCIBuffer(unsigned slot);
  void FlushAppOutputBuffers();
  void FlushAppInputBuffers();
  void UpdatePacketSCOPrintMgr(unsigned slot);
  void DeletePacketSCOPrintMgr(unsigned slot);
  void DeleteItemSCOPrintMgr(std::string_view caption);
  // The capacity "Apply" buttons: refused (false) unless the transmit state is idle.
  bool SetCapacities(std::optional<unsigned> receive_capacity, std::optional<unsigned> transmit_capacity);
  void StopNoAnswerWatch();

  // A message from a worker thread: shown once until the user has answered it.
  void WorkerMessage(const std::string& text, const std::string& caption);
  void WorkerMessageAnswered(const std::string& text);

  PacketStamp Stamp() const;
  ExceptionLog& Exceptions() { return exceptions_; }
  PortView& View() { return view_; }

 private:
  // OpenParallelPort, with "(1)Cannot Open LPT1!" when it cannot be opened.
  bool OpenParallelPortOrTell();

  const SharedClockRecord& clock_;
  const platform::Clock& time_;
  ExceptionLog& exceptions_;
  PortView& view_;
  platform::PortOpener lpt_opener_;
  WindowsPrinterRoad* road_ = nullptr;
  std::function<bool()> sends_held_;
  std::function<void(const std::string&)> tell_held_;

  mutable std::mutex port_mutex_;
  std::shared_ptr<platform::SerialChannel> port_;
  std::mutex write_mutex_;
  std::unique_ptr<platform::ByteChannel> lpt_;

  BoxLatch standing_;
};

inline constexpr char kHeldText[] =
    "Auto Download is Enabled: Direct To Port Output is Held, Not Sent!";
inline constexpr char kLptDevice[] = "LPT1";
// After a text went to LPT1 and the port was closed: the printer takes it in before the next one.
inline constexpr std::chrono::milliseconds kLptPause{50};
inline constexpr char kLptCaption[] = "Message To LPT1 Information";
inline constexpr char kSerialMessageCaption[] = "Message To Serial Port, Information";
inline constexpr char kWrapText[] =
    "Buffer Wrap Error! Reset Comm To Flush Buffers, Decrease Packet Delay or Increase Application Tx "
    "Buffers!";

}  // namespace zav::printer
