/*
 * Splits a bar-separated string into label and pattern pairs for file dialogs.
 */
#include "printer/core/ui/dialog_filters.h"

#include <QString>

namespace zav::printer {

std::vector<ui::FileFilter> DialogFilters(std::string_view text) {
  const QStringList parts = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split('|');
  std::vector<ui::FileFilter> filters;
  // A last part without a partner is dropped: "A|*.a|B" gives one filter.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
  return filters;
}

}  // namespace zav::printer
