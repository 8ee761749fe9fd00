/*
 * Puts a class file's questions to the user through prompt_, calling parent_ anew for each one to
 * find the window to open over.
 */
#include "printer/tools/ui/class_file_prompt.h"

#include "printer/core/ui/dialog_filters.h"

namespace zav::printer {

void WindowClassFilePrompt::ShowOkCancel(const std::string& text, const std::string& caption) {
  // Both buttons are offered but the answer is dropped, so Ok and Cancel have the same effect.
  prompt_.Ask(parent_(), Qs(text), Qs(caption), QMessageBox::Ok | QMessageBox::Cancel);
}

std::optional<std::string> WindowClassFilePrompt::AskSaveName(const std::string& proposed) {
  ui::FileDialogRequest request;
  request.title = "Save Printer Class";
  request.filters = DialogFilters("Default.spc (*.spc)|*.spc|All Files (*.*)|*.*");
  request.must_exist = false;
  // The proposed name travels in the directory field; a cancelled dialog gives nullopt.
  request.directory = Qs(proposed);
  const ui::FileDialogResult answer = prompt_.SaveFile(parent_(), request);
  if (!answer.accepted) return std::nullopt;
  return answer.path.toStdString();
}

}  // namespace zav::printer
