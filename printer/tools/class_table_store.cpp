/*
 * Hands the class editor the names in the printer class table and passes its saves on; both do
 * without a table until one exists.
 */
#include "printer/tools/class_table_store.h"

namespace zav::printer::tools {

std::vector<std::string> ClassTableStore::ClassNames() const {
  // Sized up front so that a missing record leaves an empty name and each position still equals
  // its class index.
  std::vector<std::string> names(kPrinterClassCount);
  if (!table_) return names;
  for (int i = 0; i < kPrinterClassCount; ++i) {
    if (const XKVBasePrinter* record = table_->At(i)) names[static_cast<std::size_t>(i)] = record->Name();
  }
  return names;
}

void ClassTableStore::SaveThisPC(int index) {
  if (table_) printer::SaveThisPC(*table_, index, prompt_, remembered_, exceptions_);
}

}  // namespace zav::printer::tools
