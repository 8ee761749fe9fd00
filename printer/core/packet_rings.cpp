/*
 * Holds packets to send and packets received in two rings of slots, and renders slots as list
 * rows. On the transmit side Add fills the write slot or refuses, Take copies out the packet at
 * the read slot and marks it as sending, and Finish frees it if it is still the same packet. The
 * receive side does not refuse: Add overwrites its slot and clears the next. Each ring has its own
 * mutex, which the helpers ending in Locked expect the caller to hold.
 */
#include "printer/core/packet_rings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zav::printer {

PacketStamp StampOf(const ClockRecord& clock) {
  return PacketStamp{clock.month, clock.day, clock.year, clock.hour, clock.minute};
}

std::string SlotCaption(unsigned slot) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u", slot);
  return text;
}

std::string StampText(const PacketStamp& s) {
  char text[64];
  // Hour and minute merge into one number: 9 and 5 give 905, printed as "0905 Hrs".
  std::snprintf(text, sizeof text, "%04d Hrs on %02d/%02d/%04d     ", s.hour * 100 + s.minute, s.month, s.day,
                s.year);
  return text;
}

namespace {
std::string SizeText(long long length) { return std::to_string(length) + " bytes"; }

// A packet's text as a row shows it: up to its first NUL, at most kRowTextLimit characters.
std::string RowText(const std::vector<std::uint8_t>& bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(end - bytes.begin()), kRowTextLimit);
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

unsigned ClampCapacity(unsigned capacity) { return std::clamp(capacity, kMinRingCapacity, kRingSlots); }
}  // namespace

// Blanks are skipped wherever they stand, so "1 2" gives 12, and a field of blanks or of length 0
// gives 0. Another non-digit, or a length beyond the text, gives -1.
int ConvertToNumber(std::string_view text, std::size_t length) {
  if (length > text.size()) return -1;
  long long value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    digits = true;
    // Capping at every step keeps the sum from overflowing however many digits come: 9999999999
    // gives 2147483647.
    value = std::min<long long>(value * 10 + (c - '0'), 0x7FFFFFFF);
  }
  return digits ? static_cast<int>(value) : 0;
}

int ConvertToNumber(std::string_view text, std::size_t length, ExceptionLog& log) {
  // Starts at -1, so a conversion that throws is logged and reads as a bad number.
  int value = -1;
  Guarded(log, "%s - ConvertToNumber", [&] { value = ConvertToNumber(text, length); });
  return value;
}

// ---- transmit ring

TransmitRing::Added TransmitRing::Add(std::span<const std::uint8_t> bytes, const PacketStamp& stamp) {
  if (bytes.empty()) return Added::kNothing;
  std::lock_guard lock(mutex_);
  // SetCapacity leaves the indices alone, so one beyond a lowered capacity is brought back to 0 at
  // its next use.
  if (write_ >= capacity_) write_ = 0;
  Slot& slot = slots_[write_];
  if (slot.bytes) return Added::kRefused;
  slot.bytes.emplace(bytes.begin(), bytes.end());
  slot.stamp = stamp;
  ++slot.generation;
  write_ = write_ + 1 >= capacity_ ? 0 : write_ + 1;
  // Tells the caller early that the ring is full at this point: the next Add is refused unless
  // that slot is freed first.
  return slots_[write_].bytes ? Added::kStoredNextFull : Added::kStored;
}

TransmitRing::Step TransmitRing::Take(Taken& taken) {
  std::lock_guard lock(mutex_);
  if (read_ >= capacity_) read_ = 0;
  if (write_ >= capacity_) write_ = 0;
  // Equal indices mean either empty or full; the slot's content decides. With a packet in the slot
  // the ring has wrapped round and there is work to take.
  if (write_ == read_ && !slots_[read_].bytes) return Step::kEmpty;
  Slot& slot = slots_[read_];
  // A slot emptied by Free leaves a hole. Each call steps over one: with read at 3, slot 3 freed
  // and slot 4 filled, this call returns kSkipped and the next takes slot 4.
  if (!slot.bytes) {
    read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
    return Step::kSkipped;
  }
  taken.slot = read_;
  taken.generation = slot.generation;
  // The packet is copied and stays in its slot until Finish, so it keeps its row, shown as
  // sending, and Add cannot reuse the slot meanwhile.
  taken.bytes = *slot.bytes;
  sending_ = read_;
  return Step::kTaken;
}

bool TransmitRing::Finish(const Taken& taken) {
  std::lock_guard lock(mutex_);
  if (sending_ == taken.slot) sending_ = kNoSlot;
  Slot& slot = slots_[taken.slot];
  // The slot may have been freed and refilled during the send. Taken at generation 7, it is at 8
  // after Free and 9 after Add, so the newer packet is kept and false returned.
  if (!slot.bytes || slot.generation != taken.generation) return false;
  FreeLocked(taken.slot);
  if (read_ == taken.slot) read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
  return true;
}

