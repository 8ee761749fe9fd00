#pragma once
// The engine on scripted lines with the stand-in printer's download side, on the manual clock:
// a comm pass every 20 ms, a service pass every 75 of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/download_engine.h"
#include "printer/download/vfx_container.h"
#include "printer/download/testing/vfx_writer.h"

namespace zav::printer::download::engine_test {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;

inline constexpr std::uint32_t kWord = 0x0BADF00D;
inline constexpr int kCommPassesPerService = 75;  // 1.5 s of 20 ms ticks

struct RecordingView : DownloadView {
  void CommTickChanged(std::chrono::milliseconds tick) override { ticks.push_back(tick); }
  std::vector<std::chrono::milliseconds> ticks;
  void Log(const LogLine& line) override { lines.push_back(line); }
  void Box(const std::string& text, const std::string& title) override {
    boxes.push_back(title + ": " + text);
  }
  void Exception(const std::string& text) override { exceptions.push_back(text); }
  void Refresh() override { ++refreshes; }
  int refreshes = 0;
  bool Logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; });
  }
  // Some line holds `part`.
  bool Mentions(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& l) { return l.text.find(part) != std::string::npos; });
  }
  // How often the line was logged, and at which level the last time (0 when never).
  int LevelOf(const std::string& text) const {
    int level = 0;
    for (const LogLine& l : lines) level = l.text == text ? l.level : level;
    return level;
  }
  std::vector<LogLine> lines;
  std::vector<std::string> boxes;
  std::vector<std::string> exceptions;
};

// Faults put between the engine and its scripted line. A networked frame goes out in stages (mark
// parity, the STX, space parity, the rest); `frame_stage` refuses every frame at one of them.
// `fail_write` refuses the plain writes (and frame rests) it picks; `on_write` runs before every
// write and may throw.
struct LineFaults {
  enum class Stage { kNone, kMark, kStx, kSpace, kRest };
  Stage frame_stage = Stage::kNone;
  std::function<bool(std::span<const std::uint8_t>)> fail_write;
  std::function<void()> on_write;
  int refused = 0;
  int statuses = 0;  // clear_comm_error calls that reached the line
};

class FaultyChannel final : public platform::testing::ForwardingSerialChannel {
 public:
  using Stage = LineFaults::Stage;
  FaultyChannel(std::unique_ptr<platform::SerialChannel> line, LineFaults& faults)
      : ForwardingSerialChannel(std::move(line)), faults_(faults) {}
  platform::IoResult write(std::span<const std::uint8_t> data) override {
    if (faults_.on_write) faults_.on_write();
    const Stage stage = std::exchange(frame_, Stage::kNone);
    if (stage == Stage::kMark && data.size() == 1 && data[0] == 0x02) {
      frame_ = Stage::kStx;
      if (faults_.frame_stage == Stage::kStx) return {Refuse(), 0};
    } else if (stage == Stage::kSpace && faults_.frame_stage == Stage::kRest) {
      return {Refuse(), 0};
    }
    if (faults_.fail_write && faults_.fail_write(data)) return {Refuse(), 0};
    return ForwardingSerialChannel::write(data);
  }
  std::error_code clear_comm_error(platform::CommStatus* status) override {
    ++faults_.statuses;
    return ForwardingSerialChannel::clear_comm_error(status);
  }
  std::error_code set_line_settings(const platform::LineSettings& settings) override {
    const Stage stage = std::exchange(frame_, Stage::kNone);
    if (settings.parity == platform::Parity::mark) {
      frame_ = Stage::kMark;
      if (faults_.frame_stage == Stage::kMark) return Refuse();
    } else if (settings.parity == platform::Parity::space && stage == Stage::kStx) {
      frame_ = Stage::kSpace;
      if (faults_.frame_stage == Stage::kSpace) return Refuse();
    }
    return ForwardingSerialChannel::set_line_settings(settings);
  }

 private:
  std::error_code Refuse() {
    ++faults_.refused;
    return std::make_error_code(std::errc::io_error);
  }
  LineFaults& faults_;
  Stage frame_ = Stage::kNone;
};

// The bytes as text, to pick writes by what they carry.
inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed));
  return bytes;
}

