/*
 * Gives the windows their shared behaviour: error boxes, placement at the main window, and the way
 * a module window closes. Every box goes through context.prompt, so a scripted prompt can answer
 * in place of the operator. Closing the window of a single-module release also ends the program
 * through the navigator.
 */
#include "printer/core/ui/ui_context.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <cerrno>
#include <cstring>

namespace zav::printer {

QString Qs(const std::string& text) { return QString::fromStdString(text); }

void DisplayWinError(UiContext& context, int error) {
  context.prompt.ShowMessage(QApplication::activeModalWidget(), QString::fromLocal8Bit(std::strerror(error)),
                             kWinErrorCaption);
}

void DisplayLastWinError(UiContext& context) {
  // Copied before anything else, as later library calls may overwrite errno.
  const int error = errno;
  if (!context.shell.switches.debug || error == 0) return;
  DisplayWinError(context, error);
}

void PlaceAtMainWindow(UiContext& context, QWidget* window) {
  if (QWidget* main = context.nav.Window("AppSupportForm"); main && main != window) {
    window->move(main->geometry().topLeft());
  }
}

ModuleWindow::ModuleWindow(UiContext& context, const char* object_name, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(object_name);
}

bool ModuleWindow::SingleModule() const { return !context_.shell.config.Flag(kSeveralModules); }

void ModuleWindow::closeEvent(QCloseEvent* event) {
  // Once the program is ending the question is skipped, so a window closed during shutdown can't
  // hold it up.
  if (!SingleModule() || context_.nav.Terminating()) {
    QDialog::closeEvent(event);
    return;
  }
  // Any answer but OK keeps both the window and the program open.
  if (context_.prompt.Ask(this, kExitQuestion, kExitCaption, QMessageBox::Ok | QMessageBox::Cancel) !=
      QMessageBox::Ok) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
  context_.nav.Terminate();
}

}  // namespace zav::printer

namespace zav::printer {

void ModuleWindow::keyPressEvent(QKeyEvent* event) {
  // A module window holds the user's work: it closes through its own buttons and the window
  // manager, never on a stray Esc (which a dialog would take for Cancel).
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace zav::printer
