/*
 * Runs the printer link against a scripted port, a scripted printer and a manual clock. Init opens
 * and sets up the port; after that each tick first takes in what the printer answered and then
 * sends one block: a queued request, the inventory request once a status is valid, or the status
 * request. An answer therefore shows one tick after its request, which is why most tests tick
 * twice. Decoded answers end up in the link's state and in the status window. The last tests cover
 * the lamps and the preferences, which build on that state.
 */
#include "printer/editor/zym_link.h"

#include <gtest/gtest.h>

#include "editor_testing.h"
#include "printer/editor/status_texts.h"

namespace zav::printer::editor {
namespace {

using testing::LinkFixture;
using Bytes = std::vector<std::uint8_t>;

// Makes an answer of dots with the 11-byte flush pattern at `at`. The pattern must fit, so `at`
// may be at most length - 11, or the copy would run past the end.
Bytes Flushed(std::size_t length, std::size_t at) {
  Bytes data(length, '.');
  const Bytes pattern = {0x02, 'x', 'y', 'S', 0xC0, 0x80, 0x80, '0', '0', '0', '0'};
  std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  return data;
}

// Holding the whole pattern is not enough. An answer of 23 bytes is refused and one of 24
// accepted; in 30 bytes the pattern is found at 17 but not at 18, although all 11 bytes would
// still fit there.
TEST(FlushSearch, PatternPlaces) {
  struct Case {
    std::size_t length, at;
    bool found;
  } const cases[] = {{23, 0, false}, {24, 0, true}, {30, 17, true}, {30, 18, false}, {40, 5, true}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 2> bytes{};
    // The smaller value guards the helper's precondition for new rows; in the present ones `at` is
    // already small enough.
    EXPECT_EQ(CkString4Flush(Flushed(c.length, std::min(c.at, c.length - 11)), &bytes), c.found)
        << c.length << " at " << c.at;
    if (c.found) {
      // The two bytes between 0x02 and 'S' are handed out, here 'x' and 'y'.
      EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{'x', 'y'}));
    }
  }
}

TEST(StatusTexts, TwentySixBitsAndJobTexts) {
  std::size_t bits = 0;
  for (int b = 0; b < 5; ++b) bits += StatusBitTexts(b).size();
  EXPECT_EQ(bits, 26u);
  // Bit 0x10 alone separates these two texts; 0x40 is set in both.
  EXPECT_EQ(DecodeStatusByte(0, 0x50)[1], "System Error!!!");
  EXPECT_EQ(DecodeStatusByte(0, 0x40)[1], "System OK.");
  // The row of a text does not follow from the bit's place: 0x08 of byte 3 is row 0, while 0x02 of
  // byte 1 is row 4.
  EXPECT_EQ(DecodeStatusByte(3, 0x48)[0], "Journal Printing.");
  EXPECT_EQ(DecodeStatusByte(4, 0x44)[3], "Printer is Open.");
  EXPECT_EQ(DecodeStatusByte(1, 0x42)[4], "Buffer Overflow");
  struct Case {
    char job;
    bool error;
    const char* text;
  } const cases[] = {{' ', false, "No Print Jobs Processed!"},
                     {' ', true, "No Print Jobs Processed!"},
                     {'3', false, "Last Batch Job was: 3"},
                     {'3', true, "Print Error in Template 3"}};
  for (const auto& c : cases) {
    // A full answer has 29 bytes, with 'P' and the job's character as its last two. A blank there
    // means no job, and then the error flag changes nothing.
    Bytes answer(29, '0');
    answer[2] = '*';
    answer[27] = 'P';
    answer[28] = static_cast<std::uint8_t>(c.job);
    bool has = false;
    EXPECT_EQ(JobText(answer, c.error, has), c.text);
    EXPECT_TRUE(has);
  }
  // Starts as true so that the call has to clear it; in the loop above it starts as false for the
  // opposite reason.
  bool has = true;
  JobText(Bytes(27, '*'), false, has);  // 'P' would lie past the end
  EXPECT_FALSE(has);
}