inline void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DownloadEngineTest : public ::testing::Test {
 protected:
  DownloadEngineTest() {
    Write(folder_.path() / "ST800A.SLD", package_);
    std::string slf_text = "*V1.2 APP *^T|A1|block^T|B2|" + std::string(230, 'z');
    slf_.assign(slf_text.begin(), slf_text.end());
    Write(folder_.path() / "APP.SLF", slf_);
    const auto container = Container();
    Write(folder_.path() / "FW.VFX", container);
    const auto read = ParseContainer(container, "FW.VFX");
    EXPECT_TRUE(read.loaded) << read.message;
    info_ = read.info;
    templates_ = ReadAllSLFTemplates(3, info_.slf_count, info_.slf_names, folder_.path()).table;

    settings_.download_type = 2;
    settings_.load_selection = 3;
    settings_.port_list = {1};
    settings_.rs232_firmware_path = folder_.path() / "FW.VFX";
    settings_.rs232_firmware_version = "QJX2-107";
    settings_.slf_chosen = true;

    model_.package_size = package_.size();
    model_.image_size = image_.size();
  }

  // A container around `image` as FW.VFX, read as the preferences read it; the stand-in expects it.
  void UseImage(std::vector<std::uint8_t> image) {
    image_ = std::move(image);
    model_.image_size = image_.size();
    const auto container = Container();
    Write(folder_.path() / "FW.VFX", container);
    info_ = ParseContainer(container, "FW.VFX").info;
  }
  // A combined container around image_ with `slfs` named by `slf_names`, as FW.VFX; read and its SLF
  // files unloaded as the preferences do.
  void UseCombined(const std::string& slf_names, std::vector<std::vector<std::uint8_t>> slfs) {
    const auto container = testing::WriteContainer(
        {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST", slf_names), image_, std::move(slfs), kWord, true});
    Write(folder_.path() / "FW.VFX", container);
    const auto read = ParseContainer(container, "FW.VFX");
    ASSERT_TRUE(read.loaded) << read.message;
    info_ = read.info;
    version_lines_ = UnloadSlfFilesFmVfx(container, info_, folder_.path()).version_lines;
    templates_ = ReadAllSLFTemplates(3, info_.slf_count, info_.slf_names, folder_.path()).table;
  }
  // The bytes of a container around image_.
  std::vector<std::uint8_t> Container() const {
    return testing::WriteContainer(
        {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST", "[APP.SLF]"), image_, {}, kWord});
  }

  // The networked form: the engine's download type and the stand-in's application.
  void UseNetworked() {
    settings_.download_type = 1;
    settings_.linkara_firmware_path = settings_.rs232_firmware_path;
    settings_.linkara_firmware_version = settings_.rs232_firmware_version;
    model_.networked = true;
  }

  // The stand-in answers every write on the line as the line is set at that moment.
  void Connect(platform::testing::ScriptedLine& line, DownloadPrinter& printer) {
    line.set_responder([&line, &printer](std::span<const std::uint8_t> written) {
      return platform::testing::ScriptedReply{printer.Feed(written, line.line_settings())};
    });
    ports_.add("COM" + std::to_string(++ports_added_), line);
  }

  struct OnePort {
    OnePort(DownloadEngineTest& test, int number)
        : line(test.clock_),
          printer(test.model_),
          engine(test.settings_, test.folder_.path(), kWord, test.view_),
          port(number) {}
    platform::testing::ScriptedLine line;
    DownloadPrinter printer;
    DownloadEngine engine;
    int port;
    const ADLPortState& state() const { return engine.Port(port).state; }
  };

  // A stand-in on the next port, the engine listing only that port, opened and (unless told) started;
  // with `faults` the engine's line goes through them.
  std::unique_ptr<OnePort> StartOne(bool start = true, LineFaults* faults = nullptr) {
    settings_.port_list = {ports_added_ + 1};
    auto rig = std::make_unique<OnePort>(*this, ports_added_ + 1);
    Connect(rig->line, rig->printer);
    rig->engine.SetContainer(info_, templates_, version_lines_);
    EXPECT_FALSE(rig->engine.OpenPort(rig->port, Opener(faults)));
    if (start) rig->engine.StartPort(rig->port);
    return rig;
  }

  platform::SerialOpener Opener(LineFaults* faults) {
    if (faults == nullptr) return ports_.opener();
    return [opener = ports_.opener(), faults](std::string_view name) {
      auto opened = opener(name);
      if (opened.channel) opened.channel = std::make_unique<FaultyChannel>(std::move(opened.channel), *faults);
      return opened;
    };
  }

  // Runs comm passes with a service pass every 1.5 s until `done` or `limit` service passes.
  int Run(DownloadEngine& engine, const std::function<bool()>& done, int limit = 400,
          const std::function<void()>& each_tick = {}) {
    for (int service = 0; service < limit; ++service) {
      for (int tick = 0; tick < kCommPassesPerService; ++tick) {
        engine.CommPass();
        if (each_tick) each_tick();
        clock_.advance(std::chrono::milliseconds(20));
      }
      engine.ServicePass();
      if (done()) return service;
    }
    return limit;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  platform::testing::ScriptedPorts ports_;
  int ports_added_ = 0;
  std::vector<std::uint8_t> package_ = Pattern(300, 1);
  std::vector<std::uint8_t> image_ = Pattern(1001, 2);
  std::vector<std::uint8_t> slf_;
  ContainerInfo info_;
  SLFTemplateTable templates_;
  std::array<std::string, kMaxSLFFiles> version_lines_;
  DownloadSettings settings_;
  PrinterModel model_;
  RecordingView view_;
};

}  // namespace zav::printer::download::engine_test
