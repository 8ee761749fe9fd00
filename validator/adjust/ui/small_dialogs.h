#pragma once
// The adjustment tool's secondary windows: the manufacture-number dialogs, the end window, the
// model dialog, the help window and the port dialog. Each control carries its form's name as its
// object name.
#include <QDialog>
#include <functional>
#include <optional>

#include "validator/adjust/core/adjust_view.h"
#include "validator/adjust/models/dialog_models.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zav::adjust {

inline constexpr char kToolVersion[] = "Ver2.10.05KVE";

// "Setting Manufacture No" with its six digit wheels.
class TSerialForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TSerialForm(QWidget* parent = nullptr);
  // Loads the counter (the year list around current_year), then the wheels and boxes edit it.
  void Load(const ManufactureCounter& counter, int current_year);
  const ManufactureCounter& Counter() const { return model_->Counter(); }

 private:
  void Rebuild();  // RebuildManufactureNo
  std::optional<ManufactureNoModel> model_;
  QLineEdit* manu_no_;
  QComboBox* year_box_;
  QComboBox* month_box_;
  QSpinBox* figures_[ManufactureNoModel::kPlaces];
  bool loading_ = false;
};

// The second manufacture-number dialog of the x4 build; nothing shows it.
class TSerialForm2 final : public QDialog {
  Q_OBJECT
 public:
  explicit TSerialForm2(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* manu_no2_;
};

// "Adjustment": the end of a successful run.
class TEndWinForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TEndWinForm(QWidget* parent = nullptr);
  void SetText(const QString& text);
};

// "Model": closes only with a family chosen.
class TSelModelForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TSelModelForm(QWidget* parent = nullptr);
  // Shows the dialog modally; returns 30 or 40.
  int Choose();
  void Prepare();  // FormShow
  ModelChoiceModel& Model() { return model_; }

 public slots:
  void reject() override;  // Esc: only with a choice

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowLabel();
  ModelChoiceModel model_;
  QLabel* model_label_;
  QButtonGroup* group_;
};

// "Help/About", shown without blocking.
class TForm1 final : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
};

// "Setting RS232C port Ver1.02". The choices are stored, not applied; Select reopens the port that
// INDEX1 names through `reopen`, which answers whether it opened.
class TRs232cForm final : public QDialog {
  Q_OBJECT
 public:
  using Reopen = std::function<void(std::function<void(bool opened)> done)>;
  TRs232cForm(Reopen reopen, QWidget* parent = nullptr);
  PortChoiceModel& Model() { return model_; }

 private:
  void OnSelect();  // OkBtnClick
  void OnCancel();  // CloseBtnClick
  void ShowSelection();
  Reopen reopen_;
  PortChoiceModel model_;
  QButtonGroup* groups_[4];
};

}  // namespace zav::adjust