void TransmitRing::ClearSendingMark(unsigned slot) {
  std::lock_guard lock(mutex_);
  if (sending_ == slot) sending_ = kNoSlot;
}

void TransmitRing::FreeLocked(unsigned slot) {
  if (slot >= kRingSlots) return;
  slots_[slot].bytes.reset();
  slots_[slot].stamp = {};
  // Raised even for an empty slot, so a copy taken earlier cannot match the slot again after a
  // free.
  ++slots_[slot].generation;
}

void TransmitRing::Free(unsigned slot) {
  std::lock_guard lock(mutex_);
  FreeLocked(slot);
}

void TransmitRing::FreeAll() {
  std::lock_guard lock(mutex_);
  // Goes through all slots rather than up to the capacity, so packets left above a lowered
  // capacity are freed too.
  for (unsigned i = 0; i < kRingSlots; ++i) FreeLocked(i);
  write_ = read_ = 0;
  sending_ = kNoSlot;
}

void TransmitRing::SetCapacity(unsigned capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = ClampCapacity(capacity);
}

unsigned TransmitRing::Capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

unsigned TransmitRing::SendingMark() const {
  std::lock_guard lock(mutex_);
  return sending_;
}

bool TransmitRing::Empty() const { return Used() == 0; }

std::size_t TransmitRing::Used() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.bytes.has_value(); }));
}

std::optional<ListRow> TransmitRing::RowLocked(unsigned slot) const {
  if (slot >= kRingSlots || !slots_[slot].bytes || slots_[slot].bytes->empty()) return std::nullopt;
  return ListRow{slot, SlotCaption(slot), SizeText(static_cast<long long>(slots_[slot].bytes->size())),
                 sending_ == slot ? kSendingStatus : kPendingStatus, StampText(slots_[slot].stamp)};
}

std::optional<ListRow> TransmitRing::Row(unsigned slot) const {
  std::lock_guard lock(mutex_);
  return RowLocked(slot);
}

std::vector<ListRow> TransmitRing::Rows() const {
  std::lock_guard lock(mutex_);
  std::vector<ListRow> rows;
  // Lists only slots below the capacity, while Used counts the whole array; after the capacity is
  // lowered the two can differ.
  for (unsigned i = 0; i < capacity_; ++i)
    if (auto row = RowLocked(i)) rows.push_back(std::move(*row));
  return rows;
}

std::vector<std::uint8_t> TransmitRing::Packet(unsigned slot) const {
  std::lock_guard lock(mutex_);
  if (slot >= kRingSlots || !slots_[slot].bytes) return {};
  return *slots_[slot].bytes;
}

// ---- receive ring

ListRow ReceiveRing::Add(std::span<const std::uint8_t> text, int length, const PacketStamp& stamp) {
  std::lock_guard lock(mutex_);
  if (write_ >= capacity_) write_ = 0;
  // A negative length counts as 0. The stored bytes end at this limit or at the first NUL, but the
  // slot keeps the length as given: five bytes "AB", NUL, "CD" with length 10 store "AB" and show
  // "10 bytes".
  const std::size_t limit = std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(length, 0)));
  const auto end =
      std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{0});
  Slot& slot = slots_[write_];
  slot.bytes.emplace(text.begin(), end);
  slot.length = length;
  slot.stamp = stamp;
  ListRow row = RowLocked(write_);
  write_ = write_ + 1 >= capacity_ ? 0 : write_ + 1;
  // Drops the oldest packet once the ring has gone round, and leaves a gap after the newest.
  // Storing in the last slot clears slot 0.
  slots_[write_] = Slot{};
  return row;
}

ListRow ReceiveRing::RowLocked(unsigned slot) const {
  // The slot must hold a packet, since its bytes are read without a check; Add has just filled it
  // and Rows tests it first.
  const Slot& s = slots_[slot];
  return ListRow{slot, SlotCaption(slot), SizeText(s.length), RowText(*s.bytes), StampText(s.stamp)};
}

void ReceiveRing::Free(unsigned slot) {
  std::lock_guard lock(mutex_);
  if (slot < kRingSlots) slots_[slot] = Slot{};
}

void ReceiveRing::FreeAll() {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) slot = Slot{};
  write_ = 0;
}

void ReceiveRing::SetCapacity(unsigned capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = ClampCapacity(capacity);
}

unsigned ReceiveRing::Capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

std::size_t ReceiveRing::Used() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.bytes.has_value(); }));
}

std::vector<ListRow> ReceiveRing::Rows() const {
  std::lock_guard lock(mutex_);
  std::vector<ListRow> rows;
  for (unsigned i = 0; i < capacity_; ++i)
    if (slots_[i].bytes && slots_[i].length != 0) rows.push_back(RowLocked(i));
  return rows;
}

std::vector<std::uint8_t> ReceiveRing::Packet(unsigned slot) const {
  std::lock_guard lock(mutex_);
  if (slot >= kRingSlots || !slots_[slot].bytes) return {};
  return *slots_[slot].bytes;
}

}  // namespace zav::printer
