#pragma once
// What the launcher's core asks of its window. The core calls these from its worker thread; the Qt
// window posts each call to the window thread. ShowMessage blocks the caller until the box is closed.
#include <string>

#include "validator/toolsuite/core/service_modes.h"

namespace zav::suite {

// The device information fields, by their control ids.
enum class InfoField : int {
  kCommunicationStatus = 1000,
  kDeviceType = 1001,
  kBootRomVersion = 1002,
  kFlashStatus = 1003,
  kSerialNumber = 1004,
  kFlashVersion = 1005,
  kFlashCrc = 1006,
  kProtocolId = 1007,
};

class LauncherView {
 public:
  virtual ~LauncherView() = default;
  virtual void SetFieldText(InfoField field, const std::string& text) = 0;
  // "Connecting", the other fields emptied, the Service Mode combo emptied and disabled.
  virtual void ResetInfoFields() = 0;
  // Refills the combo with the entries and selects the list's entry (none: nothing selected).
  virtual void FillServiceModes(const ServiceModeList& list) = 0;
  virtual void EnableServiceModeCombo(bool enable) = 0;
  virtual void EnableOfflineBox(bool enable) = 0;
  // Modal message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

// Starts the suite's tools and waits for them. Start, Wait and Running come from the worker;
// Terminate from the window once the worker has ended.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Starts the program with no arguments in `working_directory`; false when it cannot be started.
  virtual bool Start(const std::filesystem::path& program,
                     const std::filesystem::path& working_directory) = 0;
  // Waits without time-out until the started tool ends (at once when none runs), or until stop
  // is requested; the tool then still runs.
  virtual void Wait(std::stop_token stop) = 0;
  virtual bool Running() const = 0;
  // Ends a running tool: asked first, forced after a grace time. False when that fails.
  virtual bool Terminate() = 0;
};

}  // namespace zav::suite
