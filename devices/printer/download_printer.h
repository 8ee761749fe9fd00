#pragma once
// The stand-in printer's download side as a pure function of bytes: each write that reaches it,
// with the line settings it came in, gives the one reply it sends. It speaks both forms (plain
// bytes and framed networked packets), answers only at its own rate and form, takes a flush into
// its boot loader, records the soft loader, the image, the SLF files and the tickets it receives,
// and boots with the new version. One engine serves one port.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_channel.h"

namespace zav::devices::printer {

struct PrinterModel {
  bool networked = false;         // the form its application speaks
  std::uint32_t rs232_baud = 38400;
  std::uint32_t networked_baud = 19200;
  std::string version_before = "QJX2-100";
  std::string version_after = "QJX2-107";
  std::array<char, 2> generation{'C', 'K'};  // bytes 14-15 of the flushed answer
  std::array<std::uint8_t, 2> broadcast{0x12, 0x34};
  std::uint8_t status_bits[5] = {};  // sent as 0x40 | bits
  std::size_t package_size = 0;      // the soft loader the boot loader expects
  std::size_t image_size = 0;        // the plain image that follows it
};

enum class PrinterStage { kApplication, kBootLoader, kImage };

class DownloadPrinter {
 public:
  explicit DownloadPrinter(PrinterModel model);

  std::vector<std::uint8_t> Feed(std::span<const std::uint8_t> bytes, const platform::LineSettings& line);

  PrinterStage stage() const { return stage_; }
  const std::string& version() const { return version_; }
  const std::vector<std::uint8_t>& package() const { return package_; }
  const std::vector<std::uint8_t>& image() const { return image_; }
  const std::vector<std::uint8_t>& slf() const { return slf_; }
  const std::vector<std::string>& tickets() const { return tickets_; }
  int flushes() const { return flushes_; }
  PrinterModel& model() { return model_; }

 private:
  std::vector<std::uint8_t> Command(std::span<const std::uint8_t> payload, bool networked);
  std::vector<std::uint8_t> FeedNetworked(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> StatusAnswer(bool networked) const;
  std::vector<std::uint8_t> FlushedAnswer() const;
  std::vector<std::uint8_t> Inventory(bool networked) const;
  void TakeSLF(std::span<const std::uint8_t> bytes);

  PrinterModel model_;
  PrinterStage stage_ = PrinterStage::kApplication;
  std::string version_;
  std::vector<std::uint8_t> package_, image_, slf_;
  std::vector<std::string> tickets_;
  std::vector<std::string> template_ids_;
  std::vector<std::uint8_t> frame_;  // a networked frame being gathered
  bool inventory_asked_ = false;
  int flushes_ = 0;
};

}  // namespace zav::devices::printer
