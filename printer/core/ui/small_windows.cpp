/*
 * Builds the printer utility's small dialogs in code and wires their buttons either to closing the
 * dialog or to the navigator in the UiContext, which opens other windows by name. Texts known only
 * at run time come in through setters such as SetOsText and SetText, which write into widgets kept
 * as members. The two launcher windows also react to being shown or activated: they place
 * themselves at the main window again, adapt the Back button to SingleModule() and ask for the
 * distribution notice. Object names matter beyond this code, since the window tests find widgets
 * by them.
 */
#include "printer/core/ui/small_windows.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "printer/core/ui/widgets.h"

namespace zav::printer {

// Keeps a reference to the notice, not a copy, so the notice must outlive the window.
NoticeWindow::NoticeWindow(const DistributionNotice& notice, QWidget* parent)
    : QDialog(parent), notice_(notice) {
  setObjectName("DistAgreementForm");
  setWindowTitle("Pervane, Inc. - Notice");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "This program and its download files are the property of Pervane, Inc.\n"
      "They are licensed to the holder of this release for servicing Pervane printers only.\n"
      "Copying or passing them on is not permitted.",
      this);
  text->setObjectName("NoticeText");
  layout->addWidget(text);
}

// An ignored close event makes close() fail and leaves the window open. CanClose() is asked afresh
// at each attempt, so the window keeps no state of its own about it.
void NoticeWindow::closeEvent(QCloseEvent* event) {
  if (!notice_.CanClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// QDialog answers Escape with reject(). Turning the key into close() sends a close event instead,
// so Escape meets the same CanClose() test as the title bar's close button.
void NoticeWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

namespace {
// A memo as high as its lines (and `more` lines to come) and as wide as its longest line, so that
// the box fits a small screen and no line wraps.
void FitToLines(QPlainTextEdit* memo, int more) {
  // Without wrapping, one line of text takes exactly one row, which the height below relies on.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QFontMetrics metrics = memo->fontMetrics();
  // An empty memo still splits into one empty line, so it gets the height of one row rather than
  // none.
  const QStringList lines = memo->toPlainText().split('\n');
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Frame and document margin lie on both sides, hence the factor 2: a frame of 1 and a margin of
  // 4 give 2 * (1 + 4) = 10.
  const int margins = 2 * (memo->frameWidth() + static_cast<int>(memo->document()->documentMargin()));
  memo->setMinimumWidth(widest + margins + 4);
  // With a line spacing of 15 and margins of 10, six lines and more = 1 give (6 + 1) * 15 + 10 + 2
  // = 117 pixels.
  memo->setFixedHeight((static_cast<int>(lines.size()) + more) * metrics.lineSpacing() + margins + 2);
}
}  // namespace

// The memos are created with their fixed lines first and measured afterwards, because those lines
// decide the size of the whole box. The ReadMe button's handler captures the context by reference,
// so the context must outlive the window.
AboutWindow::AboutWindow(UiContext& context, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("Pervane, Inc.");
  auto* layout = new QVBoxLayout(this);
  memo1_ =
      AddMemo(this, layout, "Memo1",
              {"for Windows W2K / XP ", "", "Auto warning against mixing QJX1 and QJX2 firmware downloading.",
               "QJX1 Printer should not be loaded with QJX2 firmware and vice versa.",
               "Does prevent incorrect loading of flushed printers!", ""});
  AddMemo(this, layout, "Memo4",
          {"For downloading to single ports using native RS232 port:", "Ok for Win2000 and XP.", "",
           "For downloading to multiple ports: ", "Windows 2000 Professional Only or XP.",
           "Quatech Multi-Port Adapter ESC-100D 8 RS232 Ports or",
           "Quatech Multi-Port Adapter QSP-100   4  RS232 Ports(PCMCIA)",
           "Quatech Multi-Port Adapter QSU2-100 (USB to 4-RS232)"});
  AddMemo(this, layout, "Memo2",
          {"Pervane, Inc.", "Printer service and download tools.",
           "Distributed to authorised Pervane service partners."});
  auto* group = new QGroupBox(" Your Operating System is:  ", this);
  group->setObjectName("GroupBox1");
  auto* group_layout = new QVBoxLayout(group);
  memo3_ = AddMemo(group, group_layout, "Memo3", {});
  layout->addWidget(group);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  auto* read_me = new QPushButton("ReadMe.txt", this);
  read_me->setObjectName("ReadMeButton");
  layout->addWidget(read_me);
  layout->addWidget(ok);
  // findChildren searches the whole tree, so Memo3 inside the group box is fitted too. Memo1
  // starts with six lines and gets one spare row for the line that SetVersionLine appends.
  for (auto* memo : findChildren<QPlainTextEdit*>()) FitToLines(memo, memo == memo1_ ? 1 : 0);
  // Memo3 is still empty here, so FitToLines gave it a single row. This step has to follow the
  // loop, which would otherwise set the height back.
  memo3_->setFixedHeight(memo3_->height() + memo3_->fontMetrics().lineSpacing());  // two lines of text
  // Holds the dialog at its layout's size hint: the sizes set on the memos settle the size of the
  // box, and the user cannot change it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  connect(read_me, &QPushButton::clicked, this, [&context] { context.nav.ShowBeside("ReadMeForm"); });
}

// Clearing first makes a repeated call replace the text instead of adding to it. The memo is not
// measured again, so its height stays as the constructor set it.
void AboutWindow::SetOsText(const std::string& text) {
  memo3_->clear();
  memo3_->appendPlainText(Qs(text));
}

// Each call adds a line below the fixed text, and the constructor reserved height for one such
// line.
void AboutWindow::SetVersionLine(const std::string& line) { memo1_->appendPlainText(Qs(line)); }

// The memo stays empty until SetText fills it. The picture labels are created without an image,
// and only the third is kept, so that a caller can reach it through Picture3().
ReadMeWindow::ReadMeWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ReadMeForm");
  setWindowTitle("Pervane, Inc. Read Me Info");
  auto* layout = new QVBoxLayout(this);
  memo_ = AddMemo(this, layout, "Memo1", {});
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  auto* panel_layout = new QVBoxLayout(panel);
  int n = 1;
  for (const char* text : {"RS232 Version: ", "QZL-81-ST 38400,8,N,1 is Fixed!",
                           "Linkara Version:  ", "QZL-81-ST000N, QZL-81-ST001N, QZL-81-STxxxN"}) {
    auto* label = new QLabel(text, panel);
    // The number runs on through the list, so the four texts become Label1 to Label4; inserting a
    // text renames those after it.
    label->setObjectName(QString("Label%1").arg(n++));
    panel_layout->addWidget(label);
  }
  for (int picture = 1; picture <= 3; ++picture) {
    auto* image = new QLabel(panel);
    image->setObjectName(QString("Image%1").arg(picture));
    panel_layout->addWidget(image);
    if (picture == 3) image3_ = image;
  }
  layout->addWidget(panel);
  resize(600, 500);
}

void ReadMeWindow::SetText(const std::string& text) { memo_->setPlainText(Qs(text)); }

ErrorWindow::ErrorWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ErrorForm");
  setWindowTitle("Pervane Inc. - ErrorForm");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Errors are listed here!!!!", this);
  label->setObjectName("Label1");
  layout->addWidget(label);
  for (const char* text : {"Stop Process", "Cancel"}) {
    auto* button = new QPushButton(text, this);
    // The comparison goes through std::string because == between two const char* would compare
    // addresses, not letters.
    button->setObjectName(text == std::string("Cancel") ? "CancelButton" : "StopButton");
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &QDialog::close);
  }
}

