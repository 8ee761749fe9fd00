#pragma once
// The printer utility's main window: a white desktop of tool icons over a background picture. A
// click on an icon opens its tool; an icon dragged onto the background moves there; hovering
// enlarges it. It also owns the ownership notice's timer and the error alarm's blink timer.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "printer/core/port_layer.h"
#include "printer/core/shell_notices.h"
#include "printer/core/ui/ui_context.h"

class QGroupBox;
class QToolButton;

namespace zav::printer {

class MainWindow;

// One tool icon.
class ToolIcon final : public QLabel {
 public:
  enum class Kind { kStandard, kQzl81, kModel };
  ToolIcon(MainWindow& window, const char* name, const char* hint, Kind kind, std::function<void()> open);
  Kind IconKind() const { return kind_; }
  void Grow();
  void Shrink();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  MainWindow& window_;
  Kind kind_;
  std::function<void()> open_;
  QPoint press_;
  bool pressed_ = false;
};

class MainWindow final : public QWidget {
 public:
  // `serial`: the serial port set-up whose receive flag the port and monitor buttons set.
  MainWindow(UiContext& context, SerialPortSettings& serial);

  // LoadHarkon3DToMainForm: the pictures from the start folder.
  void LoadPictures(const std::filesystem::path& folder);
  // Called while the read-me window's picture 3 should follow "QZL81.bmp".
  void SetReadMePicture(QLabel* picture) { read_me_picture_ = picture; }

  DistributionNotice& Notice() { return notice_; }
  void ShowDistributionNotice();
  void DistributionTick();

  void RaiseAlarm();
  void LowerAlarm();
  bool AlarmBlinking() const { return timer1_.isActive(); }
  // The alarm pictures of the download window and the editor, once they exist.
  void SetAlarmPictures(std::function<void(bool visible)> show) { alarm_pictures_ = std::move(show); }

  // RestoreMainAppImages: every icon but `kept` back to its resting size.
  void RestoreIcons(ToolIcon* kept);
  // Moves `icon` to a drop at `point` (window coordinates), unless the place refuses drops.
  void DropIcon(ToolIcon* icon, QPoint point);
  int ToolBarHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  ToolIcon* AddIcon(const char* name, const char* hint, ToolIcon::Kind kind, bool visible, QPoint at,
                    std::function<void()> open);
  void OpenDownloadWindow();
  void BuildToolBar();
  bool LoadInto(QLabel* label, const std::filesystem::path& file);

  UiContext& context_;
  SerialPortSettings& serial_;
  QWidget* tools_ = nullptr;
  QWidget* status_bar_ = nullptr;
  QLabel* background_ = nullptr;
  QGroupBox* printer_group_ = nullptr;
  std::map<std::string, ToolIcon*> icons_;
  QLabel* read_me_picture_ = nullptr;
  QTimer timer1_;
  QTimer distribution_timer_;
  DistributionNotice notice_;
  bool alarm_visible_ = false;
  std::function<void(bool)> alarm_pictures_;
};

}  // namespace zav::printer
