/*
 * Builds the adjustment tool's secondary dialogs and connects them to their models. In the serial
 * number, model and port dialogs a widget signal changes the model object, and the widgets are
 * redrawn from it where the model may say something else. For the serial number and the model, the
 * dialog is loaded or reset, run modally, and its result read from the model afterwards. The port
 * dialog instead stores its choice, asks a callback to reopen the port and closes when that
 * reports success. The other dialogs hold fixed text, a message or a plain input field.
 */
#include "validator/adjust/ui/small_dialogs.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace zav::adjust {
namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

QLabel* Label(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

}  // namespace

TSerialForm::TSerialForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SerialForm");
  setWindowTitle("Setting Manufacture No");
  auto* layout = new QGridLayout(this);
  manu_no_ = new QLineEdit(this);
  manu_no_->setObjectName("ManuNo");
  manu_no_->setReadOnly(true);
  year_box_ = new QComboBox(this);
  year_box_->setObjectName("YearBox");
  month_box_ = new QComboBox(this);
  month_box_->setObjectName("MonthBox");
  for (int month = 1; month <= 12; ++month) month_box_->addItem(QString::asprintf("%02d", month));
  auto* ok = Button(this, "BitBtn1", "OK");
  layout->addWidget(Label(this, "Manufacture No."), 0, 0, 1, 6);
  layout->addWidget(manu_no_, 1, 0, 1, 6);
  layout->addWidget(ok, 1, 6);
  layout->addWidget(Label(this, "Year"), 2, 0, 1, 3);
  layout->addWidget(Label(this, "Month"), 2, 3, 1, 3);
  layout->addWidget(year_box_, 3, 0, 1, 3);
  layout->addWidget(month_box_, 3, 3, 1, 3);
  layout->addWidget(Label(this, "Serial No."), 4, 0, 1, 6);
  // Indexed by decimal place, units first, the same index that SetDigit and Digit take.
  constexpr const char* kNames[ManufactureNoModel::kPlaces] = {"fig1",    "fig10",    "fig100",
                                                               "fig1000", "fig10000", "fig100k"};
  // Counting down puts the highest place on the left and makes the tab order run left to right:
  // with six places, place 5 goes to column 0 and place 0 to column 5.
  for (int place = ManufactureNoModel::kPlaces - 1; place >= 0; --place) {
    auto* figure = new QSpinBox(this);
    figure->setObjectName(kNames[place]);
    figure->setRange(0, 9);
    figure->setWrapping(false);
    figures_[place] = figure;
    layout->addWidget(figure, 5, ManufactureNoModel::kPlaces - 1 - place);
    // Only edits by the user get past the guard. Values that Load or Rebuild put into the widgets
    // raise the same signal, but loading_ is set then, so they neither reach the model nor start
    // another Rebuild.
    connect(figure, &QSpinBox::valueChanged, this, [this, place](int value) {
      if (loading_ || !model_) return;
      model_->SetDigit(place, value);
      Rebuild();
    });
  }
  connect(year_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (loading_ || !model_) return;
    model_->SelectYear(index);
    Rebuild();
  });
  connect(month_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (loading_ || !model_) return;
    model_->SelectMonth(index);
    Rebuild();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Gives the form a model and filled lists from the start; FormDialogs loads the real counter and
  // year before each opening.
  Load({}, 0);
}

// Replaces the model, so edits from an earlier opening are dropped. The year items come from the
// new model and are refilled each time, while the months are fixed and only need their index set.
void TSerialForm::Load(const ManufactureCounter& counter, int current_year) {
  model_.emplace(counter, current_year);
  // Clearing the list and adding its first item both change the current index. Without the flag,
  // the resulting signals would call SelectYear and overwrite the year just loaded.
  loading_ = true;
  year_box_->clear();
  for (const std::string& item : model_->YearItems()) year_box_->addItem(QString::fromStdString(item));
  year_box_->setCurrentIndex(model_->YearIndex());
  month_box_->setCurrentIndex(model_->MonthIndex());
  loading_ = false;
  // Called after the flag is cleared because Rebuild sets and clears it itself; called inside the
  // section above, it would end the protection early.
  Rebuild();
}

