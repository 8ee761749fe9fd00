/*
 * Holds the state behind three small dialogs and turns list positions into stored values and back.
 * The manufacture-number model edits its own copy of a counter, which the caller reads back; the
 * family model starts with nothing chosen and accepts two items. The port model keeps the shown
 * selection apart from the stored settings: a click writes from the first to the second, a cancel
 * the other way. Positions outside a list are ignored, while digit positions are clamped.
 */
#include "validator/adjust/models/dialog_models.h"

#include <algorithm>
#include <cstdio>

#include "validator/adjust/core/eeprom_image.h"

namespace zav::adjust {
namespace {

// Indexed by place, 0 being the units; at() throws for a place outside 0 to 5.
constexpr std::array<int, 6> kPlaceValue = {1, 10, 100, 1000, 10000, 100000};
// Same order as the baud texts in Items(), because the item position is the index here.
constexpr std::array<int, 5> kBauds = {1200, 2400, 9600, 19200, 38400};

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

ManufactureNoModel::ManufactureNoModel(const ManufactureCounter& counter, int current_year)
    : counter_(counter) {
  counter_.month = std::clamp(counter_.month, 1, 12);
  counter_.counter = std::clamp(counter_.counter, 0, 999999);
  // Year 25 lists 20 to 30, year 3 lists 0 to 8 and year 97 lists 92 to 99.
  const int first = current_year < 6 ? 0 : current_year - 5;
  for (int year = first; year <= std::min(current_year + 5, 99); ++year) years_.push_back(year);
  // A counter year outside the list is replaced by the current year, so the number shown matches
  // the selected entry.
  const auto found = std::find(years_.begin(), years_.end(), counter_.year);
  if (found != years_.end())
    year_index_ = static_cast<int>(found - years_.begin());
  else
    SelectYear(static_cast<int>(std::find(years_.begin(), years_.end(), current_year) - years_.begin()));
}

std::vector<std::string> ManufactureNoModel::YearItems() const {
  std::vector<std::string> items;
  for (int year : years_) items.push_back(TwoDigits(year));
  return items;
}

void ManufactureNoModel::SelectYear(int index) {
  if (index < 0 || index >= static_cast<int>(years_.size())) return;
  year_index_ = index;
  counter_.year = years_[static_cast<std::size_t>(index)];
}

void ManufactureNoModel::SelectMonth(int index) {
  if (index >= 0 && index < 12) counter_.month = index + 1;
}

// For 123456, place 2 gives 123456 / 100 = 1234, and 1234 % 10 = 4.
int ManufactureNoModel::Digit(int place) const {
  return counter_.counter / kPlaceValue.at(static_cast<std::size_t>(place)) % 10;
}

// Adds the difference at that place alone, so there is no carry into other digits: setting place 2
// of 123456 to 9 adds (9 - 4) * 100 and gives 123956. The counter thus stays within 0 to 999999.
void ManufactureNoModel::SetDigit(int place, int position) {
  const int digit = std::clamp(position, 0, 9);
  counter_.counter += (digit - Digit(place)) * kPlaceValue.at(static_cast<std::size_t>(place));
}

std::string ManufactureNoModel::ManufactureNo() const {
  return FormatManufactureNo(counter_.year, counter_.month, counter_.counter);
}

// Assigning a fresh object restores the member defaults, so a choice from an earlier showing
// cannot satisfy Ok().
void ModelChoiceModel::Show() { *this = ModelChoiceModel(); }

void ModelChoiceModel::Choose(int item) {
  if (item == 0) {
    item_ = 0;
    family_ = 30;
    label_ = "ZAV-3x Selected";
    colour_ = LabelColour::kBlue;
  } else if (item == 1) {
    item_ = 1;
    family_ = 40;
    label_ = "ZAV-4x Selected";
    colour_ = LabelColour::kNavy;
  }
}

// The outer order must follow the Group enum, whose values index this array.
const std::array<std::vector<std::string>, 4>& PortChoiceModel::Items() {
  static const std::array<std::vector<std::string>, 4> kItems = {
      std::vector<std::string>{"COM-1", "COM-2", "COM-3", "COM-4", "COM-5", "COM-6", "COM-7"},
      std::vector<std::string>{"1200 bps", "2400 bps", "9600 bps", "19200 bps", "38400 bps"},
      std::vector<std::string>{"1 stop", "2 stop"},
      std::vector<std::string>{"Non", "Even", "Odd"},
  };
  return kItems;
}

void PortChoiceModel::Click(Group group, int item) {
  if (item < 0 || item >= static_cast<int>(Items()[group].size())) return;
  selected_[group] = item;
  Store(group);
}

void PortChoiceModel::Store(Group group) {
  const int item = selected_[group];
  switch (group) {
    case kPort:
      if (item < 4) stored_.port = "COM" + std::to_string(item + 1);
      break;
    case kBaud: stored_.baud = kBauds[static_cast<std::size_t>(item)]; break;
    case kStop: stored_.stop_bits = item == 0 ? 0 : 2; break;
    // The list shows even before odd, but the stored codes are 1 for odd and 2 for even, so items
    // 1 and 2 swap.
    case kParity: stored_.parity = item == 0 ? 0 : item == 1 ? 2 : 1; break;
  }
  stored_.byte_size = 8;
}

void PortChoiceModel::StoreAll() {
  for (Group group : {kPort, kBaud, kStop, kParity}) Store(group);
}

// Reverses the mappings of Store(), for example 9600 back to item 2. A stored port or baud rate
// that matches no item selects the first one.
void PortChoiceModel::Cancel() {
  int port_item = 0;
  for (int i = 0; i < 7; ++i) {
    if (stored_.port == "COM" + std::to_string(i + 1)) port_item = i;
  }
  selected_[kPort] = port_item;
  const auto baud = std::find(kBauds.begin(), kBauds.end(), stored_.baud);
  selected_[kBaud] = baud == kBauds.end() ? 0 : static_cast<int>(baud - kBauds.begin());
  selected_[kStop] = stored_.stop_bits == 2 ? 1 : 0;
  selected_[kParity] = stored_.parity == 1 ? 2 : stored_.parity == 2 ? 1 : 0;
}

}  // namespace zav::adjust
