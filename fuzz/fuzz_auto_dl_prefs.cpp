// The download preferences image on arbitrary bytes: decoding never reads outside the image, and a
// decoded and repaired record encodes to a full image that decodes to the same record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "printer/download/auto_dl_pref_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::printer::download;
  // The record's bytes; a shorter input leaves the rest zero, a longer one is cut.
  std::vector<std::uint8_t> image(kPrefRecordSize, 0);
  std::copy_n(data, std::min(size, kPrefRecordSize), image.begin());
  LogLines repairs;
  AutoDLPrefRecord record = DecodePrefs(image, &repairs);
  RepairPortList(record);
  const std::vector<std::uint8_t> encoded = EncodePrefs(record);
  if (encoded.size() != kPrefRecordSize) std::abort();
  if (!(DecodePrefs(encoded) == record)) std::abort();
  return 0;
}