// Redraws the number and all digits from the model after any change, so the widgets show what the
// model made of an edit. The year and month boxes are left alone, as they already hold the user's
// choice.
void TSerialForm::Rebuild() {
  loading_ = true;
  manu_no_->setText(QString::fromStdString(model_->ManufactureNo()));
  for (int place = 0; place < ManufactureNoModel::kPlaces; ++place)
    figures_[place]->setValue(model_->Digit(place));
  loading_ = false;
}

TSerialForm2::TSerialForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("SerialForm2");
  setWindowTitle("Setting Manufacture No");
  auto* layout = new QGridLayout(this);
  manu_no2_ = new QLineEdit(this);
  manu_no2_->setObjectName("ManuNo2");
  auto* ok = Button(this, "OkButton", "OK");
  auto* cancel = Button(this, "CancelButton", "CANCEL");
  layout->addWidget(Label(this, "Manufacture No."), 0, 0, 1, 2);
  layout->addWidget(manu_no2_, 1, 0, 1, 2);
  layout->addWidget(ok, 2, 0);
  layout->addWidget(cancel, 2, 1);
  // The two buttons differ only in the result code of the dialog; the typed text stays in the
  // field either way.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Puts the cursor back into the field at every showing, since the form can be shown again with the
// focus left on a button.
void TSerialForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  manu_no2_->setFocus();
}

TEndWinForm::TEndWinForm(QWidget* parent) : QDialog(parent) {
  setObjectName("EndWinForm");
  setWindowTitle("Adjustment");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(this);
  label->setObjectName("Label1");
  QFont font = label->font();
  // Doubles the default size, for example from 9 to 18 points.
  font.setPointSize(font.pointSize() * 2);
  font.setBold(true);
  label->setFont(font);
  auto* button = Button(this, "BitBtn1", "Push Button");
  layout->addWidget(label);
  layout->addWidget(button);
  connect(button, &QPushButton::clicked, this, &QDialog::accept);
}

// The label is not kept in a field but found by the object name the constructor gives it. The two
// names must stay the same, because findChild returns null when nothing matches.
void TEndWinForm::SetText(const QString& text) { findChild<QLabel*>("Label1")->setText(text); }

TSelModelForm::TSelModelForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SelModelForm");
  setWindowTitle("Model");
  auto* layout = new QVBoxLayout(this);
  model_label_ = new QLabel(this);
  model_label_->setObjectName("ModelLabel");
  QFont font = model_label_->font();
  font.setPointSize(font.pointSize() * 2);
  font.setBold(true);
  model_label_->setFont(font);
  auto* box = new QGroupBox(" Model Select ", this);
  box->setObjectName("ModelGroup");
  auto* box_layout = new QVBoxLayout(box);
  group_ = new QButtonGroup(this);
  int id = 0;
  // The button ids follow the list order, 0 for the first item and 1 for the second, and go to
  // model_.Choose as they are, so reordering the items changes their meaning.
  for (const char* item : {"ZAV-3x (ZAV-30, ZAV-32, ZAV-34)", "ZAV-4x (ZAV-44)"}) {
    auto* radio = new QRadioButton(item, box);
    box_layout->addWidget(radio);
    group_->addButton(radio, id++);
  }
  auto* ok = Button(this, "Button1", "OK");
  layout->addWidget(model_label_);
  layout->addWidget(box);
  layout->addWidget(ok);
  // idClicked comes from clicks and not from setChecked, so clearing the buttons in Prepare does
  // not count as a choice.
  connect(group_, &QButtonGroup::idClicked, this, [this](int item) {
    model_.Choose(item);
    ShowLabel();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    if (model_.Ok()) accept();
  });
  Prepare();
}

// Resets the model and the buttons together, so an earlier choice is not carried over. An
// exclusive group refuses to uncheck its checked button, hence the switch to non-exclusive while
// clearing.
void TSelModelForm::Prepare() {
  model_.Show();
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
  group_->setExclusive(true);
  ShowLabel();
}

// The result code of exec is not used. Once the model accepts the choice, Escape or the title
// bar's close button returns the same family as OK would.
int TSelModelForm::Choose() {
  Prepare();
  exec();
  return model_.Family();
}

