/*
 * Presses the editor's print buttons on a scripted link and checks the blocks written, the print
 * log and the prompts. A button only queues a request; the next tick writes the first line, and a
 * job without delay then continues through ServeBurst as its times on the manual clock come up.
 * The workspace lines and the link's cursor are shared by these steps, and the link must be
 * started before a button is accepted. The last tests run the line checker, which writes its marks
 * into the workspace itself.
 */
#include "printer/editor/print_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "editor_testing.h"

namespace zav::printer::editor {
namespace {

using testing::LinkFixture;
using Lines = std::vector<std::string>;

TEST(PrintJob, ManualSendingOfThreeLinesFourTimesWrapsToTheFirst) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"^b|1|^", "^C|^", "^f|I|^"});
  for (int i = 0; i < 4; ++i) {
    ManualSending(f.link, f.workspace, f.log, f.prompt);
    f.Tick();
  }
  const auto writes = f.Writes();
  EXPECT_EQ(writes, (Lines{"^b|1|^", "^C|^", "^f|I|^", "^b|1|^"}));
  EXPECT_EQ(f.log.caption, " Current Output To Printer 1 of 3 ");
  EXPECT_TRUE(f.prompt.messages.empty());
}

TEST(PrintJob, DelayedJobOneLineATickCancelledAtTheNext) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"a", "b", "c"});
  SendAllWithDelay(f.link, f.workspace, f.log, f.prompt);
  f.Tick();
  f.Tick();
  // Two of three lines are out. Cancelling drops the request and sets the cursor back to 0, so the
  // third tick finds no job and polls instead of sending "c".
  CancelPrintJob(f.link, f.workspace, f.log);
  f.Tick();
  EXPECT_EQ(f.Writes(), (Lines{"a", "b", "^Se|^"}));
  EXPECT_EQ(f.log.caption, " Current Output To Printer 0 of 3 ");
  EXPECT_EQ(f.link.cursor().position, 0u);
}

TEST(PrintJob, DelayedJobEndsAfterTheLastLine) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"a", "b"});
  SendAllWithDelay(f.link, f.workspace, f.log, f.prompt);
  // One tick more than there are lines: the third finds the job finished and sends a status
  // request.
  for (int i = 0; i < 3; ++i) f.Tick();
  EXPECT_EQ(f.Writes(), (Lines{"a", "b", "^Se|^"}));
  EXPECT_EQ(f.log.lines, (Lines{"a", "b"}));
}

// Line "a" goes with the tick at 0 ms, "b" at 20 ms and "c" at 40 ms; the call at 60 ms finds
// nothing left and returns false.
TEST(PrintJob, SendAllNoDelaySendsEveryLine20MsApartOnTheClock) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"a", "b", "c"});
  SendAllNoDelay(f.link, f.workspace, f.log, f.prompt);
  f.Tick();
  EXPECT_EQ(f.Writes(), (Lines{"a"}));
  f.clock.advance(std::chrono::milliseconds(19));
  // One millisecond too early: the call returns true because the job still runs, but writes
  // nothing.
  EXPECT_TRUE(f.link.ServeBurst());
  EXPECT_EQ(f.Writes().size(), 1u);
  f.clock.advance(std::chrono::milliseconds(1));
  f.link.ServeBurst();
  EXPECT_EQ(f.Writes(), (Lines{"a", "b"}));
  f.clock.advance(std::chrono::milliseconds(20));
  f.link.ServeBurst();
  f.clock.advance(std::chrono::milliseconds(20));
  EXPECT_FALSE(f.link.ServeBurst());
  EXPECT_EQ(f.Writes(), (Lines{"a", "b", "c"}));
  // The first line appears twice in the log although it is written to the port once; the other
  // lines appear once.
  EXPECT_EQ(f.log.lines, (Lines{"a", "a", "b", "c"}));
  EXPECT_EQ(f.link.cursor().position, 0u);
}

