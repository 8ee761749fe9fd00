/*
 * Two stateless membership tests over the download step number, whose sets overlap in 48, 49, 55
 * to 57 and 59 to 62.
 */
#include "printer/download/adl_records.h"

namespace zav::printer::download {

bool InSetA(std::uint8_t step) {
  return step == 21 || (step >= 24 && step <= 30) || step == 33 || (step >= 41 && step <= 44) || step == 48 ||
         step == 49 || (step >= 55 && step <= 57) || (step >= 59 && step <= 62);
}

bool InSetB(std::uint8_t step) { return step == 47 || step == 48 || step == 49 || (step >= 55 && step <= 62); }

}  // namespace zav::printer::download