// The colour's numeric value is the index into the names, 0 for black up to 2 for navy, so a
// further enumerator needs an entry here.
void TSelModelForm::ShowLabel() {
  static constexpr const char* kColours[] = {"black", "blue", "navy"};
  model_label_->setText(QString::fromStdString(model_.Label()));
  model_label_->setStyleSheet(QString("color: %1").arg(kColours[static_cast<int>(model_.Colour())]));
}

// Escape ends up here and is ignored until the model has a valid choice.
void TSelModelForm::reject() {
  if (model_.Ok()) QDialog::reject();
}

// Replaces QDialog's own close handling, which would go through reject, so the check is repeated
// here for the title bar's close button.
void TSelModelForm::closeEvent(QCloseEvent* event) {
  if (!model_.Ok()) event->ignore();
}

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
  setObjectName("Form1");
  setWindowTitle("Help/About");
  auto* layout = new QGridLayout(this);
  auto* picture = new QLabel(this);
  picture->setObjectName("Image1");
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  // Spans the five text rows beside it; another line of text needs a larger span.
  layout->addWidget(picture, 0, 0, 5, 1);
  int row = 0;
  for (const QString& text : {QString("ZAV Adjustment Tool %1").arg(kToolVersion),
                              QString("START UP/SET UP Procedure"), QString("1. Turn on ZAV DIP Switch #8."),
                              QString("2. Apply power to ZAV."), QString("3.Turn off DIP Switch #8.")}) {
    layout->addWidget(Label(this, text), row++, 1);
  }
}

TRs232cForm::TRs232cForm(Reopen reopen, QWidget* parent) : QDialog(parent), reopen_(std::move(reopen)) {
  setObjectName("Rs232cForm");
  setWindowTitle("Setting RS232C port Ver1.02");
  // Leaves a title bar without a close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QGridLayout(this);
  constexpr const char* kTitles[] = {"Port Select", "Bordrate Select", "Stop bit", "Parity Bit"};
  constexpr const char* kNames[] = {"PortGroup", "BaudGroup", "StopGroup", "ParityGroup"};
  // The index g selects the title, the object name, the entry of Items() and the Group value
  // alike, so all four must keep the same order.
  for (int g = 0; g < 4; ++g) {
    auto* box = new QGroupBox(kTitles[g], this);
    box->setObjectName(kNames[g]);
    auto* box_layout = new QVBoxLayout(box);
    groups_[g] = new QButtonGroup(this);
    int id = 0;
    // Ids count from 0 in item order, which makes the clicked id the item index that Click and
    // Selected work with.
    for (const std::string& item : PortChoiceModel::Items()[static_cast<std::size_t>(g)]) {
      auto* radio = new QRadioButton(QString::fromStdString(item), box);
      box_layout->addWidget(radio);
      groups_[g]->addButton(radio, id++);
    }
    connect(groups_[g], &QButtonGroup::idClicked, this,
            [this, g](int item) { model_.Click(static_cast<PortChoiceModel::Group>(g), item); });
    layout->addWidget(box, 0, g);
  }
  auto* select = Button(this, "OkBtn", "Select");
  auto* cancel = Button(this, "CloseBtn", "Cancel");
  layout->addWidget(select, 1, 2);
  layout->addWidget(cancel, 1, 3);
  connect(select, &QPushButton::clicked, this, &TRs232cForm::OnSelect);
  connect(cancel, &QPushButton::clicked, this, &TRs232cForm::OnCancel);
  ShowSelection();
}

void TRs232cForm::ShowSelection() {
  for (int g = 0; g < 4; ++g) {
    // button() returns null for an id the group does not have; the group's buttons then stay as
    // they are.
    if (QAbstractButton* button =
            groups_[g]->button(model_.Selected(static_cast<PortChoiceModel::Group>(g)))) {
      button->setChecked(true);
    }
  }
}

// The choice is stored before the port is reopened. In this tool the callback posts the opening to
// the worker, so the answer comes later and the dialog stays open meanwhile. After a failure it
// remains open for another choice, with the stored one kept.
void TRs232cForm::OnSelect() {
  model_.StoreAll();
  reopen_([this](bool opened) {
    if (opened) accept();
  });
}

// The model goes back first, because ShowSelection reads it; the buttons are then right when the
// same form is opened again.
void TRs232cForm::OnCancel() {
  model_.Cancel();
  ShowSelection();
  reject();
}

}  // namespace zav::adjust
