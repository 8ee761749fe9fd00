#pragma once
// The printer class editor's core: three grids of properties (name, marker, data) with an edit
// kind per row, the selected row's marker, the entry box and the save and class-list buttons.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::printer::tools {

// How a row's data is edited: none, a True/False choice, a value or a text (the last two alike).
enum class EditKind : std::uint8_t { kNone = 0, kTrueFalse = 3, kValue = 4, kText = 5 };

struct PropertyRow {
  const char* name;
  EditKind kind;
};
// The 40 basic properties of grid 1, rows 1 to 40.
const std::array<PropertyRow, 40>& PrinterPropertyRows();

inline constexpr char kMarker[] = "->";
inline constexpr std::size_t kLongestEntry = 255;
inline constexpr int kNoClassSelected = 258;

class PropertyGrid {
 public:
  explicit PropertyGrid(int rows);
  int Rows() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int row) const { return names_.at(static_cast<std::size_t>(row)); }
  const std::string& Marker(int row) const { return markers_.at(static_cast<std::size_t>(row)); }
  const std::string& Data(int row) const { return data_.at(static_cast<std::size_t>(row)); }
  EditKind Kind(int row) const { return kinds_.at(static_cast<std::size_t>(row)); }
  int SelectedRow() const { return selected_; }

  void SetRow(int row, std::string name, EditKind kind);
  void SetKind(int row, EditKind kind) { kinds_.at(static_cast<std::size_t>(row)) = kind; }
  void SetData(int row, std::string text) { data_.at(static_cast<std::size_t>(row)) = std::move(text); }
  // Moves the "->" marker to `row`; false for a row outside the grid's body.
  bool Select(int row);

 private:
  std::vector<std::string> names_;
  std::vector<std::string> markers_;
  std::vector<std::string> data_;
  std::vector<EditKind> kinds_;
  int selected_ = 1;
};

// What the editor needs of the printer class records.
class PrinterClassStore {
 public:
  virtual ~PrinterClassStore() = default;
  // The names of the classes, in table order, empty names included.
  virtual std::vector<std::string> ClassNames() const = 0;
  virtual void SaveThisPC(int index) = 0;
};

class ClassEditor {
 public:
  enum class Page { kBasic = 0, kCommandSequences = 1, kCustomCommands = 2 };
  enum class EntryShows { kHidden, kChoice, kText };

  ClassEditor();
  // Start-up's preparation of the three grids.
  void SetupStringGridInfo();
  void SetupStringGrid2Info();
  void SetupStringGrid3Info();
  // The window's activation: first page, row 1 everywhere, entry box hidden, mode 0.
  void Activate();

  PropertyGrid& Grid(Page page) { return grids_[static_cast<std::size_t>(page)]; }
  const PropertyGrid& Grid(Page page) const { return grids_[static_cast<std::size_t>(page)]; }
  // "Property" or "Properties - 255 Total".
  static std::string HeaderText(Page page);
  Page ActivePage() const { return page_; }
  void ShowPage(Page page);
  // Selecting a row's marker cell: the marker moves, the entry box hides and its field empties.
  void SelectRow(int row);

  // Opens the entry box for the selected row by its kind; a row without a kind opens nothing.
  void SetupStringGrid();
  EntryShows Entry() const { return entry_; }
  const std::string& EntryText() const { return entry_text_; }
  bool ChoiceIsTrue() const { return choice_true_; }
  // Typing in the text field: kept to 255 characters.
  void TypeEntry(std::string_view text);
  void ChooseTrueFalse(bool value);
  void EnterText();
  void Escape();
  void HideEntry() { entry_ = EntryShows::kHidden; }

  int Mode() const { return mode_; }
  void AddNewClass() { mode_ = 1; }
  // Edit: the names of the named classes, or none ("No Printer Found!").
  std::vector<std::string> EditExistingClass(const PrinterClassStore& store);
  // Save: the message to show, or none when the class was saved.
  std::optional<std::string> SaveThisPrinter(PrinterClassStore& store);
  int SelectedClass() const { return selected_class_; }

 private:
  PropertyGrid& Active() { return Grid(page_); }

  std::array<PropertyGrid, 3> grids_;
  Page page_ = Page::kBasic;
  EntryShows entry_ = EntryShows::kHidden;
  std::string entry_text_;
  bool choice_true_ = false;
  int mode_ = 0;
  int selected_class_ = kNoClassSelected;
};

inline constexpr char kSelectPrinterMessage[] = "Select a Printer and try again!";
inline constexpr char kClassInfoCaption[] = "Printer Class Info.";
inline constexpr char kNoPrinterFound[] = "No Printer Found!";

}  // namespace zav::printer::tools
