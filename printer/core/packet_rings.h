#pragma once
// The transmit and receive rings of the direct-to-port output and their print manager rows.
//
// Each ring changes under its own lock. The comm thread takes a copy of the packet it sends, so a
// delete or a flush never frees bytes being written; every slot carries a generation that moves
// whenever the slot is freed or filled, so the end of a send frees its slot only when it still
// holds the packet sent. Indexes wrap with >=, so a lowered capacity never sends one past slot 999.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/core/clock_record.h"
#include "printer/core/event_log.h"

namespace zav::printer {

inline constexpr unsigned kRingSlots = 1000;
inline constexpr unsigned kNoSlot = 1002;
inline constexpr unsigned kMinRingCapacity = 100;
inline constexpr unsigned kDefaultRingCapacity = 100;
// A row shows at most this many characters of a packet.
inline constexpr std::size_t kRowTextLimit = 100;

struct PacketStamp {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  friend bool operator==(const PacketStamp&, const PacketStamp&) = default;
};
PacketStamp StampOf(const ClockRecord& clock);

// "%04d": a row's caption.
std::string SlotCaption(unsigned slot);
// "%04d Hrs on %02d/%02d/%04d     "
std::string StampText(const PacketStamp& stamp);
// ConvertToNumber: every one of the first `length` characters a digit or a blank, else -1.
int ConvertToNumber(std::string_view text, std::size_t length);
// The same, a failure logged ("%s - ConvertToNumber") and answered with -1.
int ConvertToNumber(std::string_view text, std::size_t length, ExceptionLog& log);

// One list row: caption, size, status, time and date.
struct ListRow {
  unsigned slot = 0;
  std::string caption, size, status, stamp;
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

inline constexpr char kSendingStatus[] = "Sending ";
inline constexpr char kPendingStatus[] = "Pending ";

class TransmitRing {
 public:
  enum class Added { kStored, kStoredNextFull, kRefused, kNothing };
  // StringDirectToSerialPort's ring steps: the exact bytes go in (a NUL inside is data).
  Added Add(std::span<const std::uint8_t> bytes, const PacketStamp& stamp);

  // A packet taken by the comm thread, sent from this copy.
  struct Taken {
    unsigned slot = kNoSlot;
    std::uint64_t generation = 0;
    std::vector<std::uint8_t> bytes;
  };
  enum class Step { kEmpty, kSkipped, kTaken };
  // Steps 1, 2 and 4 of a transmit step: an empty ring reports kEmpty, a free slot is skipped,
  // else the packet at the read index is copied and marked as being sent.
  Step Take(Taken& taken);
  // The send ended with every byte out: the slot is freed and the read index moves on, only if the
  // slot still holds that packet. Returns whether it did.
  bool Finish(const Taken& taken);
  // ClearSendingMark.
  void ClearSendingMark(unsigned slot);

  // FlushThisSCOBuffer.
  void Free(unsigned slot);
  // FlushAppOutputBuffers' ring part.
  void FreeAll();

  // 100 to 1000.
  void SetCapacity(unsigned capacity);
  unsigned Capacity() const;
  unsigned SendingMark() const;
  bool Empty() const;
  std::size_t Used() const;
  // The row of a slot (nothing when free) and all rows in slot order.
  std::optional<ListRow> Row(unsigned slot) const;
  std::vector<ListRow> Rows() const;
  std::vector<std::uint8_t> Packet(unsigned slot) const;

 private:
  struct Slot {
    std::optional<std::vector<std::uint8_t>> bytes;
    PacketStamp stamp;
    std::uint64_t generation = 0;
  };
  std::optional<ListRow> RowLocked(unsigned slot) const;
  void FreeLocked(unsigned slot);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_ = std::vector<Slot>(kRingSlots);
  unsigned capacity_ = kDefaultRingCapacity;
  unsigned write_ = 0;
  unsigned read_ = 0;
  unsigned sending_ = kNoSlot;
};

class ReceiveRing {
 public:
  // NewPacketToSCIPrintMgr's ring steps: overwrites the oldest packet, keeps one slot ahead free.
  // Stores the text up to its first NUL, at most `length` bytes; `length` is the size shown.
  // Returns the slot and its row.
  ListRow Add(std::span<const std::uint8_t> text, int length, const PacketStamp& stamp);
  void Free(unsigned slot);
  void FreeAll();
  void SetCapacity(unsigned capacity);
  unsigned Capacity() const;
  std::size_t Used() const;
  std::vector<ListRow> Rows() const;
  std::vector<std::uint8_t> Packet(unsigned slot) const;

 private:
  struct Slot {
    std::optional<std::vector<std::uint8_t>> bytes;
    int length = 0;
    PacketStamp stamp;
  };
  ListRow RowLocked(unsigned slot) const;

  mutable std::mutex mutex_;
  std::vector<Slot> slots_ = std::vector<Slot>(kRingSlots);
  unsigned capacity_ = kDefaultRingCapacity;
  unsigned write_ = 0;
};

}  // namespace zav::printer
