/*
 * Checks the path of a log line: Post stamps the text with the shared clock's time, writes it to
 * the month's file and queues it, and TakeLines hands the queue to the window side and empties it.
 * Switching the viewer off stops both outputs. The clock is set by hand, so the stamps can be
 * compared as exact text. One test posts from several threads to show that viewer and file agree
 * on the order. The exception log and the clock record behind the stamps have short tests of their
 * own at the end.
 */
#include "printer/core/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the CR LF line ends stay visible to the comparisons; a file that
// cannot be opened reads as empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    // Date and time of day are taken by separate calls, and a stamp needs both.
    clock_.TakeDate(CivilTime{2008, 12, 4, 0, 0, 0, 0});
    clock_.TakeTimeOfDay(CivilTime{2008, 12, 4, 14, 32, 7, 0});
  }
  // Empties the queue, so a second call returns only what was posted in between.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (auto& line : log_.TakeLines()) texts.push_back(line.text);
    return texts;
  }

  platform::testing::TempFolder folder_;
  // The log is built on the clock and writes inside the folder, so it is declared last and
  // destroyed first.
  SharedClockRecord clock_;
  EventLog log_{clock_};
};

TEST_F(EventLogTest, LineFormatOnScreenAndInTheMonthsFile) {
  log_.OpenLogFile(folder_.path());
  // The digits are month and year, 12 and 2008, so a new month starts a new file.
  const auto file = folder_.path() / "LogFiles" / "QVODownload122008.log";
  EXPECT_EQ(log_.LogFilePath(), file);
  log_.Post(std::string(72, '*'));
  log_.Post("Application Started! ");
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "  " + std::string(72, '*') + "  12/04/2008 - 14:32:07");
  // The text's own trailing blank is kept, which makes three blanks before the date instead of
  // two.
  EXPECT_EQ(texts[1], "  Application Started!   12/04/2008 - 14:32:07");
  // Each line is in the file as soon as it is posted.
  EXPECT_EQ(ReadFile(file), texts[0] + "\r\n" + texts[1] + "\r\n");
}

TEST_F(EventLogTest, TheFileIsAppendedTo) {
  fs::create_directories(folder_.path() / "LogFiles");
  std::ofstream(folder_.path() / "LogFiles" / "QVODownload122008.log") << "old\r\n";
  log_.OpenLogFile(folder_.path());
  log_.Post("new");
  EXPECT_EQ(ReadFile(log_.LogFilePath()), "old\r\n  new  12/04/2008 - 14:32:07\r\n");
}

TEST_F(EventLogTest, AnUnwritableFolderLeavesTheScreenOnly) {
  // A plain file under the folder's name makes creating the folder fail. The log reports both
  // failures as ordinary lines of its own, and later posts can still be shown.
  std::ofstream(folder_.path() / "LogFiles") << "a file, not a folder";
  log_.OpenLogFile(folder_.path());
  EXPECT_FALSE(log_.LogFileOpen());
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "  Cannot create " + (folder_.path() / "LogFiles").string() +
                          " directory  12/04/2008 - 14:32:07");
  // Searching backwards from position 0 tests for a prefix; what follows the path is left open.
  EXPECT_EQ(
      texts[1].rfind(
          "  Can't Open Log File: " + (folder_.path() / "LogFiles" / "QVODownload122008.log").string(), 0),
      0u);
}

TEST_F(EventLogTest, ErrorsAreMarkedAndRaiseTheAlarmUntilTheViewerOpens) {
  log_.Post("Test Message", kError, kRed);
  // A kind other than kError gets the two blanks instead of the stars and raises nothing.
  log_.Post("after", 7);
  auto lines = log_.TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "**Test Message  12/04/2008 - 14:32:07");
  EXPECT_TRUE(lines[0].raises_alarm);
  EXPECT_EQ(lines[0].colour, kRed);
  EXPECT_EQ(lines[1].text.substr(0, 7), "  after");
  EXPECT_FALSE(lines[1].raises_alarm);
  EXPECT_TRUE(log_.AlarmRaised());
  // A normal line does not lower the alarm; it stays up until the viewer is activated.
  log_.Post("still");
  EXPECT_TRUE(log_.AlarmRaised());
  log_.ViewerActivated();
  EXPECT_FALSE(log_.AlarmRaised());
}

TEST_F(EventLogTest, ViewerOffShowsAndWritesNothingAndDoesNotReplay) {
  log_.OpenLogFile(folder_.path());
  log_.Post("one");
  // The toggle returns the new state, here off. A line posted now is dropped for good, and even an
  // error raises no alarm.
  EXPECT_FALSE(log_.ToggleViewer());
  log_.Post("lost", kError);
  EXPECT_FALSE(log_.AlarmRaised());
  EXPECT_TRUE(log_.ToggleViewer());
  log_.Post("two");
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].substr(0, 5), "  two");
  EXPECT_EQ(ReadFile(log_.LogFilePath()), texts[0] + "\r\n" + texts[1] + "\r\n");
}

TEST_F(EventLogTest, LongTextIsCutTo399Characters) {
  // Up to 400 characters pass whole, while 401 are cut to 399.
  log_.Post(std::string(401, 'a'));
  log_.Post(std::string(400, 'b'));
  const auto texts = Texts();
  EXPECT_EQ(texts[0], "  " + std::string(399, 'a') + "  12/04/2008 - 14:32:07");
  EXPECT_EQ(texts[1], "  " + std::string(400, 'b') + "  12/04/2008 - 14:32:07");
}

