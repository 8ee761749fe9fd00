#pragma once
// The serial line monitor's window: two channel displays with their port and display-mode lists,
// on/off buttons, counts and elapsed times, record mode, one- or two-channel layout, and saving and
// loading a channel's lines; the monitor's view, which brings the comm thread's display lines to
// the window thread; and the monitor's about window with its help on cabling.
#include <QDialog>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printer/core/printer_ports.h"
#include "printer/core/ui/ui_context.h"
#include "validator/common/ui/window_caller.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressDialog;
class QSpinBox;
class QTextDocument;
class QTimer;
class QToolButton;

namespace zav::printer {

class SerialMonitorWindow final : public QDialog, public MonitorControlView {
 public:
  SerialMonitorWindow(UiContext& context, PrinterPorts& ports, QWidget* parent = nullptr);

  // New lines of a channel's display, on the window thread.
  void ShowLines(int channel, bool clear_first, const std::vector<std::string>& lines, int count);
  std::vector<std::string> DisplayLines(int channel) const;

  // MonitorControlView.
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void SetChannelLabel(int channel, const std::string& text) override;
  void ClearPortChoice(int channel) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Channel {
    QWidget* bar = nullptr;
    QPlainTextEdit* display = nullptr;
    QComboBox* ports = nullptr;
    QComboBox* mode = nullptr;
    QToolButton* on_off = nullptr;
    QLabel* state = nullptr;
    QLabel* count = nullptr;
    QLabel* elapsed = nullptr;
    QSpinBox* reset = nullptr;
  };
  void MakeChannel(int channel, QWidget* parent);
  void ApplyLayout();
  void ApplyResetField(int channel);
  void SaveOrLoad(int channel, bool save);
  void ShowCountHint(int channel);
  ExceptionLog& Log();
  // A chosen file is read a piece at a time into a document of its own, behind a progress box with
  // Cancel; the display shows it once it is whole, and keeps its lines when the load is cancelled.
  void StartLoad(int channel, std::unique_ptr<MonitorFileReader> reader, const QString& name);
  void LoadPiece();
  void EndLoad();

  struct Loading {
    int channel = 0;
    std::unique_ptr<MonitorFileReader> reader;
    QTextDocument* document = nullptr;
    int lines = 0;
    QProgressDialog* progress = nullptr;
    QTimer* pieces = nullptr;
  };
  std::unique_ptr<Loading> loading_;

  UiContext& context_;
  PrinterPorts& ports_;
  MonitorControl& control_;
  std::array<Channel, 2> channels_;
  QToolButton* quit_ = nullptr;
  QToolButton* record_ = nullptr;
  QGroupBox* save_group_ = nullptr;
  QGroupBox* load_group_ = nullptr;
  QListWidget* record_ports_ = nullptr;
  QListWidget* directions_ = nullptr;
};

// MonitorView for the window: display passes from any thread are gathered and posted; passes asked
// for before the window thread took the last ones join them.
class WindowMonitorView final : public MonitorView {
 public:
  WindowMonitorView() = default;
  ~WindowMonitorView() override;
  void Attach(SerialMonitorWindow& window);
  void Close();

  void MonitorLines(int channel, bool clear_first, std::vector<std::string> lines, int count) override;

 private:
  struct Pending {
    bool any = false;
    bool clear_first = false;
    std::vector<std::string> lines;
    int count = 0;
  };
  void Deliver();

  std::mutex mutex_;
  std::array<Pending, 2> pending_;
  bool posted_ = false;
  SerialMonitorWindow* window_ = nullptr;
  std::unique_ptr<ui::WindowCaller> caller_;
};

// Help on the monitor and how to wire it to a line; OK closes it. Nothing opens it.
class AboutMonitorWindow final : public QDialog {
 public:
  explicit AboutMonitorWindow(QWidget* parent = nullptr);
};

}  // namespace zav::printer
