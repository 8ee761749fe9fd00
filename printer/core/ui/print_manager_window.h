#pragma once
// The print manager window: the packets of the transmit and receive rings, the delete and flush
// buttons; and the port layer's view, which brings the comm thread's row changes and messages to
// the window thread.
#include <QDialog>
#include <functional>
#include <memory>
#include <mutex>

#include "printer/core/port_layer.h"
#include "printer/core/ui/ui_context.h"
#include "validator/common/ui/window_caller.h"

class QTreeWidget;
class QToolButton;

namespace zav::printer {

class PrintManagerWindow final : public QDialog {
 public:
  PrintManagerWindow(UiContext& context, PortLayer& ports, QWidget* parent = nullptr);

  // Row changes, on the window thread.
  void OutputRowChanged(const ListRow& row);
  void OutputRowRemoved(unsigned slot);
  void InputRowAdded(const ListRow& row);
  void Rebuild();
  // Log 3 (output) or 4 (input).
  void ShowLog(int log);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void DeleteSelected();
  void Flush();

  UiContext& context_;
  PortLayer& ports_;
  QTreeWidget* output_ = nullptr;
  QTreeWidget* input_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* flush_ = nullptr;
};

// PortView for the windows: any thread may call; calls from other threads are posted, and a
// worker's box stands once until it is closed.
class WindowPortView final : public PortView {
 public:
  explicit WindowPortView(ui::Prompt& prompt);
  ~WindowPortView() override;
  // Set once both exist.
  void Attach(PortLayer& ports, PrintManagerWindow& window);
  void Close();

  void ShowMessage(const std::string& text, const std::string& caption) override;
  void OutputRowChanged(const ListRow& row) override;
  void OutputRowRemoved(unsigned slot) override;
  void InputRowAdded(const ListRow& row) override;
  void ListsChanged() override;
  void SetPrinterStatusHint(const std::string& hint) override;
  std::string PrinterStatusHint() const;
  // Where the printer-status hint shows (the RS-232 window's status picture); set on the window
  // thread before any thread posts.
  void SetStatusHintTarget(std::function<void(const std::string&)> show) { show_hint_ = std::move(show); }

 private:
  void OnWindowThread(std::function<void()> call);

  ui::Prompt& prompt_;
  PortLayer* ports_ = nullptr;
  PrintManagerWindow* window_ = nullptr;
  std::unique_ptr<ui::WindowCaller> caller_;
  mutable std::mutex hint_mutex_;
  std::string hint_;
  std::function<void(const std::string&)> show_hint_;
};

}  // namespace zav::printer
