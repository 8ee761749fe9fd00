/*
 * Holds a fixed table of printer class records and lets the user pick a file name for one of them.
 * The table fills every slot when it is built, so a null from At means an index out of range.
 * SaveThisPC relies on that, then insists on a named record before it opens the prompt.
 */
#include "printer/core/printer_classes.h"

#include <exception>
#include <filesystem>

namespace zav::printer {

XKVBasePrinter::XKVBasePrinter(int index) : index_(index) {}

// One place is left for the NUL, so a 120-character name keeps its first 99.
void XKVBasePrinter::SetName(const std::string& name) { name_ = name.substr(0, kPrinterClassNameSize - 1); }

PrinterClassTable::PrinterClassTable() {
  for (int i = 0; i < kPrinterClassCount; ++i)
    records_[static_cast<std::size_t>(i)] = std::make_unique<XKVBasePrinter>(i);
}

XKVBasePrinter* PrinterClassTable::At(int index) const {
  if (index < 0 || index >= kPrinterClassCount) return nullptr;
  return records_[static_cast<std::size_t>(index)].get();
}

bool SaveThisPC(const PrinterClassTable& table, int index, ClassFilePrompt& prompt, std::string& remembered,
                ExceptionLog& exceptions) {
  try {
    const XKVBasePrinter* record = table.At(index);
    if (record == nullptr) {
      prompt.ShowOkCancel("Printer Class Is Out of Range!!!", kClassCaption);
      return false;
    }
    if (record->Name().empty()) {
      prompt.ShowOkCancel("No Printer Exists for this Selection!!!", kClassCaption);
      return false;
    }
    const auto chosen = prompt.AskSaveName(record->Name());
    if (!chosen) {
      // Cancelling replaces the remembered name, whereas the two refusals above leave it
      // untouched.
      remembered = kNoFileSelected;
      return false;
    }
    remembered = std::filesystem::path(*chosen).filename().string();
    return true;
  } catch (const std::exception& e) {
    exceptions.AddCaughtAs("%s - XKVBasePrinter::SaveThisPC", e.what());
    return false;
  }
}

}  // namespace zav::printer
