/*
 * Lets the editor's tests run without windows, real ports or real time. The fake views store what
 * they are told, and LinkFixture ties a link to them and to a printer engine through a scripted
 * line and a manual clock. A block the link writes reaches the engine in the line's handler, and
 * the engine's reply goes back as input for a later tick. Start opens the port and turns polling
 * on, so it comes before the first Tick.
 */
#pragma once
// Fakes for the editor's tests: a prompt that records and answers boxes, the status window and the
// print log as records, and a link on a scripted line with the stand-in's editor link behind it.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devices/printer/editor_link_engine.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "printer/editor/tool_bar.h"
#include "printer/editor/zym_link.h"

namespace zav::printer::editor::testing {

class FakePrompt final : public EditorPrompt {
 public:
  void Message(const std::string& text, const std::string& caption) override {
    messages.push_back({text, caption});
  }
  // Confirmations share the list with plain messages. Set answer to false beforehand to play a
  // refusal.
  bool Confirm(const std::string& text, const std::string& caption) override {
    messages.push_back({text, caption});
    return answer;
  }
  std::vector<std::pair<std::string, std::string>> messages;
  bool answer = true;
};

class FakeStatusWindow final : public StatusWindowView {
 public:
  void SetMessage(const std::string& t) override { message = t; }
  void SetSecondText(const std::string& t) override { second = t; }
  void SetUartErrors(const std::string& t) override { uart = t; }
  void SetGroupCaption(const std::string& t) override { caption = t; }
  void SetBitText(int b, int row, const std::string& t) override { bits[{b, row}] = t; }
  void SetJobText(const std::string& t) override { job = t; }
  void SetMemo(const std::string& t) override { memo = t; }
  // Message, second text, UART text and caption outlive a clear; clears lets a test count the
  // calls.
  void ClearStatusInformation() override {
    bits.clear();
    job.clear();
    memo.clear();
    ++clears;
  }
  std::string message, second, uart, caption, job, memo;
  std::map<std::pair<int, int>, std::string> bits;
  int clears = 0;
};

class FakeLog final : public PrintLogView {
 public:
  void SetLogCaption(const std::string& t) override { caption = t; }
  void AppendLog(const std::string& line) override { lines.push_back(line); }
  std::string caption;
  std::vector<std::string> lines;
};

// Built from the byte range, so zero bytes are kept.
inline std::string Str(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A link to the stand-in printer on COM3 of a scripted line.
struct LinkFixture {
  LinkFixture()
      : line(clock,
             [this](std::span<const std::uint8_t> written) {
               auto reply = printer.Feed(written);
               // The held-back part of a split reply is only stored, and a test has to deliver it
               // itself. A later unsplit reply leaves the stored bytes in place.
               if (!reply.later.empty()) split_rest = reply.later;
               return platform::testing::ScriptedReply{reply.bytes};
             }),
        link(
            clock, ports.opener(),
            [this](std::string_view text, int level) {
              events.push_back({std::string(text), level});
            },
            workspace, editor) {
    // The port must be registered before Start, where Init opens it by this name.
    ports.add("COM3", line);
    link.SetStatusView(&status);
    link.SetPrintLog(&log);
    // The link's own messages land in the same list as the prompt's, under this caption.
    link.SetMessageSink([this](const std::string& text) { prompt.Message(text, "ZYM Editor Help"); });
    link.state().port_name = "COM3";
  }
  void Start() {
    link.Init();
    link.state().polling = true;
  }
  // One polling tick, and its block out of the write queue onto the line.
  void Tick() {
    link.tick();
    link.WaitWritten();
  }
  std::vector<std::string> Writes() {
    // Blocks pass through a write queue, so reading the line's record without this wait could miss
    // the latest one.
    link.WaitWritten();
    std::vector<std::string> out;
    for (const auto& w : line.writes()) out.push_back(Str(w));
    return out;
  }
  bool Logged(const std::string& text) const {
    for (const auto& e : events)
      if (e.first == text) return true;
    return false;
  }

  // The clock and printer come before the line, and the ports, workspace and editor before the
  // link, because each is used by what is built after it.
  platform::ManualClock clock{false};
  devices::printer::EditorLinkEngine printer;
  std::vector<std::uint8_t> split_rest;
  platform::testing::ScriptedLine line;
  platform::testing::ScriptedPorts ports;
  std::vector<std::pair<std::string, int>> events;
  Workspace workspace;
  EditorState editor;
  ZymLink link;
  FakeStatusWindow status;
  FakeLog log;
  FakePrompt prompt;
};

}  // namespace zav::printer::editor::testing
