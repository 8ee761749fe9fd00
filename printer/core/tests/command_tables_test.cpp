/*
 * Pins the command tables and fixed packets to expected bytes written out here as hex or text, and
 * checks the access code list and the version line. Table entries are compared index by index, so
 * an entry's position counts as much as its bytes, and an insertion shifts all that follow. Framed
 * packets are checked twice: against their literal bytes, and by working out their length and
 * checksum again.
 */
#include "printer/core/command_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "validator/common/crc16_kermit.h"

namespace zav::printer {
namespace {

// Reads numbers parted by spaces until one fails to parse, so "1B 40" gives the two bytes 0x1B and
// 0x40. A token that is not hex ends the reading without an error and leaves a shorter result, and
// a value above FF keeps only its low byte.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  std::istringstream in(hex);
  unsigned value = 0;
  while (in >> std::hex >> value) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

TEST(EscCommandTable, EveryEntryByteForByte) {
  const char* golden[] = {"1B",
                          "1B 40",
                          "1B 28 55 01 00 14",
                          "1B 28 43 02 00 84 03",
                          "1B 28 63 04 00",
                          "1B 40 1B 32 1B 43 0E",
                          "1B 43 00 06",
                          "1B 4E 10",
                          "1B 4F",
                          "1B 51 02",
                          "1B 6C 10",
                          "1B 2B 20",
                          "1B 20 20",
                          "1B 30",
                          "1B 32",
                          "1B 33 20",
                          "1B 19 52",
                          "0E",
                          "0F",
                          "12",
                          "14",
                          "1B 21 01",
                          "1B 28 74 08 00 02 30 78 00",
                          "1B 45",
                          "1B 46",
                          "1B 4D",
                          "1B 50",
                          "1B 57 30",
                          "1B 57 31",
                          "1B 58 24 00 15",
                          "1B 67",
                          "1B 74 30",
                          "1B 77 31",
                          "1B 70 31",
                          "0D",
                          "0A",
                          "0C",
                          "09",
                          "0B",
                          "1B 24",
                          "1B 28 56",
                          "1B 5C",
                          "1B 28 76",
                          "1B 44",
                          "1B 42",
                          "1B 63",
                          "1B 4A 10",
                          "1B 28 47 35 63 35 63 31",
                          "1B 2A",
                          "1B 2E",
                          "1B 28 5E",
                          "1B 36",
                          "1B 37",
                          "1B 2D 30",
                          "1B 53 31",
                          "1B 54",
                          "1B 5B 46 31",
                          "1B 5B 50 31",
                          "1B 5B 63",
                          "1B 5B 53",
                          "1B 5B 53 65",
                          "20",
                          "1B 56 20",
                          "1B 5B 63 66",
                          "1B 5B 5E 5D 1B"};
  const auto& table = EscCommandTable();
  // Must stop the test on a mismatch, because the loop uses the table's size to index the expected
  // list and would run past its end if the table were longer.
  ASSERT_EQ(table.size(), std::size(golden));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i], FromHex(golden[i])) << "entry " << i;
  }
}

TEST(EscCommandTable, EntriesWithZeroBytesStopThereAsText) {
  const auto& table = EscCommandTable();
  // The text form ends at the first zero byte: this entry is 1B 28 55 01 00 14, and only the first
  // four bytes survive. Whoever sends a command must use the bytes, not the text. In these
  // literals a hex escape swallows every hex digit after it; it ends here because "(" is not one.
  EXPECT_EQ(AsText(table[2]), "\x1B(U\x01");
  EXPECT_EQ(AsText(table[3]), "\x1B(C\x02");
  EXPECT_EQ(AsText(table[22]), "\x1B(t\x08");
  EXPECT_EQ(AsText(table[29]), "\x1BX$");
  // An entry without a zero byte comes through whole.
  EXPECT_EQ(AsText(table[8]), "\x1BO");
}

TEST(ZymCommandTable, EveryEntryAsStored) {
  // Entries are compared literally, including the placeholders in angle brackets in entry 3.
  // Entries 8 and 10 hold the same text, and both must stay, since removing one would move every
  // later index.
  const char* golden[] = {
      "^r|^",
      "^j|^",
      "^R|$|DR|^^R|1|R|200|183|300|200|0|0|0|3|1|1|0|1|Hello|^^T|0|R|831|831|1|^^P|0|1|1|^",
      "^P|0|<copies>|<pr1_data>|<pr2_data>|...|<prN_data>|^",
      "^R|1|R|174|96|300|48|0|0|0|3|1|1|0|1|Hello|^",
      "^R|3|R|0|0|80|30||0|0|A|3|0|0|0||^",
      "^T|0|R|831|831|1|^",
      "^P|0|1|1|^",
      "^R|$|DR|^",
      "^R|A^",
      "^R|$|DR|^",
      "^A|8|N|8|X|^",
      "^A|P|^",
      "^L|C|^",
      "^L|2C|^",
      "^O|C|^",
      "^O|D|^",
      "^O|d|^",
      "^|l|^",
      "^l|D|F|$|G|^",
      "^C|^",
      "^C|j|^",
      "\x05",
      "^h|S|^",
      "^b|1|^",
      "^b|0|^",
      "^c|f|^",
      "^c|p|^",
      "^f|1000|^",
      "^f|-100|^",
      "^f|I|^",
      "^f|I|3|^",
      "^s|A|900|^",
      "^s|O|^",
      "^tavg|+|10|%|^",
      "^tavg|-|14|%|^",
      "^z|$|^",
      "^z|V|P|1.20|^",
      "^z|V|S|U|^",
      "^z|P|^",
      "^z|A|1|^",
      "^z|A|0|^",
      "^z|S|0|^",
      "^z|S|1|^",
      "^z|L|J|^",
      "^z|L|T|^",
      "^z|c|100|^"};
  const auto& table = ZymCommandTable();
  // The count is written out, so a new entry needs this number changed as well as the list above.
  // The loop relies on it to stay within that list.
  ASSERT_EQ(table.size(), 47u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Built from the full range of bytes, so a stray zero byte at the end of an entry would show
    // as a difference here, which the cut text form would hide.
    EXPECT_EQ(std::string(table[i].begin(), table[i].end()), golden[i]) << "entry " << i;
  }
}

