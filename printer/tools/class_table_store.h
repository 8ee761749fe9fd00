#pragma once
// The class editor's records: the printer class table that start-up builds, and SaveThisPC with
// its save dialog and the remembered class file name.
#include <memory>
#include <string>
#include <vector>

#include "printer/core/event_log.h"
#include "printer/core/printer_classes.h"
#include "printer/tools/class_editor.h"

namespace zav::printer::tools {

class ClassTableStore final : public PrinterClassStore {
 public:
  // `table` is empty until start-up has built the records.
  ClassTableStore(const std::unique_ptr<PrinterClassTable>& table, ClassFilePrompt& prompt,
                  std::string& remembered, ExceptionLog& exceptions)
      : table_(table), prompt_(prompt), remembered_(remembered), exceptions_(exceptions) {}

  std::vector<std::string> ClassNames() const override;
  void SaveThisPC(int index) override;

 private:
  const std::unique_ptr<PrinterClassTable>& table_;
  ClassFilePrompt& prompt_;
  std::string& remembered_;
  ExceptionLog& exceptions_;
};

}  // namespace zav::printer::tools
