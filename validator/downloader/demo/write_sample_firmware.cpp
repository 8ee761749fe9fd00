// zav-sample-firmware: writes a valid sample validator firmware file for the demo.
//   zav-sample-firmware FILE [--size BYTES] [--model TEXT] [--version TEXT]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "devices/validator/testing/firmware_image.h"
#include "platform/broken_pipe.h"

namespace {

constexpr char kUsage[] =
    "usage: zav-sample-firmware FILE [--size BYTES] [--model TEXT] [--version TEXT]\n"
    "Writes a valid sample validator firmware file (\"VCF\", the version record and its two texts,\n"
    "a fixed payload up to BYTES, default 100000) for the demo.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Leaves size untouched on failure. Text without digits stops at its start and "100k" stops at the
// k, so both are refused. The upper limit is 67108864 bytes; it also catches overflow, where
// strtoull returns its largest value.
bool ParseSize(const char* text, std::size_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value > (1ull << 26)) return false;
  size = static_cast<std::size_t>(value);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  // Looked for before anything else, so help is printed even when the other arguments are wrong.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  const std::string file = argv[1];
  standin::testing::FirmwareSpec sample;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Options come in pairs, so a name at the end without its value, as in "FILE --size", gives
    // the usage text.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--size") {
      if (!ParseSize(value, sample.size)) return Usage();
    } else if (option == "--model") {
      sample.first_text = value;
    } else if (option == "--version") {
      sample.second_text = value;
    } else {
      return Usage();
    }
  }
  const auto image = standin::testing::MakeFirmwareImage(sample);
  // Tested before the output is opened: a refused size or text leaves an existing file as it was.
  if (!image) {
    std::fprintf(stderr, "zav-sample-firmware: size below %zu bytes or a text over 255 characters\n",
                 standin::testing::MinimumFirmwareSize(sample));
    return 2;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
  // Closing flushes the last bytes and records a failure in the stream, so the one test below
  // covers opening, writing and closing.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zav-sample-firmware: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}