PrnConfigMainWindow::PrnConfigMainWindow(UiContext& context, QWidget* parent)
    : ModuleWindow(context, "PrnConfigMainForm", parent) {
  setWindowTitle("Harkon Instruments - Printer Configure");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  back_ = panel.Add(1, "Back to prior", "Back");
  QToolButton* ports = panel.Add(5, "Port Settings", "Ports");
  QToolButton* errors = panel.Add(4, "Errors", "Errors");
  QToolButton* about = panel.Add(2, "About", "About");
  QToolButton* exit = panel.Add(3, "Exit Application", "Exit");
  auto* label = new QLabel("   download control codes to printers from here.....", this);
  label->setObjectName("Label1");
  layout->addWidget(label);
  connect(back_, &QToolButton::clicked, this, &QDialog::close);
  connect(ports, &QToolButton::clicked, this, [this] { context_.nav.ShowModal("PortSettingsForm", this); });
  connect(errors, &QToolButton::clicked, this, [this] { context_.nav.ShowModal("ErrorForm", this); });
  connect(about, &QToolButton::clicked, this, [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(exit, &QToolButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  PlaceAtMainWindow(context_, this);
}

// One showing can bring both a Show and a WindowActivate event, and each return to the front
// brings another activation, so the steps here must bear repeating. The event still goes on to the
// base class, which does its own handling.
bool PrnConfigMainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
    PlaceAtMainWindow(context_, this);
    // Set in both directions at each activation, so the button follows SingleModule() even if its
    // answer changes.
    back_->setVisible(!SingleModule());
    context_.nav.ShowDistributionNotice();
  }
  return ModuleWindow::event(event);
}

// Buttons are stored under their own numbers, 1 to 7, so that Activate can reach a button and its
// neighbour by index. Slot 0 stays null and must not be used.
PrinterDLoadWindow::PrinterDLoadWindow(UiContext& context, QWidget* parent)
    : ModuleWindow(context, "PrinterDLoadForm", parent) {
  setWindowTitle("Harkon Instruments - Printer Download");
  auto* layout = new QVBoxLayout(this);
  ToolPanel panel(this, layout);
  // Left to right: Back, then 4, 3, 2, 1 (each takes its neighbour's place when Back goes), 6, 7.
  buttons_[5] = panel.Add(5, "Back to prior", "Back");
  buttons_[4] = panel.Add(4, "File Contents", "View");
  buttons_[3] = panel.Add(3, "File To Printer", "Send");
  buttons_[2] = panel.Add(2, "Port Settings", "Ports");
  buttons_[1] = panel.Add(1, "Select File", "Open");
  buttons_[6] = panel.Add(6, "About", "About");
  buttons_[7] = panel.Add(7, "Exit Application", "Exit");
  // The places are taken before anything moves the buttons, because Activate works from these
  // values. It relies on each button already having its position when the panel returns it.
  for (int n = 1; n <= 7; ++n) home_x_[n] = buttons_[n]->x();
  AddMemo(this, layout, "Memo1",
          {"This Application is used to download a binary file to the ",
           "printer via a comm port. For use with Pervane ", "controller....", "etc..."});
  auto* progress = new QGroupBox(this);
  progress->setObjectName("ProgressPanel");
  auto* progress_layout = new QVBoxLayout(progress);
  for (const char* name : {"Command Progress", "Data Progress"}) {
    progress_layout->addWidget(new QLabel(name, progress));
    auto* bar = new QProgressBar(progress);
    // The caption doubles as the object name, space included, so rewording it also changes what a
    // search by name must ask for.
    bar->setObjectName(name);
    bar->setRange(0, 100);
    progress_layout->addWidget(bar);
  }
  for (const char* text : {"Download Successfull  ", "Source File -> Test.dat "}) {
    progress_layout->addWidget(new QLabel(text, progress));
  }
  auto* stop = new QPushButton("Stop", progress);
  stop->setObjectName("StopButton");
  stop->setToolTip("Stops Download Process");
  progress_layout->addWidget(stop);
  layout->addWidget(progress);

  connect(buttons_[5], &QToolButton::clicked, this, &QDialog::close);
  connect(buttons_[2], &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("PortSettingsForm", this); });
  connect(buttons_[3], &QToolButton::clicked, this, [this] { context_.nav.ShowModal("ErrorForm", this); });
  connect(buttons_[4], &QToolButton::clicked, this,
          [this] { context_.nav.ShowModal("FileContentsForm", this); });
  connect(buttons_[1], &QToolButton::clicked, this, [this] {
    ui::FileDialogRequest request;
    request.filters = {{"All Files (*.*)", "*.*"}};
    // Read at each click, so a changed start directory applies the next time the dialog opens.
    request.directory = Qs(context_.shell.config.Text(ConfigText::kStartDirectory));
    context_.prompt.OpenFile(this, request);  // the choice is not used
  });
  connect(buttons_[6], &QToolButton::clicked, this, [this] { context_.nav.ShowModal("AboutForm", nullptr); });
  connect(buttons_[7], &QToolButton::clicked, this, [this] { context_.nav.QuitApplication(); });
  PlaceAtMainWindow(context_, this);
}