// The window's two timers on the clock: the polling tick every interval and the burst's own timer
// at each line's time; a stall delays one burst call by `stall` at the line `stalled_line`.
struct TimedWrite {
  platform::Clock::TimePoint at;
  std::string bytes;
};
// Jumps the clock from one due time to the next without real waiting, and returns each written
// block with the time at which it reached the line.
std::vector<TimedWrite> RunTimers(LinkFixture& f, std::chrono::milliseconds run_for,
                                  std::size_t stalled_line = 0, std::chrono::milliseconds stall = {}) {
  std::vector<TimedWrite> writes;
  // The responder notes the time and still feeds the scripted printer, so status requests get
  // their answers during the run.
  f.line.set_responder([&](std::span<const std::uint8_t> written) {
    writes.push_back({f.clock.now(), std::string(written.begin(), written.end())});
    return platform::testing::ScriptedReply{f.printer.Feed(written).bytes};
  });
  const auto end = f.clock.now() + run_for;
  // The first poll is due at once; that tick is what starts a queued job.
  auto next_poll = f.clock.now();
  bool stalled = false;
  while (f.clock.now() < end) {
    auto next = next_poll;
    if (f.link.BurstRunning()) {
      auto burst = f.link.NextBurstLine();
      if (!stalled && stall.count() && writes.size() == stalled_line) {
        burst += stall;
        stalled = true;
      }
      next = std::min(next, burst);
    }
    // The due time may already have passed, and the clock is moved forward only.
    if (next > f.clock.now()) f.clock.advance(next - f.clock.now());
    if (f.clock.now() >= next_poll) {
      f.Tick();
      next_poll += std::chrono::milliseconds(f.link.state().interval_ms);
    }
    if (f.link.BurstRunning() && f.clock.now() >= f.link.NextBurstLine()) f.link.ServeBurst();
    // Waits before the clock moves again, so that a block is recorded with the time of the pass
    // that sent it.
    f.link.WaitWritten();
  }
  // The responder refers to the local `writes`, so it has to be taken off before the function
  // returns.
  f.line.set_responder({});
  return writes;
}

// "Send All NO Delay" of 100 lines with 1000 ms polling: the lines go out as one block, 20 ms apart
// (also after the timer stalled), no status request among them; polling goes on after the job.
TEST(PrintJob, ANoDelayJobOfAHundredLinesGoesOutAsOneBlock) {
  for (const auto stall : {std::chrono::milliseconds(0), std::chrono::milliseconds(150)}) {
    LinkFixture f;
    f.Start();
    Lines job;
    for (int i = 0; i < 100; ++i) job.push_back("^P|0|1|line " + std::to_string(i) + "|^");
    f.workspace.SetLines(job);
    SendAllNoDelay(f.link, f.workspace, f.log, f.prompt);
    // A hundred lines end at 99 * 20 = 1980 ms, or 2130 ms with the stall. The next poll can then
    // be as late as 3000 ms, so a run of 3500 ms still contains it.
    const auto writes = RunTimers(f, std::chrono::milliseconds(3500), 51, stall);
    // Block 100 is read below, so the test must end here if fewer were written.
    ASSERT_GE(writes.size(), 101u) << stall.count();
    for (std::size_t i = 0; i < 100; ++i) {
      EXPECT_EQ(writes[i].bytes, job[i]) << "write " << i;
      if (i == 0) continue;
      const auto gap = writes[i].at - writes[i - 1].at;
      // Only the stalled line has a longer gap, 170 ms instead of 20. The next one is again 20 ms
      // after it: times count from the line actually sent, and lost time is not made up by sending
      // faster.
      const auto expected = std::chrono::milliseconds(i == 51 ? 20 + stall.count() : 20);
      EXPECT_EQ(gap, expected) << "line " << i << " after a stall of " << stall.count() << " ms";
    }
    EXPECT_EQ(writes[100].bytes, "^Se|^") << "the first poll after the job";
    EXPECT_GE(writes[100].at - writes[99].at, std::chrono::milliseconds(20));
    EXPECT_EQ(f.log.lines.size(), 101u) << "the first line logged twice";
    EXPECT_EQ(f.link.cursor().position, 0u);
  }
}

// "Cancel Print Job" during a whole job: no line after it, and polling takes over.
TEST(PrintJob, CancelStopsANoDelayJobMidway) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"a", "b", "c", "d", "e"});
  SendAllNoDelay(f.link, f.workspace, f.log, f.prompt);
  f.Tick();
  f.clock.advance(std::chrono::milliseconds(20));
  f.link.ServeBurst();
  // The cancel falls between two lines of the burst: "a" and "b" are out and "c" is not yet due.
  CancelPrintJob(f.link, f.workspace, f.log);
  EXPECT_FALSE(f.link.BurstRunning());
  f.clock.advance(std::chrono::milliseconds(20));
  // The time for "c" has come, but a late timer call after the cancel sends nothing and returns
  // false.
  EXPECT_FALSE(f.link.ServeBurst());
  f.Tick();
  EXPECT_EQ(f.Writes(), (Lines{"a", "b", "^Se|^"}));
  EXPECT_EQ(f.log.caption, " Current Output To Printer 0 of 5 ");
}

