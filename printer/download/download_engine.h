#pragma once
// The automatic download engine: one record per port slot, moved on by two passes. The service
// pass (every tenth 150 ms wait) sets each port's phase and step; the comm pass (every comm tick)
// reads the printers' answers, polls them and sends the blocks. One mutex guards the engine: both
// passes and the window's commands take it; the window reads snapshots. Window refreshes, boxes
// and event lines leave through the view.
#include <array>
#include <span>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_channel.h"
#include "printer/download/adl_records.h"
#include "printer/download/auto_dl_pref_file.h"
#include "printer/download/completion_text.h"
#include "printer/download/download_log.h"
#include "printer/download/linkara_frame.h"
#include "printer/download/poll_hunt.h"
#include "printer/download/raw_status_record.h"
#include "printer/download/slf_templates.h"
#include "printer/download/vfx_container.h"

namespace zav::printer::download {

inline constexpr int kListedPorts = 9;
inline constexpr std::size_t kReadLimit = 4999;
inline constexpr std::size_t kTicketPayload = kMaxLinkaraPayload;
inline constexpr int kParallelDownload = 3;  // DownloadType of the LPT1 download

// The choices the engine runs with (the in-memory preferences record and the shell's switches).
struct DownloadSettings {
  bool auto_dl_enabled = true;
  int download_type = 2;   // 1 Linkara (networked), 2 RS232, 3 parallel
  int load_selection = 1;  // 1 firmware only, 2 SLF only, 3 firmware and SLF
  bool reload_same_version = false;
  std::array<int, kListedPorts> port_list{};  // ADLPortList: port numbers 1-9, 0 empty
  std::array<std::int32_t, 11> baud_rates{38400, 38400, 38400, 38400, 38400,
                                          38400, 38400, 38400, 38400, 38400, kDefaultLinkaraBaud};
  std::string linkara_firmware_version;
  std::string rs232_firmware_version;
  std::filesystem::path linkara_firmware_path;
  std::filesystem::path rs232_firmware_path;
  std::string linkara_soft_loader_path;  // named when the recovery cannot read the package
  bool slf_chosen = false;
  bool rs232_only = false;  // configuration flag 13
  bool ignore_flush = false;
  bool debug = false;
  bool qjx2_only = false;
  std::optional<std::int32_t> forced_baud;
};

// The window's text of a port at step 46 (complete): "Download Complete! Waiting for Next
// Printer!!!", or, for an answering printer, the wrong version or the unconfirmed SLF.
std::string CompletionText(const ADLPortState& state, const DownloadSettings& settings);
Completion JudgeCompletion(const ADLPortState& state, const DownloadSettings& settings);

class DownloadView {
 public:
  virtual ~DownloadView() = default;
  virtual void Log(const LogLine& line) = 0;
  // A box that is always shown ("Download Aborted, check Event Viewer!").
  virtual void Box(const std::string& text, const std::string& title) = 0;
  virtual void ShowEventViewer() {}
  // UpdateAutoDownTab / ADLUpdateAllLabels / progress: the window redraws from a snapshot.
  virtual void Refresh() {}
  virtual void CommTickChanged(std::chrono::milliseconds) {}
  // Every packet and block written, and every answer read, for the serial monitor's recording.
  virtual void RecordRaw(int /*port*/, RawDirection, std::span<const std::uint8_t>) {}
  // A line for the exception log: what a routine caught, "<what> - <routine>".
  virtual void Exception(const std::string& /*text*/) {}
};

// Where a networked frame's sending stopped: the mark parity before the address byte, the address
// byte (STX), the space parity after it, or the rest of the frame.
enum class FrameFault { kNone, kMarkState, kFirstByte, kSpaceState, kRest };

class DownloadEngine {
 public:
  DownloadEngine(DownloadSettings settings, std::filesystem::path start_directory, std::uint32_t scramble_word,
                 DownloadView& view);

  std::mutex& mutex() { return mutex_; }

  // The container and its template lists, as read when preferences were applied.
  void SetContainer(const ContainerInfo& info, const SLFTemplateTable& templates,
                    const std::array<std::string, kMaxSLFFiles>& version_lines = {});