TEST(ZymLinkInit, OpensWithSettingsAndLogs) {
  LinkFixture f;
  // The speed is read from the state by Init, so it has to be set first.
  f.link.state().baud = 57600;
  ASSERT_TRUE(f.link.Init());
  EXPECT_TRUE(f.link.state().ready);
  EXPECT_EQ(f.line.line_settings().baud, 57600u);
  EXPECT_EQ(f.line.line_settings().byte_size, 8);
  EXPECT_EQ(f.line.line_settings().parity, platform::Parity::none);
  EXPECT_FALSE(f.line.line_settings().xon_xoff) << "the printer's XOFF never holds the link's output";
  EXPECT_TRUE(f.line.line_settings().xon_xoff_input);
  EXPECT_TRUE(f.Logged("ZYM: COM3 Initialized OK!!!"));
}

// A scripted channel whose line calls fail as chosen.
class FailingChannel final : public platform::SerialChannel {
 public:
  // `fail` is the number of the step that shall fail: 2 reads the line settings, 3 writes them and
  // 4 sets the timeouts. Step 1, the opening, fails in the opener, before a channel exists.
  FailingChannel(std::unique_ptr<platform::SerialChannel> inner, int fail)
      : inner_(std::move(inner)), fail_(fail) {}
  bool is_open() const override { return inner_->is_open(); }
  // Notes the call before passing it on, so the test can tell that the link itself closed the
  // port.
  void close() override {
    closed = true;
    inner_->close();
  }
  std::error_code set_timeouts(const platform::CommTimeouts& t) override {
    return fail_ == 4 ? std::make_error_code(std::errc::io_error) : inner_->set_timeouts(t);
  }
  platform::CommTimeouts timeouts() const override { return inner_->timeouts(); }
  platform::IoResult read(std::span<std::uint8_t> b) override { return inner_->read(b); }
  platform::IoResult write(std::span<const std::uint8_t> d) override { return inner_->write(d); }
  std::error_code purge(unsigned f) override { return inner_->purge(f); }
  std::error_code clear_comm_error(platform::CommStatus* s) override { return inner_->clear_comm_error(s); }
  const platform::Clock& clock() const override { return inner_->clock(); }
  std::error_code get_line_settings(platform::LineSettings& s) const override {
    return fail_ == 2 ? std::make_error_code(std::errc::io_error) : inner_->get_line_settings(s);
  }
  std::error_code set_line_settings(const platform::LineSettings& s) override {
    return fail_ == 3 ? std::make_error_code(std::errc::invalid_argument) : inner_->set_line_settings(s);
  }
  std::error_code set_dtr(bool on) override { return inner_->set_dtr(on); }
  std::error_code set_rts(bool on) override { return inner_->set_rts(on); }
  std::error_code modem_status(std::uint32_t& s) const override { return inner_->modem_status(s); }
  // Static because the link owns the channel and may already have destroyed it when the test
  // looks. Being shared, it must be reset before each case.
  static inline bool closed = false;

 private:
  std::unique_ptr<platform::SerialChannel> inner_;
  int fail_;
};

TEST(ZymLinkInit, EachFailingStepLogsItsNumberAndLeavesTheLinkClosed) {
  struct Case {
    int fail;
    const char* event;
  } const cases[] = {{1, "ZYM: (1)Cannot Open File Handle to COM9!"},
                     {2, "ZYM: COM9 (2)Cannot Get Comm Port State!"},
                     {3, "ZYM: COM9 (3)Cannot Set Comm Port State!"},
                     {4, "ZYM: COM9 (4)Cannot SetupComm!"}};
  for (const auto& c : cases) {
    LinkFixture f;
    const int fail = c.fail;
    auto scripted = f.ports.opener();
    ZymLink link(
        f.clock,
        [&](std::string_view) -> platform::OpenedChannel {
          if (fail == 1) return {nullptr, std::make_error_code(std::errc::no_such_file_or_directory)};
          // COM3 is the port that the fixture scripts; the link's own name for it, COM9, appears
          // just in the events.
          auto opened = scripted("COM3");
          return {std::make_unique<FailingChannel>(std::move(opened.channel), fail), {}};
        },
        [&](std::string_view text, int level) {
          f.events.push_back({std::string(text), level});
        },
        f.workspace, f.editor);
    link.state().port_name = "COM9";
    FailingChannel::closed = false;
    EXPECT_FALSE(link.Init());
    EXPECT_FALSE(link.state().ready);
    // One event proves that Init stopped at the failing step and did not try the later ones.
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0], std::make_pair(std::string(c.event), 2));
    // With step 1 there was no channel to close; after the other steps the opened one must not
    // stay open.
    EXPECT_EQ(FailingChannel::closed, fail != 1);
  }
}

