#pragma once
// The stand-in printer's download side as a pure function of bytes: each read that reaches it, with
// the line rate it came in at, gives the one answer it sends. Its application speaks one form at one
// rate (plain bytes, or networked frames known by their structure and CRC, since a pseudo-terminal
// carries no parity) and ignores bytes at another rate or in the other form. A flush takes it into
// its boot loader, which answers plain polls with the flushed answer and takes the soft loader and
// the image; then it boots with the new version, takes SLF files (acknowledging networked blocks),
// is busy while it digests one, then lists the SLF's "^T|id|" ids; it records what it receives.
// While it sends the image it may hold the sender off with XOFF, and lose what comes past its
// headroom until its XON went out.
// Faults are model switches. One engine serves one port.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_channel.h"

namespace zav::devices::printer {

struct PrinterModel {
  bool networked = false;            // the form its application speaks
  std::uint32_t rs232_baud = 38400;  // the application's rate in plain form
  std::uint32_t networked_baud = 19200;
  std::uint32_t boot_baud = 0;  // the boot loader's rate; 0 hears every rate
  std::string version_before = "QJX2-100";
  std::string version_after = "QJX2-107";    // another version than the image's: a mismatch after boot
  std::array<char, 2> generation{'C', 'K'};  // bytes 14-15 of the flushed answer ("9P" universal)
  std::array<std::uint8_t, 2> broadcast{0x12, 0x34};
  std::array<std::uint8_t, 5> status_bits{};  // sent as 0x40 | bits (busy, paper out, errors...)
  std::size_t package_size = 0;               // the soft loader the boot loader expects
  std::size_t image_size = 0;                 // the plain image that follows it
  // Faults.
  bool silent = false;                                 // answers nothing
  bool nak = false;                                    // refuses networked SLF blocks
  std::optional<std::vector<std::string>> listed_ids;  // the inventory lists these, not the SLF's
  std::size_t xoff_every = 0;                          // XOFF after this many image bytes (0 never)
  int digest_polls = 2;                                // polls answered busy, ids unlisted, after an SLF
  std::chrono::milliseconds answer_delay{0};           // slow pacing: each answer this late
  std::chrono::milliseconds xon_delay{100};            // XON this long after an XOFF
  std::size_t xoff_headroom = 0;  // bytes it still takes while it holds XOFF (0 no limit); more are lost
  std::size_t boot_quiet_requests = 0;  // a slow reboot: status requests its boot loader leaves unanswered after a flush
  // Kinds of printer.
  bool qjx2 = false;          // the versions it reports begin with 0x47 ("G"), as a QJX2 printer's do
  bool stay_flushed = false;  // powers up in its boot loader and stays there, the image taken or not
};

enum class PrinterStage { kApplication, kBootLoader, kImage };

class DownloadPrinter {
 public:
  explicit DownloadPrinter(PrinterModel model);

  std::vector<std::uint8_t> Feed(std::span<const std::uint8_t> bytes, const platform::LineSettings& line);
  // Bytes the printer sends on its own, model().xon_delay after the answer that asked for them
  // (the XON after an XOFF); taken once.
  std::vector<std::uint8_t> TakeUnasked();
  // A new printer on the line: the application with the first version, nothing received.
  void Replace();
  // Its XON went out: it takes bytes again.
  void Resume();

  PrinterStage stage() const { return stage_; }
  const std::string& version() const { return version_; }
  const std::vector<std::uint8_t>& package() const { return package_; }
  const std::vector<std::uint8_t>& image() const { return image_; }
  // Each SLF transfer (blocks in a row) as received; slf() is the last one.
  const std::vector<std::vector<std::uint8_t>>& slfs() const { return slfs_; }
  std::vector<std::uint8_t> slf() const { return slfs_.empty() ? std::vector<std::uint8_t>{} : slfs_.back(); }
  const std::vector<std::string>& tickets() const { return tickets_; }
  const std::vector<std::string>& controls() const { return controls_; }  // "^z|..." commands
  int flushes() const { return flushes_; }
  std::size_t lost() const { return lost_; }  // bytes that came while it held XOFF, past the headroom
  PrinterModel& model() { return model_; }
  const PrinterModel& model() const { return model_; }

 private:
  std::vector<std::uint8_t> FeedBootLoader(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> FeedApplication(std::span<const std::uint8_t> bytes, std::uint32_t baud);
  std::vector<std::uint8_t> Plain(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> frame);
  std::vector<std::uint8_t> Command(std::span<const std::uint8_t> payload, bool networked);
  std::vector<std::uint8_t> StatusAnswer(bool networked);
  std::vector<std::uint8_t> FlushedAnswer() const;
  std::vector<std::uint8_t> Inventory(bool networked, bool digesting) const;
  bool Digesting();  // one poll less to go while it digests an SLF
  std::vector<std::uint8_t> TakeData(std::span<const std::uint8_t> bytes);
  std::span<const std::uint8_t> WithinHeadroom(std::span<const std::uint8_t> bytes);
  void Flush();
  std::string Reported(const std::string& version) const;
  void TakeSLF(std::span<const std::uint8_t> bytes);

  PrinterModel model_;
  PrinterStage stage_ = PrinterStage::kApplication;
  std::string version_;
  std::vector<std::uint8_t> package_, image_;
  std::vector<std::vector<std::uint8_t>> slfs_;
  std::vector<std::string> tickets_, controls_;
  std::vector<std::string> template_ids_;
  std::vector<std::uint8_t> pending_;  // bytes of a frame not yet complete
  std::uint32_t pending_baud_ = 0;
  bool inventory_asked_ = false;
  bool last_was_slf_ = false;
  int digest_left_ = 0;
  std::size_t since_xoff_ = 0;
  bool held_off_ = false;
  std::size_t taken_held_off_ = 0;
  std::size_t lost_ = 0;
  std::vector<std::uint8_t> unasked_;
  int flushes_ = 0;
  std::size_t quiet_left_ = 0;  // requests the rebooting boot loader still leaves unanswered
};

}  // namespace zav::devices::printer
