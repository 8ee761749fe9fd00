/*
 * Plays a printer that takes a firmware download: bytes go in with the line's settings, and the
 * answer bytes come back. In the application stage it serves plain requests or networked frames,
 * both of which end in Command. A flush moves it to the boot loader, where data fills first the
 * package and then the image; a full image normally returns it to the application with the new
 * version. Bytes of an unfinished frame wait in pending_ between calls. After an XOFF the caller
 * collects the XON with TakeUnasked and ends the hold-off with Resume.
 */
#include "devices/printer/download_printer.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "validator/common/crc16_kermit.h"

namespace zav::devices::printer {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
// The length field is a single byte, so no frame can be longer.
constexpr std::size_t kLongestFrame = 255;
const std::vector<std::uint8_t> kAcknowledge{0x02, 0x01, 0x05, 0xCD, 0xFB};
const std::vector<std::uint8_t> kNak{0x02, 0x00};

// Only a view: it must not outlive the bytes. Zero bytes inside are kept because the size is
// passed along.
std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The length byte counts the whole frame, three bytes ahead of the payload and two of CRC after
// it: a payload of 10 gives 15. It fits one byte for payloads up to 250.
std::vector<std::uint8_t> Framed(std::string_view payload, std::uint8_t address) {
  std::vector<std::uint8_t> frame(payload.size() + 3);
  frame[0] = kStx;
  frame[1] = address;
  frame[2] = static_cast<std::uint8_t>(payload.size() + 5);
  std::copy(payload.begin(), payload.end(), frame.begin() + 3);
  const std::uint16_t crc = Crc16Kermit(0, frame);
  // Low byte first, which makes the CRC over the complete frame come out as 0; IsFrame relies on
  // that.
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

bool IsPing(std::span<const std::uint8_t> bytes) {
  return bytes.size() == 2 && bytes[0] == kStx && bytes[1] == 0;
}

// The bytes are exactly one networked frame: STX, address, its length, CRC-16/KERMIT over it all.
bool IsFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 5 && bytes[0] == kStx && bytes[2] == bytes.size() && Crc16Kermit(0, bytes) == 0;
}

// The length of the networked frame or ping at the start of `bytes`, 0 when none is there.
std::size_t LeadingFrameLength(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && IsPing(bytes.first(2))) return 2;
  if (bytes.size() >= 5 && bytes[0] == kStx && bytes[2] >= 5 && bytes[2] <= bytes.size() &&
      IsFrame(bytes.first(bytes[2]))) {
    return bytes[2];
  }
  return 0;
}

bool IsStatusRequest(std::string_view text) {
  // The explicit length keeps the final zero byte, which a plain literal would end at.
  return text == std::string_view("\x05\x0D\x0A\x00", 4) || text == "\x05";
}

// The length of the fixed plain request at the start of `text`, 0 when none is: requests that
// came close together arrive in one read.
std::size_t PlainRequestLength(std::string_view text) {
  // A lone 0x05 counts only when nothing follows it; otherwise it may be the start of the
  // four-byte request or of data.
  if (text == "\x05") return 1;
  for (const std::string_view request :
       {std::string_view("\x05\x0D\x0A\x00", 4), std::string_view("^l|Ic|^"), std::string_view("^r|^"),
        std::string_view("\x1b[^]\x1b"), std::string_view("^F|XALL-$0$|^")}) {
    if (text.starts_with(request)) return request.size();
  }
  // This request has no fixed length and runs to the first "|^": for "^z|A|^" that is found at 4,
  // giving 6.
  if (const auto end = text.find("|^"); text.starts_with("^z|") && end != std::string_view::npos)
    return end + 2;
  return 0;
}

}  // namespace

// The stage and version are worked out from model_, not from the moved-from parameter, so model_
// has to be declared before both in the class.
DownloadPrinter::DownloadPrinter(PrinterModel model)
    : model_(std::move(model)),
      stage_(model_.stay_flushed ? PrinterStage::kBootLoader : PrinterStage::kApplication),
      version_(Reported(model_.version_before)) {}

// A QJX2 printer's version gets a leading G once, and the result is cut to 20 characters: QJX2-100
// becomes GQJX2-100, while a version already starting with G stays as it is.
std::string DownloadPrinter::Reported(const std::string& version) const {
  if (!model_.qjx2 || version.starts_with('G')) return version;
  return ("G" + version).substr(0, 20);
}

// Also clears the count of bytes taken, so the next hold-off starts with its full headroom. The
// total of lost bytes stays.
void DownloadPrinter::Resume() {
  held_off_ = false;
  taken_held_off_ = 0;
}

