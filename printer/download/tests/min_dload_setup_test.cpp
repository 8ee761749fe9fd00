/*
 * Checks the port search, the reading of the ticked boxes and the apply step by themselves, with
 * fakes for the host and the prompt. The search runs over a table of present ports and is compared
 * slot by slot and box by box. The apply tests set the fakes' plain fields before the call and
 * afterwards look at the messages, the number of writes and the enable flag. Answers queued in
 * FakePrompt are used up in the order of the questions.
 */
#include "printer/download/min_dload_setup.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace zav::printer::download {
namespace {

TEST(FindAvailCommTest, SlotsBoxesAndTicks) {
  struct Case {
    const char* name;
    std::vector<int> present;
    // Ports that have a name but fail when the search tries to open them.
    std::set<int> unusable;
    bool d_drive;
    // With 4 each found port that has a box is ticked; with 5 only the first one found is ticked,
    // as COM2 is out of COM2, COM3 and COM4.
    std::int32_t os_class;
    std::vector<int> found;  // by slot
    // Box n stands for port n. COM12 is found and listed in the first row but has no box, so it
    // appears in neither list.
    std::vector<int> enabled, checked;
    std::vector<std::string> listed;
  };
  // In the D drive row ports 1 and 11 are present but passed over, and slots 0 and 1 stay 0, so
  // COM3, COM5 and COM9 land in slots 2, 3 and 4. In the last row twelve ports are present: the
  // slots end with COM10 and the list already with COM9.
  const Case table[] = {
      {"several ports allowed",
       {1, 3, 12},
       {},
       false,
       4,
       {1, 3, 12},
       {1, 3},
       {1, 3},
       {"COM1", "COM3", "COM12"}},
      {"one port only", {2, 3, 4}, {}, false, 5, {2, 3, 4}, {2, 3, 4}, {2}, {"COM2", "COM3", "COM4"}},
      {"ports that do not open are skipped", {1, 2, 3}, {1}, false, 5, {2, 3}, {2, 3}, {2}, {"COM2", "COM3"}},
      {"D drive: COM3 to COM9 from slot 2",
       {1, 3, 5, 9, 11},
       {},
       true,
       4,
       {0, 0, 3, 5, 9},
       {3, 5, 9},
       {3, 5, 9},
       {"COM3", "COM5", "COM9"}},
      {"ten slots at most, nine listed",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {},
       false,
       4,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    PortNameTable names;
    for (int port : c.present)
      names.Set(port, "\\\\.\\COM" + std::to_string(port), "COM" + std::to_string(port));
    std::vector<std::string> tried;
    const PortSearch search = FindAvailComm4MinDLoad(
        names,
        [&](const std::string& open_name) {
          tried.push_back(open_name);
          // The prefix before the number is seven characters long, so "\\.\COM12" leaves "12" for
          // stoi.
          return !c.unusable.contains(std::stoi(open_name.substr(7)));
        },
        c.d_drive, c.os_class);
    // The expected list decides how many slots are compared. It must not be longer than
    // search.found, and slots after it go unchecked.
    std::vector<int> found(search.found.begin(),
                           search.found.begin() + static_cast<std::ptrdiff_t>(c.found.size()));
    EXPECT_EQ(found, c.found);
    std::vector<int> enabled, checked;
    for (int box = 1; box <= kMinDLoadBoxes; ++box) {
      if (search.boxes.enabled[static_cast<std::size_t>(box - 1)]) enabled.push_back(box);
      if (search.boxes.checked[static_cast<std::size_t>(box - 1)]) checked.push_back(box);
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(search.listed, c.listed);
    if (c.d_drive) {
      // The result already lacks COM11; this shows that the search did not even try to open it.
      for (const auto& name : tried) EXPECT_NE(name, "\\\\.\\COM11");
    }
  }
}

TEST(SetupMinDLoadCkBoxesTest, EightAtMost) {
  MinDLoadBoxes boxes;
  // Index n + 1 holds box n + 2, so n from 0 to 7 ticks boxes 2 to 9, exactly eight.
  for (int n = 0; n < 8; ++n) boxes.checked[static_cast<std::size_t>(n + 1)] = true;
  EXPECT_EQ(SetupMinDLoadCkBoxes(boxes), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  // Box 1 is the ninth tick. The result is then no list at all, not the first eight boxes.
  boxes.checked[0] = true;
  EXPECT_EQ(SetupMinDLoadCkBoxes(boxes), std::nullopt);
}

// Host that answers from its fields and keeps a trace of what it was told to do, so a test can
// check which steps the apply reached.
class FakeHost final : public MinDLoadHost {
 public:
  void SetFoundPorts(const PortSearch&) override {}
  void PrepareFirmwareChoice() override {}
  bool ChooseFirmware() override { return true; }
  int DownloadType() const override { return type; }
  int FirmwareChoice() const override { return choice; }
  void ApplyPortList(const std::vector<int>& ports) override { applied = ports; }
  int ReadAllSLFTemplates() override { return slf_result; }
  bool PortReady(int port) const override { return ready.contains(port); }
  bool WritePreferences() override {
    // Counted before the result is known, so a write that is set to fail counts too.
    ++writes;
    return write_ok;
  }
  void EnableDownload() override { enabled = true; }
  void PostEvent(const std::string& text, int) override { events.push_back(text); }

  // With these defaults an apply with port 1, 2 or 3 ticked succeeds, and a test changes only what
  // it wants to see fail.
  int type = 2, choice = 5, slf_result = 0, writes = 0;
  bool write_ok = true, enabled = false;
  std::set<int> ready{1, 2, 3};
  std::vector<int> applied;
  std::vector<std::string> events;
};

class FakePrompt final : public MinDLoadPrompt {
 public:
  void Tell(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + ": " + text);
  }
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + ": " + text);
    // An empty queue answers OK, which makes a firmware warning end the apply with a refusal; a
    // queued false is Cancel and lets it go on.
    const bool ok = answers.empty() || answers.front();
    if (!answers.empty()) answers.pop_front();
    return ok;
  }
  std::deque<bool> answers;
  std::vector<std::string> shown;
};

// Ports count from 1 and the boxes from index 0, so port 3 sets index 2; port 0 would fall outside
// the array.
MinDLoadBoxes Ticked(std::initializer_list<int> ports) {
  MinDLoadBoxes boxes;
  for (int port : ports) boxes.checked[static_cast<std::size_t>(port - 1)] = true;
  return boxes;
}

TEST(ApplyMinDLoadTest, RefusalsKeepTheWindowAndWriteNothing) {
  struct Case {
    const char* name;
    MinDLoadBoxes boxes;
    std::int32_t os_class;
    int type, choice;
    std::set<int> ready;
    std::string message;
  };
  // Types 1, 2 and 3 are the Linkara, RS232 and parallel rows, each given a choice that does not
  // fit it, while choice 0 stands for no firmware at all. In the last row port 4 is ticked but
  // only port 1 is ready, which gives the same message as no tick.
  const Case table[] = {
      {"nine ticked",
       Ticked({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       4,
       2,
       5,
       {1},
       "Preferences Info!: Too Many Items Selected! Only 8 Selections Allowed!!!"},
      {"ten ticked",
       Ticked({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       4,
       2,
       5,
       {1},
       "Preferences Info!: Too Many Items Selected! Only 8 Selections Allowed!!!"},
      {"two on a one-port system",
       Ticked({1, 2}),
       5,
       2,
       5,
       {1},
       "Preferences Info!: Windows 2000 required for Multiple Ports! Select Only One Port!!!"},
      {"none ticked",
       Ticked({}),
       4,
       2,
       5,
       {1},
       "Preferences Info!: No Comm Ports have been Applied! Suggest Applying before Proceeding."},
      {"no firmware",
       Ticked({1}),
       4,
       2,
       0,
       {1},
       "Preferences Info!: No Firmware is Selected To Download! Suggest Firmware Before Proceeding!!!"},
      {"Linkara without Linkara firmware",
       Ticked({1}),
       4,
       1,
       5,
       {1},
       "Preferences Info!: No Firmware is Selected for Linkara Download!!! Backup and Select Firmware!"},
      {"RS232 without RS232 firmware",
       Ticked({1}),
       4,
       2,
       4,
       {1},
       "Preferences Info!: No Firmware is Selected for RS232 Download!!! Backup and Select Firmware!"},
      {"parallel without parallel firmware",
       Ticked({1}),
       4,
       3,
       5,
       {1},
       "Preferences Info!: No Firmware is Selected for Parallel Download!!! Backup and Select Firmware!"},
      {"no ticked port ready",
       Ticked({4}),
       4,
       2,
       5,
       {1},
       "Preferences Info!: No Comm Ports have been Applied! Suggest Applying before Proceeding."},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.type = c.type;
    host.choice = c.choice;
    host.ready = c.ready;
    FakePrompt prompt;
    EXPECT_EQ(ApplyMinDLoad(c.boxes, c.os_class, host, prompt), ApplyResult::kRefused);
    // Exactly one message is expected, so the apply must stop at the first refusal and not go on
    // to later checks.
    EXPECT_EQ(prompt.shown, std::vector<std::string>{c.message});
    EXPECT_EQ(host.writes, 0);
    EXPECT_FALSE(host.enabled);
  }
}

TEST(ApplyMinDLoadTest, WarningsPassedWithCancelGoOnToTheWrite) {
  FakeHost host;
  host.choice = 0;
  // This result is told to the user but does not stop the apply, so its message comes third, after
  // the two firmware warnings.
  host.slf_result = 3;
  FakePrompt prompt;
  prompt.answers = {false, false};  // Cancel passes both firmware warnings
  EXPECT_EQ(ApplyMinDLoad(Ticked({1, 2}), 4, host, prompt), ApplyResult::kApplied);
  EXPECT_EQ(prompt.shown.size(), 3u);
  EXPECT_EQ(prompt.shown.back(),
            "Startup Info!: Could Not Open Second SLF File!!! Use Preferences To Select a Firmware File!");
  EXPECT_EQ(host.applied, (std::vector<int>{1, 2}));
  EXPECT_EQ(host.writes, 1);
  EXPECT_TRUE(host.enabled);
}

TEST(ApplyMinDLoadTest, AFailedWriteKeepsTheWindow) {
  FakeHost host;
  host.write_ok = false;
  FakePrompt prompt;
  // One tick is allowed for class 5 and port 3 is ready, so the write is the first thing to fail.
  EXPECT_EQ(ApplyMinDLoad(Ticked({3}), 5, host, prompt), ApplyResult::kRefused);
  EXPECT_EQ(prompt.shown, std::vector<std::string>{"AutoDLPreference Help: Error Writting To File!"});
  // The event holds the same words as the box, with the text first and the caption last.
  EXPECT_EQ(host.events.back(), "Error Writting To File! AutoDLPreference Help");
  // Enabling has to wait for a successful write, otherwise the download would run without its
  // saved preferences.
  EXPECT_FALSE(host.enabled);
}

}  // namespace
}  // namespace zav::printer::download
