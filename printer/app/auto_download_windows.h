#pragma once
// The automatic download in the program: the engine on the shell's comm and service threads, the
// session between it and the windows, and the four windows (download, preferences, view
// selections, manual recovery) with their ways to the program's other windows.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/byte_channel.h"
#include "printer/core/printer_ports.h"
#include "printer/core/ui/ui_context.h"
#include "printer/download/auto_dl_session.h"
#include "printer/download/download_shell.h"
#include "printer/download/raw_status_record.h"
#include "printer/download/min_dload_host.h"

namespace zav::printer {

namespace download {
class AutoPrinterDLForm;
class AutoDLPrefForm;
class ADLPrinterRecoveryForm;
}  // namespace download

class AutoDownloadWindows {
 public:
  AutoDownloadWindows(UiContext& context, PrinterPorts& ports, ShellHooks& hooks, platform::SerialOpener opener);
  ~AutoDownloadWindows();

  static bool Owns(const std::string& name);
  // The window of that name, made in the program's window order.
  std::unique_ptr<QWidget> Make(const std::string& name);

  download::AutoDLSession& Session() { return *session_; }
  download::DownloadEngine& Engine() { return *engine_; }
  // The alarm picture of the download window, as the main window's blink timer has it.
  void ShowAlarm(bool visible);
  // The minimal set-up's way to the preferences and the download window.
  download::MinDLoadHost& MinHost() { return *min_dload_host_; }

 private:
  download::SessionSwitches SwitchesFromConfig() const;
  // The engine's port traffic into the serial monitor, for the ports and directions its window chose.
  void RecordIntoMonitor();
  download::MinDLoadHostHooks MinDLoadHooks();
  // ShowADLPrinterStatus: the status window for the port a page shows, refreshed while it stands.
  void ShowPrinterStatus(int page);
  // The serial monitor in display-only mode, its exit button swapped for its record button.
  void OpenMonitor();
  // The file contents viewer; its listing emptied unless it holds a loaded file.
  void OpenFileContents();
  // Activation step 1: the distribution notice stands, or has just closed.
  bool NoticeHoldsActivation();

  UiContext& context_;
  PrinterPorts& ports_;
  download::RawRecordSelection record_selection_;
  std::atomic<std::uint64_t> refreshes_{0};  // the engine's refresh requests so far
  std::unique_ptr<download::ShellDownloadView> view_;
  std::unique_ptr<download::DownloadEngine> engine_;
  std::unique_ptr<download::AutoDLSession> session_;
  std::unique_ptr<download::SessionMinDLoadHost> min_dload_host_;
  download::AutoPrinterDLForm* download_form_ = nullptr;
  download::AutoDLPrefForm* pref_form_ = nullptr;
  download::ADLPrinterRecoveryForm* recovery_form_ = nullptr;
};

}  // namespace zav::printer