// Starts a loading from nothing. The received SLFs, the tickets and the version are kept; the
// version changes only when an image is complete.
void DownloadPrinter::Flush() {
  ++flushes_;
  quiet_left_ = model_.boot_quiet_requests;
  stage_ = PrinterStage::kBootLoader;
  package_.clear();
  image_.clear();
  since_xoff_ = 0;
}

// Only the model survives: counts, received data and stage return to their initial state, and the
// version is the one from before the download again.
void DownloadPrinter::Replace() {
  const PrinterModel model = model_;
  *this = DownloadPrinter(model);
}

std::vector<std::uint8_t> DownloadPrinter::TakeUnasked() { return std::exchange(unasked_, {}); }

std::vector<std::uint8_t> DownloadPrinter::Feed(std::span<const std::uint8_t> bytes,
                                                const platform::LineSettings& line) {
  if (model_.silent || bytes.empty()) return {};
  if (stage_ != PrinterStage::kApplication) {
    // Bytes at another rate are dropped whole; zero stands for a loader that hears every rate.
    if (model_.boot_baud != 0 && line.baud != model_.boot_baud) return {};
    return FeedBootLoader(bytes);
  }
  return FeedApplication(bytes, line.baud);
}

std::vector<std::uint8_t> DownloadPrinter::FeedBootLoader(std::span<const std::uint8_t> bytes) {
  // A networked frame's STX comes alone: keep it until the rest shows whether it was a frame.
  if (pending_.empty() && bytes.size() == 1 && bytes[0] == kStx) {
    pending_.assign(1, kStx);
    return {};
  }
  // The held STX goes back in front of the new bytes, so if it was data after all it is stored in
  // its place.
  std::vector<std::uint8_t> chunk = std::exchange(pending_, {});
  chunk.insert(chunk.end(), bytes.begin(), bytes.end());
  // Polls that came close together arrive in one read: frames and plain requests at the front are
  // not data. The boot loader ignores frames and answers plain status requests.
  std::span<const std::uint8_t> rest(chunk);
  std::vector<std::uint8_t> answer;
  for (;;) {
    if (const std::size_t frame = LeadingFrameLength(rest)) {
      rest = rest.subspan(frame);
    } else if (const std::size_t length = PlainRequestLength(Text(rest))) {
      const std::string_view request = Text(rest.first(length));
      if (IsStatusRequest(request)) {
        // With boot_quiet_requests at 2, the first two status requests after a flush get nothing
        // and the third is answered.
        if (quiet_left_ > 0) {
          --quiet_left_;
        } else {
          answer = FlushedAnswer();
        }
      }
      if (request == "^F|XALL-$0$|^") Flush();  // a new flush starts the loading over
      rest = rest.subspan(length);
    } else {
      break;
    }
  }
  if (!rest.empty()) {
    // One call gives one answer, so an XOFF takes the place of a status answer from the same read.
    if (auto flow = TakeData(rest); !flow.empty()) answer = std::move(flow);
  }
  return answer;
}

// Cuts what arrives during a hold-off to the room left and counts the rest as lost. With a
// headroom of 100 and 80 already taken, 50 more bytes give 20 kept and 30 lost. A headroom of 0
// means no limit.
std::span<const std::uint8_t> DownloadPrinter::WithinHeadroom(std::span<const std::uint8_t> bytes) {
  if (!held_off_ || model_.xoff_headroom == 0) return bytes;
  // The inner min keeps the unsigned subtraction from wrapping below zero.
  const std::size_t room = model_.xoff_headroom - std::min(model_.xoff_headroom, taken_held_off_);
  const std::size_t taken = std::min(room, bytes.size());
  lost_ += bytes.size() - taken;
  taken_held_off_ += taken;
  return bytes.first(taken);
}

