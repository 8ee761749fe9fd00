#pragma once
// The small dialogs of the adjustment tool without a toolkit: the manufacture-number dialog with
// its year list and six digit wheels, the model-family dialog and the port dialog's choices.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "validator/adjust/core/adjust_view.h"

namespace zav::adjust {

// "Setting Manufacture No": edits a counter; the year list spans five years either side of the
// current one (none below 00, none above 99).
class ManufactureNoModel {
 public:
  static constexpr int kPlaces = 6;  // fig1 (place 0) .. fig100k (place 5)

  ManufactureNoModel(const ManufactureCounter& counter, int current_year);

  const std::vector<int>& Years() const { return years_; }
  std::vector<std::string> YearItems() const;  // "%02d"
  int YearIndex() const { return year_index_; }
  int MonthIndex() const { return counter_.month - 1; }
  void SelectYear(int index);   // YearBoxChange
  void SelectMonth(int index);  // MonthBoxChange
  // An up-down click: the wheel's new position, held to 0-9.
  void SetDigit(int place, int position);
  int Digit(int place) const;

  std::string ManufactureNo() const;  // RebuildManufactureNo
  const ManufactureCounter& Counter() const { return counter_; }

 private:
  ManufactureCounter counter_;
  std::vector<int> years_;
  int year_index_ = 0;
};

// "Model": OK closes only with a family chosen.
class ModelChoiceModel {
 public:
  enum class LabelColour : std::uint8_t { kBlack, kBlue, kNavy };
  void Show();            // nothing chosen, "Unknown Selected"
  void Choose(int item);  // ModelGroupClick
  // Button1Click: true when the dialog closes; then Family() is 30 or 40.
  bool Ok() const { return family_ != 0; }
  int Item() const { return item_; }
  int Family() const { return family_; }
  const std::string& Label() const { return label_; }
  LabelColour Colour() const { return colour_; }

 private:
  int item_ = -1;
  int family_ = 0;
  std::string label_ = "Unknown Selected";
  LabelColour colour_ = LabelColour::kBlack;
};

// The port dialog's stored settings. They are kept, never applied to the line.
struct PortDialogSettings {
  std::string port = "COM1";
  int baud = 1200;
  int stop_bits = 0;  // 0 one, 2 two
  int parity = 0;     // 0 none, 1 odd, 2 even
  int byte_size = 8;
};

class PortChoiceModel {
 public:
  enum Group : std::uint8_t { kPort, kBaud, kStop, kParity };
  static const std::array<std::vector<std::string>, 4>& Items();

  // A click stores the group's choice at once.
  void Click(Group group, int item);
  // Select: the four groups' choices stored again.
  void StoreAll();
  // Cancel: the groups show the stored settings again.
  void Cancel();
  int Selected(Group group) const { return selected_[group]; }
  const PortDialogSettings& Stored() const { return stored_; }

 private:
  void Store(Group group);
  std::array<int, 4> selected_{};
  PortDialogSettings stored_;
};

}  // namespace zav::adjust
