#pragma once
// The program's 40 windows, made once in their fixed order and kept until the program ends. A
// carrier (a form that only holds code) has a name and no widget. Tests put doubles in the place of
// windows that later subsystems bring.
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zav::printer {

inline constexpr std::array<const char*, 40> kWindowOrder = {"AppSupportForm",
                                                             "EventViewerForm",
                                                             "DistAgreementForm",
                                                             "PortSettingsForm",
                                                             "AboutForm",
                                                             "AboutZYMEditorForm",
                                                             "Rs232Form",
                                                             "ErrorForm",
                                                             "MinDLoadForm",
                                                             "FileContentsForm",
                                                             "AddPrinterForm",
                                                             "PrinterDLoadForm",
                                                             "ConfigAppForm",
                                                             "UserFirmwareDLForm",
                                                             "PrintManagerForm",
                                                             "PrintFileForm",
                                                             "MakePrintFileForm",
                                                             "PrinterClassForm",
                                                             "SerialMonitorForm",
                                                             "AboutMonitorForm",
                                                             "PCLStringsForm",
                                                             "PrinterDLLForm",
                                                             "ZYMEdStringsForm",
                                                             "ZYMEditImageForm",
                                                             "AutoPrinterDLForm",
                                                             "AutoDLPrefForm",
                                                             "ViewSelectionsForm",
                                                             "ExceptionForm",
                                                             "AutoDLCommForm",
                                                             "PrinterStatusForm",
                                                             "ADLPrinterRecoveryForm",
                                                             "ZYMEditForm",
                                                             "PrnConfigMainForm",
                                                             "AppDebugForm",
                                                             "ReadMeForm",
                                                             "XKVUtilityForm",
                                                             "StartupForm",
                                                             "ZYMCommSetupForm",
                                                             "ZYMPrintForm",
                                                             "ZYMUtilityForm"};

class WindowRegistry {
 public:
  WindowRegistry() = default;
  ~WindowRegistry();
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Registers the next window (null for a carrier). Names must come in kWindowOrder.
  void Add(const std::string& name, std::unique_ptr<QWidget> window);
  // Puts `window` in the place of a registered one (the old one goes).
  void Replace(const std::string& name, std::unique_ptr<QWidget> window);
  QWidget* Get(const std::string& name) const;
  // The names in the order the windows were made.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::unique_ptr<QWidget>> windows_;
};

}  // namespace zav::printer