TEST(ZymLinkPorts, SearchListsOpenablePortsAndStopsAtTen) {
  platform::ManualClock clock{false};
  // Held by pointer so that the lines keep their addresses while the vector grows, since the ports
  // are given references to them.
  std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
  platform::testing::ScriptedPorts ports;
  for (int n : {2, 4, 5, 7, 8, 9, 11, 12, 20, 30, 40, 41}) {
    lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock));
    ports.add("COM" + std::to_string(n), *lines.back());
  }
  const std::vector<std::string> expected = {"COM2", "COM4",  "COM5",  "COM7",  "COM8",
                                             "COM9", "COM11", "COM12", "COM20", "COM30"};
  EXPECT_EQ(FindZymAvailCommPorts(ports.opener()), expected);
  // Twelve ports could be opened. After the tenth the search ends at once, so COM40 and COM41 are
  // not even tried.
  EXPECT_EQ(ports.open_attempts().back(), "COM30");
}

TEST(ZymLinkPolling, StatusAnswerDecodedThenInventoryAtTheNextTick) {
  LinkFixture f;
  // One value for each of the five status bytes; four of them have a bit set that changes a text
  // checked below.
  f.printer.SetStatusBits({0x10, 0x02, 0, 0x08, 0x04});
  f.Start();
  f.Tick();  // sends the status request
  f.Tick();  // reads the answer, then sends the inventory request
  EXPECT_EQ(f.Writes(), (std::vector<std::string>{"^Se|^", "^l|Ic|^"}));
  EXPECT_TRUE(f.link.state().status_valid);
  EXPECT_EQ(f.status.bits[std::make_pair(0, 1)], "System Error!!!");
  EXPECT_EQ(f.status.bits[std::make_pair(1, 4)], "Buffer Overflow");
  EXPECT_EQ(f.status.bits[std::make_pair(3, 0)], "Journal Printing.");
  EXPECT_EQ(f.status.bits[std::make_pair(4, 3)], "Printer is Open.");
  EXPECT_EQ(f.status.job, "No Print Jobs Processed!");
  EXPECT_EQ(f.status.caption, " COM3 Printer Status ");
  EXPECT_EQ(f.status.uart, "Break->0  Frame->0  RxOverrun->0  TxFull->0  Overrun->0  RxParity->0");
  EXPECT_EQ(f.status.message.rfind("Raw Data: *S|", 0), 0u);
  f.Tick();  // the inventory answer goes to the memo
  EXPECT_EQ(f.status.memo.rfind("*l|Ic|T0|", 0), 0u);
  EXPECT_TRUE(f.link.state().inventory_shown);
  // The preference is read when the request is sent: the full inventory uses "^l|I|^" instead of
  // "^l|Ic|^".
  f.editor.preferences.condensed_inventory = false;
  // The inventory was already shown, so it has to be queued to be asked for again.
  f.link.Queue(RequestKind::kInventory);
  f.Tick();
  EXPECT_EQ(f.Writes().back(), "^l|I|^");
}

// The chosen row sets both the block and the length an answer must have, 25 bytes for "^S|^" and
// 29 for the others. "ENQ" is a name in the list; what goes out is the single byte 0x05.
TEST(ZymLinkPolling, RequestRowsSetTheBlockAndTheExpectedLength) {
  struct Case {
    const char* row;
    const char* sent;
    std::size_t expected;
  } const cases[] = {{"^Se|^", "^Se|^", 29}, {"^S|^", "^S|^", 25}, {"ENQ", "\x05", 29}};
  for (const auto& c : cases) {
    LinkFixture f;
    f.link.ChooseStatusRequest(c.row);
    EXPECT_EQ(f.link.state().expected_length, c.expected);
    f.Start();
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.Writes()[0], c.sent);
    EXPECT_TRUE(f.link.state().status_valid) << c.row;
    // The inventory request follows only a valid status, so it also shows that the answer had the
    // expected length.
    EXPECT_EQ(f.Writes()[1], "^l|Ic|^");
  }
}