  // Window commands (under the lock).
  std::error_code OpenPort(int port, const platform::SerialOpener& opener);
  void ClosePort(int port);
  void StartPort(int port);  // ADLCommand 3 (54 for SLF only), RunRequest 1
  void StopPort(int port);   // RunRequest 4
  void AbortPort(int port);  // RunRequest 5
  void AbortAutoDL();        // every listed port

  // One service pass (the shell's service thread runs it on every tenth 150 ms wait).
  void ServicePass();
  // CkAutoDownLoad.
  void CommPass();

  // The manual recovery's steps on a port (window commands, under the lock). A refusal that the
  // operator is to see comes with its box.
  struct RecoveryOpen {
    bool opened = false;
    std::optional<PrefBox> box;
  };
  bool RecoverySetLinkaraComm(int port);
  bool RecoverySetRS232Comm(int port);
  RecoveryOpen OpenRecoverySLD(int port);  // the port's soft-loader package
  RecoveryOpen OpenRecoveryVEX(int port);  // the chosen container's image

  // A copy of one port's state taken under the lock, for the window.
  ADLPortState Snapshot(int port);

  // Direct access for the passes' own thread and for tests that hold the lock or run no thread.
  const ADLPort& Port(int port) const { return ports_[static_cast<std::size_t>(port - 1)]; }
  ADLPort& Port(int port) { return ports_[static_cast<std::size_t>(port - 1)]; }
  const DownloadSettings& settings() const { return settings_; }
  DownloadSettings& settings() { return settings_; }
  // The port's SLF-only flag: set when the engine starts an SLF alone, cleared by a new start.
  bool& SLFOnly(int port) { return slf_only_[static_cast<std::size_t>(port - 1)]; }

 private:
  void AbortListedPorts();

  // Service pass.
  void ServicePort(int slot);
  void CompletionCheck(int slot);
  void StartRules(int slot);
  void CkADLToStart(int slot);
  void CkFlushPrinterFirmware(int slot);
  void DownLoadSLoader(int slot);
  void DownLoadBinaryExe(int slot);
  void CkDownLoadSLF(int slot);
  void SLFHandOver(int slot, const std::string& line);
  void SLFStart(int slot);
  void SLFWaitStep(int slot);
  void PrinterWaitStep(int slot);
  void TicketSteps(int slot);
  void StopDownLoadProcess(int slot);
  void AbortDownLoadProcess(int slot);
  bool DoesVersionStringMatch(int slot);
  void BuildTestTicketText(int slot);
  bool CkADLVersion(int slot);

  // Comm pass.
  bool GetADLCommPortStatus(int slot);
  void CkForPrinterStatusAtPort(int slot);
  void ReadAnswer(int slot, std::span<const std::uint8_t> answer);
  void MarkGone(int slot);
  void MarkAnswered(int slot);
  void NoteFlow(int slot, std::span<const std::uint8_t> bytes);
  bool XoffSinceTheStatus(int slot);
  void PollPort(int slot, bool read_this_pass);
  void Hunt(int slot);
  bool SetLinkaraComm(int slot);
  bool SetRS232Comm(int slot);
  // SetLinkaraComm or SetRS232Comm: the port's checks, then its line in that form.
  bool SetForm(int slot, bool networked);
  // The checks both set-ups make before they touch the line; false refuses.
  bool LineReadyForSetup(int slot, const char* error_flag, const char* in_queue, const char* out_queue,
                         const char* comm_errors);
  // The port's line in its networked or plain form (XON/XOFF output off).
  std::error_code ApplyForm(int slot, bool networked);
  FrameFault WriteNetworked(int slot, std::span<const std::uint8_t> frame);
  // Sends the rest of the frames the comm pass began.
  void FinishFrames();
  bool WritePlain(int slot, std::span<const std::uint8_t> bytes);
  void CkADLCommPortsStatus();
  // Steps that write every comm pass (blocks, the recovery's sends) and so need the line's status.
  static bool WritesEveryPass(const ADLPortState& s);
  void CkPrinterPoll();
  void PollOneLynkaPort(int slot);
  void PollOneRS232Port(int slot);
  // True when the flush went out.
  bool SendFlush(int slot, bool networked);
  bool SendLinkaraFlush(int slot);
  bool SendRS232Flush(int slot);
  void SendZVCommands(int slot);
  void CkRS232PrinterLibInv(int slot);
  void CkLinkaraPrinterLibInv(int slot);
  // Whether the inventory text lists the current SLF's templates, from where `list_start` finds them.
  void TestInventory(int slot, std::optional<std::size_t> (*list_start)(std::string_view));
  // Step 8 of the reading: true when the answer was the library inventory asked for.
  bool InventoryRead(int slot, std::span<const std::uint8_t> answer);
  void ADLDLoadFile(int slot, int kind);
  void SLFLoadFile(int slot);
  // One SLF block, framed (networked) or plain; false when it did not go out.
  bool SendSLFFrame(int slot, std::span<const std::uint8_t> block);
  bool SendSLFBlock(int slot, std::span<const std::uint8_t> block);
  void ADLSendTestTicket(int slot);
  // The send buffer of the port: its package file, or the chosen container's image. Each says why it
  // failed with the texts of its step.
  enum class FileLoad { kLoaded, kCannotOpen, kReadError };
  FileLoad LoadPackage(int slot);
  // The answer the printer's generation is read from: its boot loader's answer to the last flush,
  // or, before one came, the last read.
  std::span<const std::uint8_t> GenerationAnswer(int slot) const;
  FileLoad LoadImage(int slot);
  const std::filesystem::path& FirmwarePath() const;
  // The manual recovery in the comm pass: true when PollSetting asked for one of its steps.
  bool RecoveryPoll(int slot);
  // At the end of a file that the recovery sent.
  void RecoveryFileSent(int slot);

