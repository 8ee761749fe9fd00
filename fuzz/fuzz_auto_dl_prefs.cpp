// The download preferences image on arbitrary bytes: decoding never reads outside the image, and a
// decoded and repaired record encodes to a full image that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "printer/download/auto_dl_pref_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::printer::download;
  std::vector<std::uint8_t> image(kPrefRecordSize, 0);
  for (std::size_t i = 0; i < size; ++i) image[i % kPrefRecordSize] ^= data[i];
  LogLines repairs;
  AutoDLPrefRecord record = DecodePrefs(image, &repairs);
  RepairPortList(record);
  const std::vector<std::uint8_t> encoded = EncodePrefs(record);
  if (encoded.size() != kPrefRecordSize) std::abort();
  if (!(DecodePrefs(encoded) == record)) std::abort();
  return 0;
}
