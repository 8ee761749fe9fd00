/*
 * Builds two dialogs that mostly pass clicks on. The port settings window writes its choices
 * straight into the shared PortLayer settings and hands its buttons to the layer, the pass-through
 * object and the document routines. The print file window keeps its port choice and file path to
 * itself and gives them to the sending routines at the moment of a click. Signal connections made
 * during construction carry the control, and other windows are opened by name through the
 * navigation object in the context. Both dialogs hold references to objects they do not own, which
 * must outlive them.
 */
#include "printer/core/ui/port_windows.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "printer/core/print_file.h"
#include "printer/core/ui/printer_dll_window.h"
#include "printer/core/ui/widgets.h"

namespace zav::printer {

namespace {

// An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for
// the loop and restored afterwards. setChecked does not emit idClicked, so the handlers connected
// to that signal stay quiet and the stored settings do not change.
void ClearChoice(QButtonGroup* group) {
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

// A window that opens can receive both events, so work that hangs on this test has to bear being
// run twice in a row.
bool Activated(QEvent* event) {
  return event->type() == QEvent::WindowActivate || event->type() == QEvent::Show;
}

}  // namespace

// ---- port settings

PortSettingsWindow::PortSettingsWindow(UiContext& context, PortLayer& layer, PassThrough& pass_through,
                                       DocumentPrinter& document, QWidget* parent)
    : QDialog(parent), context_(context), layer_(layer), pass_through_(pass_through), document_(document) {
  setObjectName("PortSettingsForm");
  setWindowTitle("Pervane Inc.- Port Settings");
  // The default, in force until SetSenderOpener replaces it. The button's handler reads the member
  // at the click, so a replacement set after Build still takes effect.
  open_sender_ = [this] { context_.nav.ShowModal("PCLStringsForm", nullptr); };
  Build();
  PlaceAtMainWindow(context_, this);
}

// The dialog is the parent and so owns the button; placing it in a layout is left to the caller.
QPushButton* PortSettingsWindow::AddButton(const char* name, const char* text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  return button;
}

// Runs once, from the constructor, and sets the widget pointers that the other methods use without
// a null check. Each handler reads the settings and widgets when it is clicked, not when it is
// connected.
void PortSettingsWindow::Build() {
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Back", "Back"), &QToolButton::clicked, this, &QDialog::accept);
  connect(panel.Add(2, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  panel.Add(3, "Change Port Settings!", "Ports");
  connect(panel.Add(4, "Printer Command Strings", "Strings"), &QToolButton::clicked, this,
          [this] { open_sender_(); });
  connect(panel.Add(5, "Monitor Communications Line!", "Monitor"), &QToolButton::clicked, this, [this] {
    context_.nav.ShowDistributionNotice();
    context_.nav.ShowModal("SerialMonitorForm", nullptr);
  });

  auto* choices = new QHBoxLayout;
  layout->addLayout(choices);
  port_select_ = AddRadioGroup(this, choices, "PortSelectGroup", "Port Select", {"Parallel", "Serial"});
  // Both flags are written on each click, so choosing one port always clears the other: id 0 gives
  // parallel true and serial false, id 1 the reverse. Serial then goes straight on to its own
  // settings window.
  connect(port_select_, &QButtonGroup::idClicked, this, [this](int id) {
    layer_.parallel.parallel_selected = id == 0;
    layer_.serial.serial_selected = id == 1;
    if (id == 1) context_.nav.ShowModal("Rs232Form", this);
  });
  auto* data_select = AddRadioGroup(this, choices, "RadioGroup1", "Data Select", {"Character", "Image"});
  // The setting counts from 1 while the button ids count from 0: Character is id 0 and stored as
  // 1, Image is id 1 and stored as 2. A stored value other than 2 shows as Character.
  data_select->button(layer_.parallel.data_select == 2 ? 1 : 0)->setChecked(true);
  connect(data_select, &QButtonGroup::idClicked, this,
          [this](int id) { layer_.parallel.data_select = static_cast<std::uint8_t>(id + 1); });
  auto* output = AddRadioGroup(this, choices, "RadioGroup2", "", {"Direct To Port", "Windows Printer"});
  output->button(layer_.parallel.direct_to_port ? 0 : 1)->setChecked(true);
  connect(output, &QButtonGroup::idClicked, this, [this, output](int id) {
    Guarded(context_.shell.exceptions, "%s - PortSettingsForm::RadioGroup2Click", [&] {
      layer_.parallel.direct_to_port = id == 0;
      // The hint goes on the widget that holds the buttons, so it shows for the whole group and
      // not for one button.
      output->buttons().front()->parentWidget()->setToolTip(id == 0 ? "Output is DirectToPort!"
                                                                    : "Output To Windows Printer!");
    });
  });

  auto* text_row = new QHBoxLayout;
  layout->addLayout(text_row);
  memo7_ = new QLineEdit(this);
  memo7_->setObjectName("Memo7");
  // Limits typing to the length the port side defines; the cast is there because Qt takes an int.
  memo7_->setMaxLength(static_cast<int>(kMemo7Length));
  text_row->addWidget(memo7_);
  connect(memo7_, &QLineEdit::returnPressed, this, &PortSettingsWindow::SendText);
  auto* send = AddButton("Button1", "Send Text to Printer");
  text_row->addWidget(send);
  connect(send, &QPushButton::clicked, this, &PortSettingsWindow::SendText);

  // Layout fields of the printer that nothing reads.
  auto* fields = new QGridLayout;
  layout->addLayout(fields);
  int column = 0;
  for (const char* label :
       {"Char Wait", "Line Wait", "Line", "Char Columns", " Image Columns", " h =", " l = "}) {
    auto* edit = new QLineEdit(this);
    auto* caption = new QLabel(label, this);
    caption->setBuddy(edit);
    fields->addWidget(caption, 0, column);
    fields->addWidget(edit, 1, column++);
  }

  auto* buttons = new QGridLayout;
  layout->addLayout(buttons);
  auto* status = AddButton("Button2", "Printer Status");
  // The port is closed whatever the check returned, and only after the error has been shown, so
  // this button does not leave it open.
  connect(status, &QPushButton::clicked, this, [this] {
    const int code = layer_.CheckParallelPort();
    if (code != kPortOk) layer_.DisplayParallelPortError(code);
    layer_.CloseParallelPort();
  });
  auto* check = AddButton("Button3", "Ck LPT Port");
  // Unlike Button2, this handler makes no close call after the check.
  connect(check, &QPushButton::clicked, this, [this] {
    const int code = layer_.CheckParallelPortStatus();
    if (code != kPortOk) layer_.DisplayParallelPortError(code);
  });
  auto* init = AddButton("Button4", "Init. Parallel");
  connect(init, &QPushButton::clicked, this, [this] { layer_.InitParallel(); });
  // This button and the next are members because either one's click can change the captions of
  // both, through SetCaptions.
  begin_doc_ = AddButton("Button5", "BeginDoc()");
  connect(begin_doc_, &QPushButton::clicked, this,
          [this] { SetCaptions(BeginDocButton(layer_, document_)); });
  end_doc_ = AddButton("Button6", "EndDoc()");
  connect(end_doc_, &QPushButton::clicked, this, [this] { SetCaptions(EndDocButton(layer_, document_)); });
  auto* new_page = AddButton("Button7", "New Page ");
  connect(new_page, &QPushButton::clicked, this, [this] { NewPageButton(layer_, document_); });
  auto* test = AddButton("Button8", "Test Passthrough");
  // The test's result text appears as the button's hint and its caption stays; the on/off button
  // below shows its result as the caption instead.
  connect(test, &QPushButton::clicked, this,
          [this, test] { test->setToolTip(Qs(pass_through_.TestButton())); });
  auto* toggle = AddButton("Button9", "Passthrough On/Off");
  connect(toggle, &QPushButton::clicked, this,
          [this, toggle] { toggle->setText(Qs(pass_through_.ToggleButton())); });
  auto* dll = AddButton("Button10", "Printer DLL");
  // The margin fields are filled before the window appears. If no window of that name and type is
  // found, the cast gives null and only the filling is skipped.
  connect(dll, &QPushButton::clicked, this, [this] {
    if (auto* setup = dynamic_cast<PrinterDllWindow*>(context_.nav.Window("PrinterDLLForm")))
      setup->InitMarginMemos();
    context_.nav.ShowModal("PrinterDLLForm", nullptr);
  });
  int place = 0;
  // Five buttons to a row: the ninth, with place 8, lands in row 1, column 3. The order in this
  // list is the order on the screen.
  for (QPushButton* button : {status, check, init, begin_doc_, end_doc_, new_page, test, toggle, dll}) {
    buttons->addWidget(button, place / 5, place % 5);
    ++place;
  }
}

QFont PortSettingsWindow::TextFont() const { return memo7_->font(); }

// The question is passed as a callback, so ReadMemoToPrinter decides whether it is needed while
// the dialog box stays on this side. Any answer but Yes counts as a refusal.
void PortSettingsWindow::SendText() {
  ReadMemoToPrinter(layer_, memo7_->text().toStdString(), [this] {
    return context_.prompt.Ask(this, "(3)The Text String is Blank, Do you want to send a BLANK String?",
                               kPortTestCaption, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
}

// An empty optional means there is nothing to show, and both captions stay as they are.
void PortSettingsWindow::SetCaptions(const std::optional<DocumentCaptions>& captions) {
  if (!captions) return;
  begin_doc_->setText(Qs(captions->begin));
  end_doc_->setText(Qs(captions->end));
}

// Each activation, including the return from a window opened here, clears the port choice on the
// screen, moves the dialog back to its place and shows the notice. The port flags in the layer
// keep their values, so an empty group does not mean that no port is selected. The base class
// still gets the event in every case.
bool PortSettingsWindow::event(QEvent* event) {
  if (Activated(event)) {
    ClearChoice(port_select_);
    PlaceAtMainWindow(context_, this);
    context_.nav.ShowDistributionNotice();
  }
  return QDialog::event(event);
}

// ---- print file

PrintFileWindow::PrintFileWindow(UiContext& context, PortView& view, platform::PortOpener opener,
                                 QWidget* parent)
    : QDialog(parent), context_(context), view_(view), opener_(std::move(opener)) {
  setObjectName("PrintFileForm");
  setWindowTitle("Harkon Instruments Print File");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  connect(panel.Add(1, "Exit Application", "Exit"), &QToolButton::clicked, this,
          [this] { context_.nav.QuitApplication(); });
  connect(panel.Add(2, "Back", "Back"), &QToolButton::clicked, this, &QDialog::accept);
  connect(panel.Add(3, "Send Test Message To Printer!", "Test"), &QToolButton::clicked, this,
          [this] {
            // Device() runs inside the guarded call, so the port is the one checked at the click.
            Guarded(context_.shell.exceptions, "%s - WriteStringToParallelPort",
                    [this] { WriteStringToPort(Device(), kTestMessage, opener_, view_); });
          });
  // Cancelling the dialog also drops an earlier selection. The full path is kept for sending,
  // while the label shows only the file name. The label is created further down, which works
  // because clicks can arrive only after the constructor.
  connect(panel.Add(4, "Select Print File!", "Select"), &QToolButton::clicked, this, [this] {
    ui::FileDialogRequest request;
    request.title = "Select Print File!";
    request.filters = {{"All (*.*)", "*.*"}};
    const ui::FileDialogResult chosen = context_.prompt.OpenFile(this, request);
    file_ = chosen.accepted ? chosen.path : QString();
    file_label_->setText(chosen.accepted ? QFileInfo(chosen.path).fileName() : "No File Selected!");
  });
  connect(panel.Add(5, "Send Print File To Printer!", "Send"), &QToolButton::clicked, this, [this] {
    auto& log = context_.shell.exceptions;
    Guarded(log, "%s - SpeedButton2Click", [&] {
      // Any answer but OK leaves the guarded block before the port is touched.
      if (context_.prompt.Ask(this, "Press OK to send File to Selected Port!", "Print Information!",
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
      // The send has a guard of its own inside the outer one, so its label names the sending step
      // and not the whole click.
      Guarded(log, "%s - SendPrintFileToPrinter",
              [this] { SendPrintFileToPrinter(Device(), file_.toStdString(), opener_, view_); });
    });
  });
  connect(panel.Add(6, "About This Application!", "About"), &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(panel.Add(7, "Create New Print File!", "New"), &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("MakePrintFileForm", nullptr); });

  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  // The position of a label is the id that Device() passes on, from 0 for LPT1 to 6 for Serial Com
  // 4. The order here must therefore stay in step with PrintFilePortName.
  ports_ =
      AddRadioGroup(this, row, "RadioGroup1", "Select Serial or Parallel",
                    {"LPT1", "LPT2", "LPT3", "Serial Com 1", "Serial Com 2", "Serial Com 3", "Serial Com 4"});
  // With one button checked from the start, the exclusive group always has a choice; with none,
  // checkedId would return -1.
  ports_->button(0)->setChecked(true);
  auto* file_box = new QGroupBox("Selected This File", this);
  file_box->setObjectName("FileGroup");
  auto* file_layout = new QVBoxLayout(file_box);
  file_label_ = new QLabel("No File Selected!", file_box);
  file_label_->setObjectName("FileLabel");
  file_layout->addWidget(file_label_);
  row->addWidget(file_box);
  AddMemo(
      this, layout, "Memo1",
      {"1. Install the Generic / Text Only printer driver of Windows for the printer's port.",
       "2. Select the printer's port above.", "3. Send the test message to check the port.",
       "4. Choose the print file in the open dialog.", "5. Send the print file with the tool bar button."});
}

std::string PrintFileWindow::Device() const { return PrintFilePortName(ports_->checkedId()); }

// Reacts to activation only, not to Show, and leaves the port choice alone, so the selection
// survives a visit to another window.
bool PrintFileWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) context_.nav.ShowDistributionNotice();
  return QDialog::event(event);
}

}  // namespace zav::printer
