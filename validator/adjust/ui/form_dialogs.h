#pragma once
// The modal dialogs of the core as the tool's forms show them.
#include <functional>

#include "validator/adjust/ui/adj_form.h"
#include "validator/adjust/ui/small_dialogs.h"

namespace zav::adjust {

class FormDialogs final : public AdjustDialogs {
 public:
  // The forms are made after the main window; until then nothing is shown and the model dialog
  // answers "no choice".
  void Set(TSerialForm* serial, TSelModelForm* model, TEndWinForm* end, std::function<int()> current_year) {
    serial_ = serial;
    model_ = model;
    end_ = end;
    current_year_ = std::move(current_year);
  }
  int SelectModel(QWidget*) override { return model_ ? model_->Choose() : 0; }
  void EditManufactureNo(QWidget*, ManufactureCounter& counter) override {
    if (!serial_) return;
    serial_->Load(counter, current_year_());
    serial_->adjustSize();
    serial_->exec();
    counter = serial_->Counter();
  }
  void ShowEndWindow(QWidget*, const QString& text) override {
    if (!end_) return;
    end_->SetText(text);
    end_->exec();
  }

 private:
  TSerialForm* serial_ = nullptr;
  TSelModelForm* model_ = nullptr;
  TEndWinForm* end_ = nullptr;
  std::function<int()> current_year_;
};

}  // namespace zav::adjust