TEST(ZymLinkPolling, StandInModesGiveTheirTexts) {
  using devices::printer::EditorLinkMode;
  struct Case {
    EditorLinkMode mode;
    const char* message;
    const char* event;
  } const cases[] = {
      {EditorLinkMode::kFlushed, "Printer is Flushed! No Status Data!", "ZYM: Printer Is Flushed!"},
      {EditorLinkMode::kWrongLength, "",
       "ZYM:Recv Data Ignored. Response Size Incorrect! Expected 29 Got 32 !"},
      {EditorLinkMode::kSplit, "", "ZYM:Recv Data Ignored. Response Size Incorrect! Expected 29 Got 14 !"},
      {EditorLinkMode::kSilent, "", nullptr},
  };
  // Any answer sets `answering`, even one that is dropped, but none of these makes the status
  // valid. A split answer is judged by the 14 bytes present at the tick and not completed later.
  for (const auto& c : cases) {
    LinkFixture f;
    f.printer.SetMode(c.mode);
    f.Start();
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.status.message, c.message);
    // A silent printer has no event to look for.
    if (c.event) {
      EXPECT_TRUE(f.Logged(c.event)) << c.event;
    }
    EXPECT_FALSE(f.link.state().status_valid);
    EXPECT_EQ(f.link.state().answering, c.mode != EditorLinkMode::kSilent);
  }
}

TEST(ZymLinkPolling, TooLargeAnswerAfterAResetShowsItsText) {
  LinkFixture f;
  f.printer.SetMode(devices::printer::EditorLinkMode::kTooLarge);
  f.Start();
  // The queued reset takes the place of the first poll, so the oversized answer read at the second
  // tick belongs to it.
  f.link.Queue(RequestKind::kReset);
  f.Tick();
  EXPECT_EQ(f.Writes()[0], "^r|^");
  f.Tick();
  EXPECT_EQ(f.status.message, "Status String is Too Large!");
}

TEST(ZymLinkPolling, FlushedFlagClearsOnAGoodAnswer) {
  LinkFixture f;
  f.printer.SetMode(devices::printer::EditorLinkMode::kFlushed);
  f.Start();
  f.Tick();
  f.Tick();
  EXPECT_TRUE(f.link.state().flushed);
  // The second request was answered while the printer was still flushed, so one more flushed
  // answer is waiting. The flag clears at the tick after that, with the first good one.
  f.printer.SetMode(devices::printer::EditorLinkMode::kNormal);
  f.Tick();  // reads the flushed answer to the second request
  EXPECT_TRUE(f.link.state().flushed);
  f.Tick();
  EXPECT_FALSE(f.link.state().flushed);
  EXPECT_EQ(f.status.message.rfind("Raw Data:", 0), 0u);
}

TEST(ZymLinkPolling, LongInventoryIsCutTo499) {
  LinkFixture f;
  f.printer.SetLongInventory(true);
  f.Start();
  f.link.Queue(RequestKind::kInventory);
  f.Tick();
  f.Tick();
  // The text is cut and kept, not refused as a status answer of the wrong size would be.
  EXPECT_EQ(f.link.state().inventory_text.size(), 499u);
}

TEST(ZymLinkPolling, FramingErrorCountersWrapAt256) {
  LinkFixture f;
  f.Start();
  // Raising and reading one error per pass counts them singly: 262 - 256 leaves 6.
  for (int i = 0; i < 262; ++i) {
    f.line.raise_comm_errors(platform::kCommErrorFrame);
    f.link.RecvData();
  }
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.status.uart, "Break->0  Frame->6  RxOverrun->0  TxFull->0  Overrun->0  RxParity->0");
}

