/*
 * Puts together what a wizard test needs, without real dialogs or port set-up. The parts refer to
 * one another, so their order of declaration is the order they must be built in, with the form
 * last.
 */
#pragma once
// For the wizard's tests: the wizard with the shell, a scripted prompt, recorded navigation and the
// port layer it downloads through.
#include <filesystem>

#include "platform/clock.h"
#include "printer/core/printer_ports.h"
#include "printer/core/testing/recording_port_view.h"
#include "printer/core/ui/testing/recording_navigator.h"
#include "printer/download/ui/user_firmware_dl_form.h"
#include "validator/common/ui/prompt.h"

namespace zav::printer::download::testing {

// Stands in for the monitor view PrinterPorts asks for and drops the lines it gets.
class NoMonitor final : public MonitorView {
 public:
  void MonitorLines(int, bool, std::vector<std::string>, int) override {}
};

struct WizardRig {
  WizardRig(const platform::Clock& clock, const std::filesystem::path& folder)
      : calendar(clock, CivilTime{2008, 12, 4, 9, 30, 0, 0}),
        shell(ShellSetup{clock, calendar, folder, {}}) {}
  // Runs before the members are destroyed, so the port is closed while the form and the shell
  // still exist.
  ~WizardRig() { ports.layer.CloseSerialPort(); }

  ClockCalendar calendar;
  PrinterShell shell;
  ui::ScriptedPrompt prompt;
  printer::testing::ModalRecorder nav;
  UiContext context{shell, prompt, nav};
  printer::testing::RecordingPortView port_view;
  NoMonitor monitor;
  PrinterPorts ports{
      shell, port_view, monitor, {}, [](std::string_view) { return platform::OpenedByteChannel{}; }};
  UserFirmwareDLForm form{context, ports.layer};
};

}  // namespace zav::printer::download::testing
