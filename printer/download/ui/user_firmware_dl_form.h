#pragma once
// TUserFirmwareDLForm: the firmware-release edition's wizard. Four steps: open a distribution file,
// read the chosen release's notes, choose the download type, download. The download runs on the
// serial port that "Setup Ports!" opened; its sub-state shows in label 4.
#include <QString>
#include <array>
#include <filesystem>
#include <memory>

#include "printer/core/port_layer.h"
#include "printer/core/ui/ui_context.h"
#include "printer/download/user_firmware_header.h"
#include "printer/download/user_firmware_transfer.h"
#include "validator/common/ui/window_caller.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QWidget;

namespace zav::printer::download {

inline constexpr char kWizardCaption[] = "Harkon Instruments - User Firmware Download";
inline constexpr char kProcessHelp[] = "Process Help";
inline constexpr char kDistribFileCaption[] = "File Information";

class UserFirmwareDLForm final : public ModuleWindow, private TransferView {
  Q_OBJECT

 public:
  UserFirmwareDLForm(UiContext& context, PortLayer& ports);
  ~UserFirmwareDLForm() override;

  // Routines that other windows and tests reach.
  void OpenAppDistribDat();
  void UpdateUserStatusBar();
  void SetupOneVersionUserToolBar();
  void SetupMultiVersionUserToolBar();
  void StartUserFWDownload();
  void InitDownLoadProcess() { transfer_.InitDownLoadProcess(); }

  const StepFlags& Steps() const { return steps_; }
  int SelectedRelease() const { return selected_; }
  const AppDistribHeader& Header() const { return header_; }
  UserFirmwareTransfer& Transfer() { return transfer_; }

 signals:
  // Label 4 took this text (the download's sub-state).
  void StatusShown(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MakeControls();
  void Activate();
  bool DownloadIdle();
  void OpenUpgradeFile();
  void ReadMeFile();
  void SelectFirmware();
  void ChooseDownloadType(bool linkara);
  void DownloadFirmware();
  void ChooseVersion(int release);
  void DisplayRelease(int release);
  void AddReadMeToMemo(int release);  // AddReadMeToMemo1-3: AddReadMe under its guard
  void AddReadMe(int release);
  void PaintReleaseLabels();
  void SetStep(WizardStep step);
  void ShowStatus(int sub_state);
  void LineUp(std::initializer_list<QWidget*> widgets);
  bool AskOkCancel(const char* text, const char* caption);
  void Tell(const char* text, const char* caption);
  void SubStateChanged(int sub_state) override;

  PortLayer& ports_;
  UserFirmwareTransfer transfer_{*this};
  std::unique_ptr<TransferThread> thread_;
  std::unique_ptr<ui::WindowCaller> caller_;
  AppDistribHeader header_;
  std::filesystem::path path_;  // the file the user chose; the only one read
  StepFlags steps_{};
  int selected_ = 0;

  QWidget* tool_bar_ = nullptr;
  std::array<QToolButton*, 8> buttons_{};  // SpeedButton1 to SpeedButton7 by number
  QGroupBox* version_group_ = nullptr;
  int right_end_ = 590;  // where "Setup Ports!" and exit stand in the tool bar
  std::array<QRadioButton*, 3> version_buttons_{};
  QGroupBox* type_group_ = nullptr;
  QRadioButton* linkara_ = nullptr;
  QRadioButton* normal_ = nullptr;
  std::array<QLabel*, 3> release_labels_{};
  std::array<QPlainTextEdit*, 3> memos_{};
  QWidget* status_bar_ = nullptr;
  QLabel* one_ = nullptr;
  QLabel* two_ = nullptr;
  QLabel* three_ = nullptr;
  QLabel* four_ = nullptr;
  QLabel* six_ = nullptr;
  QLabel* lock_ = nullptr;
  QLabel* unlock_ = nullptr;
  QLabel* label4_ = nullptr;
  QString dialog_folder_;
};

}  // namespace zav::printer::download