TEST(ZymLinkPolling, ABlockRefusedByTheFullWriteQueueCountsAsTxFull) {
  LinkFixture f;
  f.line.stall_writes_after(0);  // the printer takes nothing
  f.Start();
  // Blocks of 2000 bytes fill 1 MiB after about 524 ticks, hence more than 500 below. The bound of
  // 1000 ends the loop if no block is ever refused.
  const std::string command(2000, 'x');
  int ticks = 0;
  while (f.link.state().counters.tx_full == 0 && ticks++ < 1000) {
    f.link.buffer().Set(command);
    f.link.Queue(RequestKind::kCommand);
    f.link.tick();
  }
  EXPECT_EQ(f.link.state().counters.tx_full, 1);
  EXPECT_GT(ticks, 500) << "about 1 MiB waits before a block is refused";
}

TEST(ZymLinkPolling, NothingGoesWhilePollingIsOffOrAfterBack) {
  LinkFixture f;
  // Init alone opens the port and leaves polling off.
  f.link.Init();
  f.link.Queue(RequestKind::kCommand);
  f.link.buffer().Set("^b|1|^");
  // The tick sends nothing, but the command stays queued and goes out as soon as polling is on.
  f.Tick();
  EXPECT_TRUE(f.Writes().empty());
  f.link.state().polling = true;
  f.Tick();
  EXPECT_EQ(f.Writes(), std::vector<std::string>{"^b|1|^"});
  f.link.CloseFromBack();
  EXPECT_FALSE(f.link.state().ready);
  EXPECT_EQ(f.link.state().port_name, "");
  f.Tick();
  // Still the one earlier write: on a closed link the tick does nothing.
  EXPECT_EQ(f.Writes().size(), 1u);
}

TEST(ZymLinkPolling, LampHint) {
  LinkFixture f;
  EXPECT_EQ(f.link.LampHint(), "  Not Polling,  No Answer,  Click To Display Printer Status!");
  f.Start();
  // The first tick sends and the second reads; only then does the hint change to "Answering".
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.link.LampHint(), "  Polling COM3:  Answering,  Click To Display Printer Status!");
}

}  // namespace
}  // namespace zav::printer::editor

namespace zav::printer::editor {
namespace {

// With an error bit read, entry 2 is lit in place of entry 3 and `transparent` flips from call to
// call, which makes the blinking. Entries 0 and 1 change places at each call while polling.
TEST(StatusLamps, PollingLampsTakeTurnsAndErrorsBlink) {
  testing::LinkFixture f;
  StatusLamps lamps;
  LampTick(f.link, true, lamps);
  EXPECT_EQ(lamps.shown, (std::array<bool, 4>{true, false, false, true}));
  EXPECT_EQ(lamps.hint, "  Not Polling,  No Answer,  Click To Display Printer Status!");
  f.printer.SetStatusBits({0x10, 0, 0, 0, 0});
  f.Start();
  f.Tick();
  f.Tick();
  LampTick(f.link, true, lamps);
  EXPECT_EQ(lamps.shown, (std::array<bool, 4>{false, true, true, false}));
  EXPECT_FALSE(lamps.transparent);
  LampTick(f.link, true, lamps);
  EXPECT_EQ(lamps.shown, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_TRUE(lamps.transparent);
  const auto before = lamps.shown;
  LampTick(f.link, false, lamps);  // the editor is closed: only the hint changes
  EXPECT_EQ(lamps.shown, before);
}

TEST(Preferences, AChangedInventoryChoiceAsksAgainAndTheCaptionFollows) {
  testing::LinkFixture f;
  f.Start();
  // Set by hand as if an inventory had been received; otherwise the check that the changed choice
  // clears it would prove nothing.
  f.link.state().inventory_shown = true;
  f.editor.file_name = "/x/a.ZYM";
  f.editor.short_name = "a.ZYM";
  f.editor.file_loaded = true;
  EditorPreferences preferences;
  preferences.condensed_inventory = false;
  preferences.file_name = FileNameDisplay::kShort;
  ApplyPreferences(f.editor, f.link, preferences, true);
  EXPECT_EQ(f.editor.caption, "Harkon Instruments - ZYMEditor: a.ZYM");
  EXPECT_FALSE(f.link.state().inventory_shown);
  f.Tick();
  // The inventory request goes before the status poll, in its full form because the condensed
  // choice was switched off.
  EXPECT_EQ(f.Writes(), std::vector<std::string>{"^l|I|^"});
}

}  // namespace
}  // namespace zav::printer::editor