bool PrinterDLoadWindow::event(QEvent* event) {
  // Shown modally or brought back to the front: both are an activation.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) Activate();
  return ModuleWindow::event(event);
}

// Runs at every activation, so its result must be the same however often it is repeated.
void PrinterDLoadWindow::Activate() {
  PlaceAtMainWindow(context_, this);
  if (SingleModule()) {
    buttons_[5]->hide();
    // Button n goes to the original place of n + 1. If 5, 4, 3, 2 and 1 began at 0, 30, 60, 90 and
    // 120, button 4 moves to 0 and button 1 to 90. Using the stored places rather than the current
    // ones keeps the buttons from shifting further at the next activation.
    for (int n = 1; n <= 4; ++n) buttons_[n]->move(home_x_[n + 1], buttons_[n]->y());
  }
  context_.nav.ShowDistributionNotice();
}

// Labels are indexed by the number in their name, so slot 0 stays null. Each shows its own name
// until a text is written to it.
AppDebugWindow::AppDebugWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("AppDebugForm");
  setWindowTitle("Pervane Inc. Debug Information");
  auto* layout = new QVBoxLayout(this);
  for (int n = 1; n <= 7; ++n) {
    labels_[n] = new QLabel(QString("Label%1").arg(n), this);
    labels_[n]->setObjectName(QString("Label%1").arg(n));
    layout->addWidget(labels_[n]);
  }
}

// Not tied to the debug switch, unlike UpdateDownloadLines.
void AppDebugWindow::SetFastTimerText(const std::string& text) { labels_[5]->setText(Qs(text)); }

// With the switch off the lines are not even built, and the labels keep what they last showed.
void AppDebugWindow::UpdateDownloadLines(bool debug_switch, const DownloadDebugState& ports) {
  if (!debug_switch) return;
  const auto lines = DebugLines(ports);
  // Labels count from 1 and lines from 0: Label1 shows lines[0] and Label4 shows lines[3], so
  // DebugLines must give at least four.
  for (int n = 1; n <= 4; ++n) labels_[n]->setText(Qs(lines[static_cast<std::size_t>(n - 1)]));
}

}  // namespace zav::printer
