#pragma once
// The minimal set-up's way to the preferences record and the automatic download: the session's
// record and ports, the firmware choice of the preferences window, the record's save, and the
// download window through hooks.
#include <filesystem>
#include <functional>
#include <optional>

#include "printer/download/adl_preferences.h"
#include "printer/download/auto_dl_session.h"
#include "printer/download/min_dload_setup.h"

namespace zav::printer::download {

struct MinDLoadHostHooks {
  std::function<void(const LogLine&)> log;
  std::function<void(const PrefBox&)> show;
  // The open dialog of a selection case; nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>(const SelectionDialog&)> choose_file;
  // SetupAutoDLTabs and UpdateAutoDownTab on the download window.
  std::function<void()> refresh_download_window;
};

class SessionMinDLoadHost final : public MinDLoadHost {
 public:
  SessionMinDLoadHost(AutoDLSession& session, ContainerReader read, MinDLoadHostHooks hooks);

  void SetFoundPorts(const PortSearch& search) override;
  void PrepareFirmwareChoice() override;
  bool ChooseFirmware() override;
  int DownloadType() const override;
  int FirmwareChoice() const override;
  void ApplyPortList(const std::vector<int>& ports) override;
  int ReadAllSLFTemplates() override;
  bool PortReady(int port) const override;
  bool WritePreferences() override;
  void EnableDownload() override;
  void PostEvent(const std::string& text, int level) override;

 private:
  // ADLApplyPreferences: the download ports closed and those of ADLPortList opened again.
  void ApplyPreferences();
  void Tell(const PrefOutcome& outcome);
  void RefreshDownloadWindow();

  AutoDLSession& session_;
  ContainerReader read_;
  MinDLoadHostHooks hooks_;
  ContainerInfo chosen_;  // the container of the firmware choice, for its SLF names
};

}  // namespace zav::printer::download
