#pragma once
// "Create Application Release": edits the module flags of the release configuration and writes a
// release file.
#include <QDialog>
#include <map>

#include "printer/core/app_config.h"
#include "printer/core/ui/ui_context.h"

class QCheckBox;
class QToolButton;

namespace zav::printer {

class ConfigAppWindow final : public QDialog {
 public:
  explicit ConfigAppWindow(UiContext& context, QWidget* parent = nullptr);
  void SetDialogFolder(const QString& folder) { folder_ = folder; }

  // The tool buttons' handlers.
  void SelectFile();
  void SaveToFile();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Activate();
  QCheckBox* AddBox(const char* name, const char* text, const char* hint = nullptr);
  ReleaseBoxes ReadBoxes() const;
  void ShowBoxes(const ReleaseBoxes& boxes);
  void ShowReminder(const std::string& text);

  UiContext& context_;
  QString folder_;
  std::map<std::string, QCheckBox*> boxes_;
  QToolButton* select_ = nullptr;
  QToolButton* save_ = nullptr;
  QToolButton* back_ = nullptr;
  int save_x_ = 0;
  int back_x_ = 0;
};

}  // namespace zav::printer