std::vector<std::uint8_t> DownloadPrinter::TakeData(std::span<const std::uint8_t> bytes) {
  bytes = WithinHeadroom(bytes);
  if (stage_ == PrinterStage::kBootLoader) {
    // One read may span both parts: with 10 bytes missing from the package, 30 bytes put 10 there
    // and the other 20 into the image.
    const std::size_t take = std::min(bytes.size(), model_.package_size - package_.size());
    package_.insert(package_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (package_.size() == model_.package_size) stage_ = PrinterStage::kImage;
  }
  if (stage_ != PrinterStage::kImage || bytes.empty()) return {};
  const std::size_t take = std::min(bytes.size(), model_.image_size - image_.size());
  image_.insert(image_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  // Tested before the XOFF count, so the bytes that complete the image never draw an XOFF. A
  // printer that stays flushed remains in the image stage and ignores further data until a new
  // flush.
  if (image_.size() == model_.image_size) {
    if (model_.stay_flushed) return {};
    stage_ = PrinterStage::kApplication;
    version_ = Reported(model_.version_after);
    return {};
  }
  since_xoff_ += take;
  if (model_.xoff_every == 0 || since_xoff_ < model_.xoff_every) return {};
  // The count restarts at 0 without carrying the excess: at an XOFF every 1000 bytes, two reads of
  // 600 give one XOFF and the next count begins afresh.
  since_xoff_ = 0;
  held_off_ = true;
  // The XOFF is the direct answer; the XON waits here until TakeUnasked fetches it, so its timing
  // is up to the caller.
  unasked_.assign(1, kXon);
  return {kXoff};
}

std::vector<std::uint8_t> DownloadPrinter::FeedApplication(std::span<const std::uint8_t> bytes,
                                                           std::uint32_t baud) {
  const std::uint32_t own = model_.networked ? model_.networked_baud : model_.rs232_baud;
  // A change of rate breaks off a half-received frame. This comes before the rate check, so bytes
  // at a wrong rate discard it too.
  if (baud != pending_baud_) pending_.clear();
  pending_baud_ = baud;
  if (baud != own) return {};
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<std::uint8_t> answer;
  while (!pending_.empty()) {
    if (pending_[0] != kStx) {
      // Anything not starting with STX is handled as plain text in one go, up to the end of what
      // has arrived.
      answer = Plain(std::exchange(pending_, {}));
      break;
    }
    if (pending_.size() >= 2 && pending_[1] == 0) {  // the ping
      pending_.erase(pending_.begin(), pending_.begin() + 2);
      // A networked inventory takes two steps: the request only sets the flag, and the next ping
      // fetches the list and clears it.
      if (model_.networked && inventory_asked_) {
        inventory_asked_ = false;
        answer = Inventory(true, Digesting());
      }
      continue;
    }
    // Either the length byte is not here yet or the frame is incomplete; wait for the next read.
    // Lengths below 5 cannot be a frame and go on to be rejected.
    if (pending_.size() < 3 || (pending_[2] >= 5 && pending_.size() < pending_[2])) {
      if (pending_.size() > kLongestFrame) pending_.clear();
      break;
    }
    const std::size_t length = pending_[2];
    const std::span<const std::uint8_t> candidate(pending_.data(), std::min(length, pending_.size()));
    if (length < 5 || !IsFrame(candidate)) {
      // Drops just the STX and looks again from the next byte, so a real frame behind a false
      // start is still found.
      pending_.erase(pending_.begin());
      continue;
    }
    // Copied because candidate points into pending_, which the erase below shifts.
    const std::vector<std::uint8_t> frame(candidate.begin(), candidate.end());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
    // A printer on plain RS232 still removes frames from the input but gives them no answer.
    if (model_.networked) answer = Frame(frame);
  }
  return answer;
}

std::vector<std::uint8_t> DownloadPrinter::Plain(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> answer;
  while (!bytes.empty()) {
    // Polls of both forms that piled up while it was busy arrive in one read; frames are not for it.
    if (const std::size_t frame = LeadingFrameLength(bytes)) {
      bytes = bytes.subspan(frame);
      continue;
    }
    const std::size_t length = PlainRequestLength(Text(bytes));
    // Text that is no fixed request is taken as one block to the end of the read; this is how SLF
    // data gets through.
    const auto request = length == 0 ? bytes : bytes.first(length);
    // The special control goes out raw in either form; the rest only in plain form.
    if (!model_.networked || Text(request).starts_with("^z|")) {
      if (auto reply = Command(request, false); !reply.empty()) answer = std::move(reply);
    }
    bytes = bytes.subspan(request.size());
  }
  return answer;
}

std::vector<std::uint8_t> DownloadPrinter::Frame(std::span<const std::uint8_t> frame) {
  // This address alone asks for the status; the payload is not looked at.
  if (frame[1] == 0x12) return StatusAnswer(true);
  // Strips the three leading bytes and the CRC. IsFrame has ensured at least 5 bytes, so the size
  // cannot wrap.
  return Command(frame.subspan(3, frame.size() - 5), true);
}

std::vector<std::uint8_t> DownloadPrinter::Command(std::span<const std::uint8_t> payload, bool networked) {
  const std::string_view text = Text(payload);
  // Returns before last_was_slf_ is touched, so a control sent between two SLF blocks does not
  // split the SLF.
  if (text.starts_with("^z|")) {
    controls_.emplace_back(text);
    return {};
  }
  // An SLF block has no mark of its own: whatever is none of the known requests counts as one.
  const bool slf_block = !IsStatusRequest(text) && text != "^l|Ic|^" && text != "^r|^" &&
                         text != std::string_view("\0\0\0\0\0", 5) &&
                         text.find("^F|XALL-$0$|^") == std::string_view::npos && !text.starts_with("^j|^") &&
                         !text.starts_with("QZL80") && text != "\x1b[^]\x1b";
  // Blocks in a row form one SLF and any other request ends it: block, block, status, block makes
  // two SLFs.
  const bool continues_slf = std::exchange(last_was_slf_, slf_block);
  if (slf_block) {
    if (networked && model_.nak) return kNak;
    if (!continues_slf) slfs_.emplace_back();
    TakeSLF(payload);
    return networked ? kAcknowledge : std::vector<std::uint8_t>{};
  }
  if (IsStatusRequest(text)) return StatusAnswer(false);
  if (text == "^l|Ic|^") {
    if (networked) {
      inventory_asked_ = true;
      return {};
    }
    return Inventory(false, Digesting());
  }
  if (text.find("^F|XALL-$0$|^") != std::string_view::npos) {
    Flush();
    return networked ? kAcknowledge : std::vector<std::uint8_t>{};
  }
  if (text.starts_with("^j|^") || text.starts_with("QZL80")) tickets_.emplace_back(text);
  return {};
}

// Needs an SLF already open in slfs_, which Command sees to. All of it is scanned again after each
// block because an id may be split: "^T|A" yields nothing, and "B|" after it completes AB.
// Clearing the ids first avoids duplicates.
void DownloadPrinter::TakeSLF(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t>& slf = slfs_.back();
  slf.insert(slf.end(), bytes.begin(), bytes.end());
  template_ids_.clear();
  const std::string_view all = Text(slf);
  for (auto at = all.find("^T|"); at != std::string_view::npos; at = all.find("^T|", at + 3)) {
    const auto end = all.find('|', at + 3);
    if (end == std::string_view::npos) break;
    // Empty ids and those starting with x are left out of the library.
    if (end > at + 3 && all[at + 3] != 'x') template_ids_.emplace_back(all.substr(at + 3, end - at - 3));
  }
  digest_left_ = model_.digest_polls;
}

// Asking uses up one poll, so call it once per answer. With digest_polls at 2, two answers report
// digesting and the third does not; status and inventory requests draw on the same count.
bool DownloadPrinter::Digesting() {
  if (digest_left_ == 0) return false;
  --digest_left_;
  return true;
}

std::vector<std::uint8_t> DownloadPrinter::StatusAnswer(bool networked) {
  std::string payload = "*S|1|" + version_ + "|";
  const bool digesting = Digesting();
  for (std::size_t i = 0; i < model_.status_bits.size(); ++i) {
    std::uint8_t bits = model_.status_bits[i];
    if (i == 0 && digesting) bits |= 0x20;  // busy while it digests an SLF
    // Bit 0x40 is set in each status byte: paper out while digesting is 0x24 and goes out as 0x64.
    payload += static_cast<char>(0x40 | bits);
    payload += '|';
  }
  payload += "?P ?*";
  if (networked) return Framed(payload, 0x92);
  return {payload.begin(), payload.end()};
}

std::vector<std::uint8_t> DownloadPrinter::FlushedAnswer() const {
  std::string answer = "\x02";
  answer += static_cast<char>(model_.broadcast[0]);
  answer += static_cast<char>(model_.broadcast[1]);
  answer += "SBL 1234...";
  // The 14 bytes before this put the generation at bytes 14 and 15, counted from 0; dots then fill
  // the answer to 24 bytes.
  answer += model_.generation[0];
  answer += model_.generation[1];
  answer.resize(24, '.');
  return {answer.begin(), answer.end()};
}

std::vector<std::uint8_t> DownloadPrinter::Inventory(bool networked, bool digesting) const {
  std::string ids;
  // A list given in the model overrides the ids found in the SLF. While digesting, either one is
  // reported as empty.
  const auto& listed = model_.listed_ids ? *model_.listed_ids : template_ids_;
  if (!digesting) {
    for (const auto& id : listed) ids += (ids.empty() ? "" : ",") + id;
  }
  if (networked) {
    std::string text = "Library\rLI5 templates :" + ids + "|*";
    // Pads short lists with spaces to 31 characters: without ids the text has 25, so 6 are added.
    text.resize(std::max<std::size_t>(text.size(), 31), ' ');
    return Framed(text, 0x92);
  }
  const std::string text = std::string(20, '-') + "\r\nLibrary:" + ids + "|*\r\n";
  return {text.begin(), text.end()};
}

}  // namespace zav::devices::printer
