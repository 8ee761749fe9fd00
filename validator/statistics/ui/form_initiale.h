#pragma once
// TFormInitiale: the "Initialize" dialog that asks for the machine number (at most 20 printable
// ASCII characters). The edit keeps its text from one use to the next.
#include <QDialog>

class QLineEdit;

namespace zav::statistics::ui {

class TFormInitiale final : public QDialog {
  Q_OBJECT

 public:
  explicit TFormInitiale(QWidget* parent = nullptr);

  QLineEdit* Edit1() const { return edit1_; }

 private:
  QLineEdit* edit1_ = nullptr;
};

}  // namespace zav::statistics::ui
