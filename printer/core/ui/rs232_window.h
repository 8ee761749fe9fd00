#pragma once
// The RS-232 set-up window: port, line and buffer choices, the test text in ASCII or hexadecimal,
// the direct-to-port switch, the rings' sizes and the packet delay.
#include <QDialog>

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
  // The send boxes emptied and given `text`: the text box one character a byte, the hexadecimal
  // box its pairs.
  void SetSendBoxes(const std::string& text);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup* AddGroup(QBoxLayout* layout, const char* name, const char* title,
                         std::initializer_list<const char*> items, int checked);
  PortChoice Choice() const;
  void SendText();
  void ToggleFormat();
  void SetDirect(bool direct);

  UiContext& context_;
  PrinterPorts& ports_;
  QButtonGroup* baud_ = nullptr;
  QButtonGroup* parity_ = nullptr;
  QButtonGroup* bits_ = nullptr;
  QButtonGroup* port_ = nullptr;
  QButtonGroup* flow_ = nullptr;
  QButtonGroup* stop_ = nullptr;
  QButtonGroup* direct_ = nullptr;
  QSpinBox* input_size_ = nullptr;
  QSpinBox* output_size_ = nullptr;
  QSpinBox* delay_ = nullptr;
  QSpinBox* receive_capacity_ = nullptr;
  QSpinBox* transmit_capacity_ = nullptr;
  QGroupBox* text_group_ = nullptr;
  QLineEdit* memo3_ = nullptr;
  QLineEdit* memo3_hex_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* setup_button_ = nullptr;
};

}  // namespace zav::printer