TEST_F(EventLogTest, The5001stLineClearsTheViewerFirst) {
  for (int i = 0; i < 5000; ++i) log_.Post("x");
  auto lines = log_.TakeLines();
  EXPECT_EQ(lines.back().entries, 5000);
  EXPECT_FALSE(lines.back().clear_first);
  log_.Post("5001");
  lines = log_.TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].clear_first);
  EXPECT_EQ(EntriesLabel(lines[0].entries), "Contains 1 Entries!");
}

TEST_F(EventLogTest, ClearStartsTheCountAgain) {
  log_.Post("a");
  log_.Post("b");
  // Clearing also drops the lines that are posted but not yet taken.
  log_.ClearViewer();
  EXPECT_TRUE(log_.TakeLines().empty());
  log_.Post("c");
  EXPECT_EQ(log_.TakeLines()[0].entries, 1);
}

TEST_F(EventLogTest, WaitingLinesAreAnnouncedOnce) {
  int notices = 0;
  log_.SetLinesWaiting([&] { ++notices; });
  log_.Post("a");
  // The notice comes only when the queue goes from empty to filled. The second post finds a line
  // waiting and stays silent; taking the lines arms the notice again.
  log_.Post("b");
  EXPECT_EQ(notices, 1);
  log_.TakeLines();
  log_.Post("c");
  EXPECT_EQ(notices, 2);
}

// Three threads post while the window side takes lines, clears and switches the viewer: every line
// reaches viewer and file whole, each thread's lines in the order it posted them, and the viewer
// shows the file's lines in the file's order (less those a clear removed before they were shown).
TEST_F(EventLogTest, ConcurrentPostsStayWholeAndInOrder) {
  log_.OpenLogFile(folder_.path());
  constexpr int kThreads = 3;
  constexpr int kLines = 3000;
  std::atomic<int> running{kThreads};
  std::vector<std::jthread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // The tail varies from 0 to 49 letters with the line number, so a torn or mixed line shows
        // up as a wrong length, and the thread and line numbers make each text unique.
        log_.Post("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                      std::string(static_cast<std::size_t>(i % 50), 'p'),
                  i % 7 == 0 ? kError : kNormal);
      }
      // Counted down after the last post, so the loop below ends only once all lines are posted.
      --running;
    });
  }
  std::vector<std::string> shown;
  int round = 0;
  while (running > 0) {
    for (auto& line : log_.TakeLines()) shown.push_back(line.text);
    ++round;
    // Nothing is switched off or cleared before a line was shown: a loaded machine may run all
    // posters while this thread waits, and a viewer that is off then drops every line.
    if (!shown.empty() || !log_.ViewerOn()) {
      if (round % 50 == 0) log_.ToggleViewer();
      if (round % 91 == 0) log_.ClearViewer();
    }
    if (round % 77 == 0) log_.ViewerActivated();
    std::this_thread::yield();
  }
  // Destroying the threads joins them; the take that follows then gets whatever is left.
  posters.clear();
  for (auto& line : log_.TakeLines()) shown.push_back(line.text);
  if (!log_.ViewerOn()) log_.ToggleViewer();

  std::vector<std::string> file_lines;
  std::istringstream file(ReadFile(log_.LogFilePath()));
  for (std::string line; std::getline(file, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    file_lines.push_back(line);
  }
  std::size_t next = 0;
  // The shown lines must be a subsequence of the file: the position only moves forward, skipping
  // lines that a clear removed, and runs off the end if a line is out of order.
  for (const auto& line : shown) {
    while (next < file_lines.size() && file_lines[next] != line) ++next;
    ASSERT_LT(next, file_lines.size()) << "shown out of file order: " << line;
    ++next;
  }
  EXPECT_GT(shown.size(), 0u);
  std::map<int, int> last;
  for (const auto& line : file_lines) {
    int thread = -1;
    int index = -1;
    // %2c stores two characters, blanks included, and adds no terminator; the zeroed third one
    // ends the string.
    char marker[3] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%2c thread %d line %d", marker, &thread, &index), 3) << line;
    EXPECT_EQ(std::string(marker), index % 7 == 0 ? "**" : "  ");
    EXPECT_NE(line.find(" " + std::string(static_cast<std::size_t>(index % 50), 'p') + "  12/04/2008"),
              std::string::npos)
        << line;
    if (last.count(thread)) {
      // Lines dropped while the viewer was off leave gaps, so the numbers must rise but need not
      // be consecutive.
      EXPECT_GT(index, last[thread]);
    }
    last[thread] = index;
  }
}

TEST(ExceptionLog, CaughtExceptionsNameTheRoutine) {
  ExceptionLog log;
  int notices = 0;
  log.SetLinesWaiting([&] { ++notices; });
  log.AddCaught("Access violation", "ReadXKVAppCfg");
  log.Add("plain");
  // These lines carry no time stamp, and two added before a take cause one notice.
  EXPECT_EQ(log.TakeLines(), (std::vector<std::string>{"Access violation - ReadXKVAppCfg", "plain"}));
  EXPECT_EQ(notices, 1);
}

TEST(ClockRecord, TimeStampAndFileName) {
  SharedClockRecord clock;
  clock.TakeDate(CivilTime{2008, 12, 31, 0, 0, 0, 0});
  // The two calls straddle midnight on purpose: the date stays at 12/31/2008 until the next
  // TakeDate, although the time is already 00:05:09 of the next day. The file name follows the
  // stored date too.
  clock.TakeTimeOfDay(CivilTime{2009, 1, 1, 0, 5, 9, 50});
  EXPECT_EQ(TimeStamp(clock.Get()), " 12/31/2008 - 00:05:09");
  EXPECT_EQ(LogFileName(clock.Get()), "QVODownload122008.log");
}

}  // namespace
}  // namespace zav::printer