TEST(PrintJob, RefusalsQueueNothing) {
  struct Case {
    Lines lines;
    bool ready;
    std::size_t position;
    const char* message;
  } const cases[] = {
      {{}, true, 0, "The Editor Box is Empty. Nothing to Print!"},
      {{"a"}, false, 0, "Use Tools to Initialize Comm Port and Try Again!!!"},
      {{"a", "b"}, true, 2, "The Last Item was Sent. Nothing to Print!"},
      {{std::string(2001, 'x')},
       true,
       0,
       "The Current Item is Too Large. Limit is 2000 Characters in a single line!"},
  };
  for (const auto& c : cases) {
    // The three buttons share one signature and the same checks, so each refusal is tried with
    // each of them on a fresh fixture.
    for (auto* button : {&ManualSending, &SendAllWithDelay, &SendAllNoDelay}) {
      LinkFixture f;
      if (c.ready) f.Start();
      f.workspace.SetLines(c.lines);
      // The cursor may stand one past the last line: position 2 with two lines means that
      // everything was sent.
      f.link.cursor().position = c.position;
      button(f.link, f.workspace, f.log, f.prompt);
      ASSERT_EQ(f.prompt.messages.size(), 1u) << c.message;
      EXPECT_EQ(f.prompt.messages[0], std::make_pair(std::string(c.message), std::string("ZYM Editor Help")));
      EXPECT_FALSE(f.link.request().pending);
    }
  }
}

// The limit is inclusive: 2000 characters pass. The line of 2001 is found only when its turn
// comes, so the job has already sent its first line when it stops with a prompt; "z" is not sent,
// and polling takes over.
TEST(PrintJob, ALineOf2000IsSentAndALongerLineStopsADelayedJob) {
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({std::string(2000, 'x'), std::string(2001, 'y'), "z"});
  SendAllWithDelay(f.link, f.workspace, f.log, f.prompt);
  f.Tick();
  f.Tick();
  f.Tick();
  const auto writes = f.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size(), 2000u);
  EXPECT_EQ(writes[1], "^Se|^");
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  EXPECT_EQ(f.prompt.messages[0].first,
            "The Current Item is Too Large. Limit is 2000 Characters in a single line!");
}

TEST(LineChecker, MarksNonCommandsAndStopsAtABadTemplateId) {
  LinkFixture f;
  f.workspace.SetLines(
      {"*comment", "plain", "*star", "^R|$|DR|^", "^R|1|R|174|96|^", "^T|5|R|66|156|1|^", "later"});
  ZymLoadWorkSpace(f.workspace, f.prompt);
  // The first line may start with '*', but the same start on the third line is marked like plain
  // text. `$` and 1 pass as ids after ^R, while 5 after ^T is wrapped in question marks and ends
  // the check, so "later" stays unmarked. The prompt counts lines from 1: index 5 is reported as #
  // 6.
  EXPECT_EQ(f.workspace.lines(), (Lines{"*comment", "???plain", "???*star", "^R|$|DR|^", "^R|1|R|174|96|^",
                                        "^T|??5??|R|66|156|1|^", "later"}));
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  EXPECT_EQ(f.prompt.messages[0],
            std::make_pair(std::string("Fix Invalid Template Definition Line # 6 = ??5?? and try again!!!"),
                           std::string("ZYM Help")));
  ZymLoadWorkSpace(f.workspace, f.prompt);  // a second run adds "???" again
  EXPECT_EQ(f.workspace.lines()[1], "??????plain");
}

TEST(LineChecker, IdsAndShortLines) {
  struct Case {
    const char* line;
    bool good;
    const char* marked;
  } const cases[] = {
      {"^T|0|R|66|156|1|^", true, ""},     {"^R|9|x|^", true, ""},    {"^R|~|x|^", false, "^R|??~??|x|^"},
      {"^R|^|x|^", false, "^R|??^??|x|^"}, {"^R|", false, "^R|????"}, {"^T|0", false, "^T|??0??"},
      {"^R|11|", false, "^R|??1??1|"},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    f.workspace.SetLines({c.line});
    // The result tells whether the line is good; the marked text goes into the workspace line
    // whose index is passed, here 0.
    EXPECT_EQ(CkZymWorkSpaceLine(c.line, 0, f.workspace, f.prompt), c.good) << c.line;
    EXPECT_EQ(f.workspace.lines()[0], c.good ? c.line : c.marked);
  }
  LinkFixture f;
  // A fresh fixture has an empty workspace, which gives a prompt of its own.
  ZymLoadWorkSpace(f.workspace, f.prompt);
  EXPECT_EQ(f.prompt.messages[0].first, "Editor is Empty. Nothing to do!");
}

}  // namespace
}  // namespace zav::printer::editor
