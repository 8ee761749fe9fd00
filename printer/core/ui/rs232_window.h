#pragma once
// The RS-232 set-up window: port, line and buffer choices, the test text in ASCII or hexadecimal,
// the direct-to-port switch, the rings' sizes and the packet delay.
#include <QDialog>
#include <functional>
#include <optional>

#include "printer/core/printer_ports.h"
#include "printer/core/rs232_setup.h"
#include "printer/core/ui/ui_context.h"

class QBoxLayout;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zav::printer {

class Rs232Window final : public QDialog, public Rs232View {
 public:
  Rs232Window(UiContext& context, PrinterPorts& ports, QWidget* parent = nullptr);

  // Rs232View.
  void SetSetupHint(const std::string& hint) override;
  void UpdateUserStatusBar() override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  // SpeedButton5: how the command-string sender opens (the program wires it).
  void SetSenderOpener(std::function<void()> open) { open_sender_ = std::move(open); }
  // The printer-status picture's hint (a packet came in: "Click To View Printer Status").
  void SetPrinterStatusHint(const std::string& hint);
  // A string chosen in the sender goes into both send boxes.
  void FillSendBoxes(const std::string& text);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PortChoice Choice() const;
  void SendText();
  void ToggleFormat();
  void SetDirect(bool direct);
  void ShowFlags();
  void ShowPortPictures();
  ExceptionLog& Log();
  // ChangeRs232Memo3ToHEX and ChangeRs232Memo3ToASCII, a failure logged.
  std::string ToHex(const std::string& line);
  std::optional<std::string> ToAscii(const std::string& line);
  // The capacity Apply buttons: refused while packets wait.
  void ApplyCapacity(std::optional<unsigned> receive, std::optional<unsigned> transmit);

  UiContext& context_;
  PrinterPorts& ports_;
  QButtonGroup* baud_ = nullptr;
  QButtonGroup* parity_ = nullptr;
  QButtonGroup* bits_ = nullptr;
  QButtonGroup* port_ = nullptr;
  QButtonGroup* flow_ = nullptr;
  QButtonGroup* stop_ = nullptr;
  QButtonGroup* direct_ = nullptr;
  QButtonGroup* port_test_ = nullptr;
  QButtonGroup* control_test_ = nullptr;
  QWidget* direct_controls_ = nullptr;
  std::function<void()> open_sender_;
  QSpinBox* input_size_ = nullptr;
  QSpinBox* output_size_ = nullptr;
  QSpinBox* delay_ = nullptr;
  QSpinBox* receive_capacity_ = nullptr;
  QSpinBox* transmit_capacity_ = nullptr;
  QGroupBox* text_group_ = nullptr;
  QLineEdit* memo3_ = nullptr;
  QLineEdit* memo3_hex_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* port_images_[4] = {};
  QLabel* no_port_image_ = nullptr;
  QLabel* printer_status_image_ = nullptr;
  QWidget* setup_button_ = nullptr;
};

}  // namespace zav::printer