  void Log(std::string text, int level = kNormal, LineColour colour = kDefaultColour);
  // A line of the port's own: "Com %c" texts take the port's digit, "Comm %d" texts its number.
  void PortLog(const char* format, int slot, int level = kError);
  // Boxes and lines that only the debug switch shows.
  void DebugBox(const char* text, const char* title);
  void DebugLog(const char* format, int slot);
  // Runs one routine; what it throws goes to the exception log under the routine's text
  // ("%s - Name") and the caller goes on (with the next port). True when it ran through.
  template <typename Body>
  bool Guarded(const char* text, Body&& body);
  // The port's traffic to the serial monitor's recording.
  void RecordRawStatus(int slot, RawDirection direction, std::span<const std::uint8_t> bytes);
  // A failed write stops polling until the service pass has counted PollDelay up again.
  void StopPolling(int slot);
  std::string FirmwareVersion() const;
  std::filesystem::path SLFPath(std::size_t index) const;
  bool OutputBusy(const ADLPortBlock& block) const;
  template <typename Body>
  void ForEachListedOpen(Body body);

  std::mutex mutex_;
  DownloadSettings settings_;
  std::filesystem::path start_directory_;
  std::uint32_t scramble_word_;
  DownloadView& view_;
  std::array<ADLPort, kPortSlots> ports_;
  // Per port: the file being sent, the SLF path and the ticket (the old program shared one buffer).
  std::array<std::vector<std::uint8_t>, kPortSlots> file_data_;
  std::array<std::filesystem::path, kPortSlots> slf_path_;
  std::array<std::vector<std::uint8_t>, kPortSlots> ticket_;
  std::array<bool, kPortSlots> slf_only_{};
  ContainerInfo container_;
  SLFTemplateTable templates_;
  std::array<std::string, kMaxSLFFiles> version_lines_;
  bool retransmission_ = false;
  // What the window shows of a port, as last asked to be drawn: a comm pass that changes it asks
  // for a refresh (a hunting port's tries change nothing shown).
  struct Shown {
    std::array<std::uint8_t, 8> steps{};  // command, state, run request, failed command, SLF index, modes
    std::array<bool, 10> flags{};
    std::array<std::int32_t, 3> counts{};
    StatusBytes status{};
    std::size_t version = 0;  // hash of the printer's version text
    std::uint32_t bytes_sent = 0, file_size = 0;
    bool operator==(const Shown&) const = default;
  };
  static Shown ShownOf(const ADLPort& port);
  // After a comm pass: one refresh when any listed port shows something else now.
  void RefreshWhenShownChanged();
  std::array<Shown, kPortSlots> shown_{};
  bool in_comm_pass_ = false;  // networked frames begin now and end together with the pass
  std::array<bool, kPortSlots> read_this_pass_{};  // the ports whose line this comm pass read from
};

}  // namespace zav::printer::download
