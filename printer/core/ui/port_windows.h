#pragma once
// The port side's windows: the port settings window (parallel or serial choice, the parallel test
// text, LPT1 checks, the manual Windows printer document, the pass-through switches) and the print
// file window (a test message or a whole file, unchanged, to LPT1-LPT3 or COM1-COM4).
#include <QDialog>
#include <QFont>
#include <functional>

#include "platform/parallel_port.h"
#include "printer/core/pass_through.h"
#include "printer/core/port_layer.h"
#include "printer/core/port_settings.h"
#include "printer/core/ui/ui_context.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zav::printer {

class PortSettingsWindow final : public QDialog {
 public:
  PortSettingsWindow(UiContext& context, PortLayer& layer, PassThrough& pass_through,
                     DocumentPrinter& document, QWidget* parent = nullptr);

  // What SpeedButton4 opens (the command-string sender, marked as opened from here).
  void SetSenderOpener(std::function<void()> open) { open_sender_ = std::move(open); }
  QLineEdit* Memo7() const { return memo7_; }
  // The text field's font, which the Windows printer uses.
  QFont TextFont() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void Build();
  QPushButton* AddButton(const char* name, const char* text);
  void SendText();
  void SetCaptions(const std::optional<DocumentCaptions>& captions);

  UiContext& context_;
  PortLayer& layer_;
  PassThrough& pass_through_;
  DocumentPrinter& document_;
  std::function<void()> open_sender_;
  QButtonGroup* port_select_ = nullptr;
  QLineEdit* memo7_ = nullptr;
  QPushButton* begin_doc_ = nullptr;
  QPushButton* end_doc_ = nullptr;
};

class PrintFileWindow final : public QDialog {
 public:
  PrintFileWindow(UiContext& context, PortView& view, platform::PortOpener opener, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  std::string Device() const;

  UiContext& context_;
  PortView& view_;
  platform::PortOpener opener_;
  QButtonGroup* ports_ = nullptr;
  QLabel* file_label_ = nullptr;
  QString file_;
};

}  // namespace zav::printer
