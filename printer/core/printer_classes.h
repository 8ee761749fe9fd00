#pragma once
// The printer class records: 256 of them, built at start, named by the class editor. A class file
// name of the "*.spc" kind is only remembered; no file is read or written.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer/core/event_log.h"

namespace zav::printer {

inline constexpr int kPrinterClassCount = 256;
inline constexpr std::size_t kPrinterClassNameSize = 100;  // with its NUL
inline constexpr int kClassTableEntries = 256;

class XKVBasePrinter {
 public:
  explicit XKVBasePrinter(int index);
  int Index() const { return index_; }
  int Value() const { return value_; }
  const std::string& Name() const { return name_; }
  // At most 99 characters are kept.
  void SetName(const std::string& name);

  // Three pairs of tables: ints and owned blocks, empty after construction.
  std::array<std::array<std::int32_t, kClassTableEntries>, 3> tables{};
  std::array<std::array<std::unique_ptr<std::vector<std::uint8_t>>, kClassTableEntries>, 3> blocks{};

 private:
  int index_;
  int value_ = 0;
  std::string name_;
};

class PrinterClassTable {
 public:
  PrinterClassTable();
  XKVBasePrinter* At(int index) const;  // null outside 0 to 255
 private:
  std::array<std::unique_ptr<XKVBasePrinter>, kPrinterClassCount> records_;
};

// The save dialog and the boxes of SaveThisPC.
class ClassFilePrompt {
 public:
  virtual ~ClassFilePrompt() = default;
  virtual void ShowOkCancel(const std::string& text, const std::string& caption) = 0;
  // The chosen file's full name, nothing when cancelled.
  virtual std::optional<std::string> AskSaveName(const std::string& proposed) = 0;
};

inline constexpr char kClassCaption[] = "Printer Class Information.";
inline constexpr char kNoFileSelected[] = "No File Selected!";

// True when a file name was chosen; `remembered` then holds its name without the folder.
bool SaveThisPC(const PrinterClassTable& table, int index, ClassFilePrompt& prompt, std::string& remembered,
                ExceptionLog& exceptions);

}  // namespace zav::printer
