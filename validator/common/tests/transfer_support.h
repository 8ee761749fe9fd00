#pragma once
// For the download protocol tests: a transfer observer that keeps what it is told, and firmware
// images of a given size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/validator/testing/firmware_image.h"
#include "validator/common/download_protocol.h"

namespace zav::test_support {

class ProgressLog : public TransferObserver {
 public:
  void OnTransferStart() override { ++starts; }
  void OnBlockSent(unsigned percent) override { percents.push_back(percent); }

  int starts = 0;
  std::vector<unsigned> percents;
};

inline std::vector<std::uint8_t> Firmware(std::size_t size) {
  return *standin::testing::MakeFirmwareImage({size, "ZAV-T ", "V1"});
}

}  // namespace zav::test_support