// The name serves only to label a failure; the golden text is hex in the form FromHex reads.
struct FramePacket {
  const char* name;
  Bytes bytes;
  const char* golden;
};

TEST(FixedPackets, BytesAndLengths) {
  const auto& p = DownloadPackets();
  const auto& f = DefaultFactoryCommands();
  const FramePacket packets[] = {
      {"linkara poll", p.linkara_poll, "02 30 09 5E 72 7C 5E A4 0D"},
      {"serial poll", p.serial_poll, "5E 72 7C 5E"},
      {"empty frame", p.linkara_empty_frame, "02 30 0A 00 00 00 00 00 2B F4"},
      {"short packet", p.short_packet, "02 00"},
      {"acknowledge", p.acknowledge, "02 01 05 CD FB"},
      {"nak", p.nak, "02 00"},
      {"status text", f.status_request_text, "5E 6C 7C 49 63 7C 5E"},
      {"status frame", f.linkara_status_frame, "02 30 0C 5E 6C 7C 49 63 7C 5E 8B AC"},
      {"status request", f.linkara_status_request, "02 12 05 34 44"},
      {"flush", f.linkara_flush, "02 30 12 5E 46 7C 58 41 4C 4C 2D 24 30 24 7C 5E 08 6F"},
      {"flushed answer", f.linkara_flushed_answer, "02 FE FE"},
      {"journal", f.journal_escape, "1B 5B 5E 5D 1B"},
      {"enq", f.enq_request, "05"},
      {"rs232 status", f.rs232_status_request, "05 0D 0A 00"},
      {"rs232 flush", f.rs232_flush, "5E 46 7C 58 41 4C 4C 2D 24 30 24 7C 5E"},
      {"rs232 flushed", f.rs232_flushed_answer, "02 FE FE"},
  };
  // Goes on after a mismatch, so one run names every packet that differs.
  for (const auto& packet : packets) EXPECT_EQ(packet.bytes, FromHex(packet.golden)) << packet.name;
  EXPECT_EQ(p.minimum_inventory_answer, 34u);
}

// Every fixed Linkara frame: STX, address, length = payload + 5, payload, CRC-16/KERMIT of all the
// bytes before it, low byte first.
TEST(FixedPackets, LinkaraFramesCarryTheirLengthAndCrc) {
  const auto& p = DownloadPackets();
  const auto& f = DefaultFactoryCommands();
  // Only packets with the full frame are listed. The two-byte and three-byte answers checked above
  // have no room for a length and a checksum.
  for (const Bytes* frame : {&p.linkara_poll, &p.linkara_empty_frame, &p.acknowledge, &f.linkara_status_frame,
                             &f.linkara_status_request, &f.linkara_flush}) {
    // Guards the code below: taking two from the size of a shorter frame could wrap round, and the
    // third byte might not exist.
    ASSERT_GE(frame->size(), 5u);
    EXPECT_EQ(frame->front(), 0x02);
    // The length counts the whole frame, itself and the checksum included. The poll has 4 payload
    // bytes, so it says 9; the flush has 13 and says 18, which is 0x12.
    EXPECT_EQ((*frame)[2], frame->size());
    // Everything but the checksum itself. For the poll these are the first seven bytes, and its
    // last two, A4 and 0D, stand for the checksum 0x0DA4.
    const auto body = std::span(*frame).first(frame->size() - 2);
    const std::uint16_t crc = Crc16Kermit(0, body);
    EXPECT_EQ((*frame)[frame->size() - 2], crc & 0xFF);
    EXPECT_EQ((*frame)[frame->size() - 1], crc >> 8);
  }
}

TEST(AccessCodeList, TypedCodeMatchesItsOwnSlotOnly) {
  AccessCodeList list;
  // The two codes differ only in case, so each must find its own slot, and a mixed spelling must
  // find neither.
  list.SetSlot(2, "tulq");
  list.SetSlot(3, "TULQ");
  EXPECT_EQ(list.Match("TULQ"), 3);
  EXPECT_EQ(list.Match("tulq"), 2);
  EXPECT_EQ(list.Match("Tulq"), -1);
  // Slots never set must not match an empty entry.
  EXPECT_EQ(list.Match(""), -1);
  // A slot number out of range is refused through the return value. A code that is too long is not
  // refused but cut: 300 characters become 255.
  EXPECT_FALSE(list.SetSlot(12, "x"));
  list.SetSlot(0, std::string(300, 'a'));
  EXPECT_EQ(list.Slot(0).size(), 255u);
  list.Clear();
  EXPECT_EQ(list.Match("TULQ"), -1);
}

TEST(VersionTexts, AboutLine) {
  // The whole line is compared, so a change to any of its parts has to be made here too.
  EXPECT_EQ(AboutVersionLine(), "Version 2.00.019BetaD for Windows Date: 12/4/2008");
}

}  // namespace
}  // namespace zav::printer
