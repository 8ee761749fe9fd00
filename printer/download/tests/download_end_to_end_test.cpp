// The download end to end: the engine on the shell's comm and service threads, the real serial
// code behind the write queue, and the stand-in printers on pseudo-terminals, at a fifth of real
// time. These runs hold what reaches the printers; how many passes, tries and waits it takes is
// held on the scripted line and the manual clock (download_engine_*_test.cpp), where the load of
// the machine cannot change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "devices/printer/download_standin.h"
#include "platform/serial_port.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/spawned_program.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "printer/download/auto_dl_session.h"
#include "printer/download/download_shell.h"
#include "printer/download/queued_line.h"
#include "printer/download/recovery_port.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/vfx_writer.h"

namespace zav::printer::download::download_end_to_end_test {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using devices::printer::DownloadPrinter;
using devices::printer::DownloadStandin;
using devices::printer::PrinterModel;
using devices::printer::PrinterStage;

// The lines a command wrote, one a line, for a failure's message.
std::string Texts(const LogLines& lines) {
  std::string text;
  for (const LogLine& line : lines) text += "\n  " + line.text;
  return text;
}

constexpr std::uint32_t kWord = 0x0BADF00D;
constexpr auto kRealLimit = 90s;
const std::string kVersion = "QJX2-1.07";  // nine characters: a blank ends it

std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed));
  return bytes;
}


void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DownloadEndToEndTest : public ::testing::Test {
 protected:
  DownloadEndToEndTest() {
    Write(folder_.path() / "ST800A.SLD", package_);
    Write(folder_.path() / "P9NullHdr.pfi", universal_package_);
    Write(folder_.path() / "APP.SLF", slf_);
    UseContainer(testing::Introduction(kVersion, "QJX2 RS232", "QZL81ST", "[APP.SLF]"));
    settings_.download_type = 2;
    settings_.load_selection = 3;
    settings_.rs232_firmware_version = kVersion;
    settings_.linkara_firmware_version = kVersion;
    settings_.slf_chosen = true;
  }
  ~DownloadEndToEndTest() override {
    if (threads_) threads_->Stop(5s);
  }

  void UseContainer(const std::string& introduction, std::vector<std::vector<std::uint8_t>> slfs = {}) {
    const bool combined = !slfs.empty();
    const auto container = testing::WriteContainer({introduction, image_, std::move(slfs), kWord, combined});
    Write(folder_.path() / "FW.VFX", container);
    const auto read = ParseContainer(container, "FW.VFX");
    ASSERT_TRUE(read.loaded) << read.message;
    info_ = read.info;
    const auto unloaded = UnloadSlfFilesFmVfx(container, info_, folder_.path());
    version_lines_ = unloaded.version_lines;
    settings_.rs232_firmware_path = settings_.linkara_firmware_path = folder_.path() / "FW.VFX";
  }

  PrinterModel Model(bool networked = false, std::uint32_t rate = 38400) const {
    PrinterModel model;
    model.networked = networked;
    model.rs232_baud = rate;
    model.version_after = kVersion;
    model.package_size = package_.size();
    model.image_size = image_.size();
    return model;
  }

  // Starts the engine on ports 1..n, one stand-in printer each; `start` starts their downloads too.
  void Start(const std::vector<PrinterModel>& models, bool start = true) {
    std::map<std::string, std::string, std::less<>> paths;
    for (std::size_t i = 0; i < models.size(); ++i) {
      const int index = standin_.AddPort(models[i]);
      paths["COM" + std::to_string(i + 1)] = standin_.Path(index);
    }
    standin_.Start();
    StartEngine(static_cast<int>(models.size()), [&paths, this](std::string_view name) {
      auto port = std::make_unique<platform::SerialPort>(clock_);
      const auto error = port->open(paths.find(name)->second);
      if (error) return platform::OpenedChannel{nullptr, error};
      return platform::OpenedChannel{std::move(port), {}};
    }, start);
  }
  // The engine and its passes on ports 1..count, opened through `opener`.
  void StartEngine(int count, const platform::SerialOpener& opener, bool start) {
    for (int i = 0; i < count; ++i) settings_.port_list[static_cast<std::size_t>(i)] = i + 1;
    threads_ = std::make_unique<ShellThreads>(clock_, calendar_, record_);
    view_ = std::make_unique<ShellDownloadView>(log_, *threads_,
                                                [this](const std::string& text, const std::string& title) {
                                                  std::lock_guard lock(boxes_mutex_);
                                                  boxes_.push_back(title + ": " + text);
                                                });
    engine_ = std::make_unique<DownloadEngine>(settings_, folder_.path(), kWord, *view_);
    const auto templates = ReadAllSLFTemplates(3, info_.slf_count, info_.slf_names, folder_.path()).table;
    engine_->SetContainer(info_, templates, version_lines_);
    const auto queued = QueuedOpener(opener);
    for (int port = 1; port <= count; ++port) {
      ASSERT_FALSE(engine_->OpenPort(port, queued));
      if (start) engine_->StartPort(port);
    }
    InstallDownloadPasses(*threads_, *engine_);
    threads_->Start();
  }

  // Waits (bounded) until every started port satisfies `done`.
  bool WaitForPorts(int count, const std::function<bool(const ADLPortState&)>& done) {
    const bool reached = platform::testing::WaitUntil(
        [&] {
          for (int port = 1; port <= count; ++port) {
            if (!done(engine_->Snapshot(port))) return false;
          }
          return true;
        },
        kRealLimit);
    if (!reached) ShowWhereThePortsAre(count);
    return reached;
  }
  void ShowWhereThePortsAre(int count) {
    for (int port = 1; port <= count; ++port) {
      const auto s = engine_->Snapshot(port);
      ADD_FAILURE() << "port " << port << ": phase " << int{s.adl_command} << " step " << int{s.adl_state}
                    << " mode " << int{s.detected_mode} << "/" << int{s.comm_mode} << " answered "
                    << s.printer_answered << " flushed " << s.printer_flushed;
    }
    ADD_FAILURE() << LogTail(20);
  }
  std::string LogTail(std::size_t count) {
    const auto lines = Lines();
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
      tail += lines[i] + "\n";
    }
    return tail;
  }
  bool WaitComplete(int count = 1) {
    return WaitForPorts(count, [](const ADLPortState& s) { return s.adl_state == 46; });
  }

  std::vector<std::string> Lines() {
    for (auto& line : log_.TakeLines()) lines_.push_back(line.text);
    return lines_;
  }
  bool Logged(const std::string& text) {
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // A line the engine writes may follow the state that a test waited for.
  bool LoggedSoon(const std::string& text) {
    return platform::testing::WaitUntil([&] { return Logged(text); }, kRealLimit);
  }
  template <typename F>
  auto Printer(int port, F f) {
    return standin_.WithPrinter(port - 1, f);
  }
  std::string Shown(int port) {
    std::scoped_lock lock(engine_->mutex());
    return CompletionText(engine_->Port(port).state, engine_->settings());
  }
  // Port 1 completed and counted its printer, which got the package, the image, the SLF and the
  // ticket. A starved thread may cost a flush or an SLF try more here; that each goes once is held
  // by the scripted twins (Forms/LateAnswersTest, Forms/WholeRoadTest).
  void ExpectLoadedAndCounted() {
    EXPECT_EQ(Shown(1), "Download Complete! Waiting for Next Printer!!!");
    EXPECT_EQ(engine_->Snapshot(1).completed_count, 1);
    Printer(1, [&](const DownloadPrinter& p) {
      EXPECT_GE(p.flushes(), 1);
      EXPECT_EQ(p.package(), package_);
      EXPECT_EQ(p.image(), image_);
      ASSERT_FALSE(p.slfs().empty()) << LogTail(40);
      EXPECT_EQ(p.slf(), slf_);
      ASSERT_EQ(p.tickets().size(), 1u);
      EXPECT_TRUE(p.tickets()[0].starts_with("^j|^\r\n\nQZL81ST\r\n" + kVersion + "\r\n"));
    });
  }

  platform::testing::TempFolder folder_;
  platform::ScaledClock clock_{0.2};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 31, 23, 59, 0, 0}};
  SharedClockRecord record_;
  EventLog log_{record_};
  std::vector<std::uint8_t> package_ = Pattern(600, 1);
  std::vector<std::uint8_t> universal_package_ = Pattern(300, 7);
  std::vector<std::uint8_t> image_ = Pattern(3001, 2);
  std::vector<std::uint8_t> slf_ = Bytes("*V1.2 APP *^T|A1|block^T|B2|" + std::string(150, 'z'));
  ContainerInfo info_;
  std::array<std::string, kMaxSLFFiles> version_lines_;
  DownloadSettings settings_;
  DownloadStandin standin_{clock_};
  std::unique_ptr<ShellThreads> threads_;
  std::unique_ptr<ShellDownloadView> view_;
  std::unique_ptr<DownloadEngine> engine_;
  std::vector<std::string> lines_;
  std::mutex boxes_mutex_;
  std::vector<std::string> boxes_;
};

class WholeRoadEndToEnd : public DownloadEndToEndTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WholeRoadEndToEnd, ThePrinterReceivesPackageImageSLFAndTicket) {
  const bool networked = GetParam();
  settings_.download_type = networked ? 1 : 2;
  Start({Model(networked)});
  ASSERT_TRUE(WaitComplete());
  ExpectLoadedAndCounted();
  EXPECT_TRUE(LoggedSoon("Comm 1 ADL Complete."));
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeRoadEndToEnd, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Networked" : "RS232"; });

TEST_F(DownloadEndToEndTest, EightPortsOfMixedFormsAndRatesAllComplete) {
  settings_.load_selection = 1;
  settings_.slf_chosen = false;
  UseContainer(testing::Introduction(kVersion, "QJX2 RS232", "QZL81ST", "[]"));
  const std::uint32_t rates[] = {9600, 38400, 115200, 38400, 9600, 115200, 38400, 38400};
  std::vector<PrinterModel> models;
  for (int i = 0; i < 8; ++i) models.push_back(Model(false, rates[i]));
  Start(models);
  ASSERT_TRUE(WaitComplete(8));
  for (int port = 1; port <= 8; ++port) {
    EXPECT_EQ(engine_->Snapshot(port).completed_count, 1) << port;
    Printer(port, [&](const DownloadPrinter& p) { EXPECT_EQ(p.image(), image_) << port; });
  }
}

TEST_F(DownloadEndToEndTest, SystemAndCommandErrorAfterCompletionAbortsEveryPort) {
  settings_.load_selection = 1;
  auto failing = Model();
  failing.status_bits[0] = 0x10;
  failing.status_bits[2] = 0x20;
  auto slow = Model(true);
  slow.answer_delay = 10ms;
  Start({failing, slow});
  ASSERT_TRUE(WaitForPorts(2, [](const ADLPortState& s) { return s.adl_state == 1 && s.stop_count > 0; }));
  EXPECT_TRUE(
      LoggedSoon("Download Aborted. This firmware may be for a 2Mb printer? Verify that firmware is correct!"));
  std::lock_guard lock(boxes_mutex_);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Auto Download Info!: Download Aborted, check Event Viewer!"});
}

TEST_F(DownloadEndToEndTest, UniversalFirmwareSendsItsOwnLoaderAndTheSpecialControl) {
  UseContainer(testing::Introduction(kVersion, "QJX2U RS232", "QZL81ST", "[APP.SLF]"));
  ASSERT_TRUE(info_.universal);
  auto model = Model();
  model.generation = {'9', 'P'};
  model.package_size = universal_package_.size();
  Start({model});
  ASSERT_TRUE(WaitComplete());
  Printer(1, [&](const DownloadPrinter& p) {
    EXPECT_EQ(p.package(), universal_package_);
    EXPECT_EQ(p.image(), image_);
    EXPECT_EQ(p.controls(), (std::vector<std::string>{"^z|V|P||^", "^z|V|S|T|^"}));
  });
}

TEST_F(DownloadEndToEndTest, UniversalFirmwareRefusesAPrinterWithout9P) {
  settings_.load_selection = 1;
  UseContainer(testing::Introduction(kVersion, "QJX2U RS232", "QZL81ST", "[]"));
  Start({Model(), Model()});
  ASSERT_TRUE(WaitForPorts(2, [](const ADLPortState& s) { return s.stop_count > 0; }));
  EXPECT_TRUE(
      LoggedSoon("***** Comm 1 Error loading firmware for QJX2Universal. Please connect QJX2Universal Printer "
             "for this firmware ***"));
  Printer(1, [](const DownloadPrinter& p) { EXPECT_TRUE(p.package().empty()); });
}

TEST_F(DownloadEndToEndTest, AnXoffFromThePrinterPausesTheImageWithoutLosingAByte) {
  settings_.load_selection = 1;
  auto model = Model();
  model.xoff_every = 1000;
  model.xon_delay = 500ms;
  Start({model});
  ASSERT_TRUE(WaitComplete());
  Printer(1, [&](const DownloadPrinter& p) { EXPECT_EQ(p.image(), image_); });
}

// The operator walks a port through the recovery by hand while the passes run on their threads.
TEST_F(DownloadEndToEndTest, ManualRecoveryGivesTheStandInThePlainImage) {
  // The printer holds the image off now and then. How much comes after its XOFF here depends on
  // when the threads run; that no block follows it is held on the scripted line
  // (RecoverySendingTest.TheImageWaitsWhileThePrinterHoldsXoff).
  auto model = Model();
  model.xoff_every = 1000;
  model.xon_delay = 300ms;
  Start({model}, false);
  ASSERT_TRUE(WaitForPorts(1, [](const ADLPortState& s) { return s.printer_answered; }));
  {
    std::scoped_lock lock(engine_->mutex());
    RecoveryActivate(engine_->Port(1).state, 2);
    RecoveryKindChosen(engine_->Port(1).state, 1);  // "RS232  Printer"
  }
  // A click while an answer waits in the port is ignored; the operator clicks again.
  const auto click = [this](RecoveryButton button) {
    return platform::testing::WaitUntil(
        [&] { return ClickRecoveryButton(*engine_, button, 1, 2).process_state.has_value(); }, kRealLimit);
  };
  ASSERT_TRUE(click(RecoveryButton::kFlush));
  ASSERT_TRUE(WaitForPorts(1, [](const ADLPortState& s) { return s.poll_setting == 3 && s.printer_flushed; }));
  ASSERT_TRUE(click(RecoveryButton::kSoftLoader));
  ASSERT_TRUE(WaitForPorts(1, [](const ADLPortState& s) { return s.recovery_sld_sent; }));
  ASSERT_TRUE(click(RecoveryButton::kFirmware));
  ASSERT_TRUE(WaitForPorts(1, [](const ADLPortState& s) { return s.recovery_firmware_sent; }));
  EXPECT_EQ(engine_->Snapshot(1).poll_setting, 2);
  EXPECT_TRUE(LoggedSoon("Manual Mode: SLD Sent Port 1"));
  // The last block may still be on the line.
  EXPECT_TRUE(platform::testing::WaitUntil(
      [&] { return Printer(1, [](const DownloadPrinter& p) { return p.stage() == PrinterStage::kApplication; }); },
      kRealLimit));
  Printer(1, [&](const DownloadPrinter& p) {
    EXPECT_EQ(p.flushes(), 1);
    EXPECT_EQ(p.package(), package_);
    EXPECT_EQ(p.image(), image_);
    EXPECT_EQ(p.version(), kVersion);
  });
}

#ifdef ZAV_STANDIN_PRINTER
// The stand-in program's switches reach the start checks over its pseudo-terminals: one printer per
// start-check condition, a QJX2 printer and one that stays flushed.
TEST_F(DownloadEndToEndTest, TheStandInProgramsSwitchesStopTheStartOfAllPorts) {
  platform::testing::TempEnvFolder dosdevices("DOSDEVICES");
  const std::vector<std::string> switches{"--chute",      "--paper-out",  "--platen-open", "--head-error",
                                          "--volt-error", "--temp-error", "--qjx2",        "--stay-flushed"};
  std::vector<std::string> args;
  for (std::size_t i = 0; i < switches.size(); ++i) {
    args.insert(args.end(), {"--download", "COM" + std::to_string(i + 1), switches[i]});
  }
  platform::testing::SpawnedProgram program(ZAV_STANDIN_PRINTER, args);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return std::filesystem::is_symlink(dosdevices.path() / "COM8"); }));
  StartEngine(8, platform::serial_port_opener(clock_), false);

  AutoDLPrefRecord prefs = DefaultPrefs(folder_.path());
  prefs.auto_dl_enabled = 1;
  prefs.firmware_choice = 1;
  prefs.load_selection = 1;
  prefs.adl_port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  const StartContext context{prefs, true, false, false, "FW.VFX"};
  const auto start_checks = [&] {
    EnginePortAccess ports(*engine_);
    const std::vector<std::string> refusals{
        "***** Comm 1 Remove Paper From Chute and Try Again ***",
        "***** Comm 2 Need To Load Paper and Try Again ***",
        "***** Comm 3 Platen is Open. Close it and Try Again ***",
        "***** Comm 4 Error in head. Try to recycle the power. Print head might be broken***",
        "***** Comm 5 Volt Error. Try to recycle the power. Printer might be broken***",
        "***** Comm 6 Temp Error. Try to recycle the power. Printer might be broken***"};
    for (std::size_t i = 0; i < refusals.size(); ++i) {
      const CommandOutcome out = StartAutoDL(ports, context);
      ASSERT_EQ(out.lines.size(), 1u) << i << Texts(out.lines);
      EXPECT_EQ(out.lines[0].text, refusals[i]);
      EXPECT_EQ(out.lines[0].colour, kRed);
      EXPECT_TRUE(out.started.empty());
      ports.State(static_cast<int>(i)).printer_answered = false;  // the operator sees to that printer
    }
    const CommandOutcome out = StartAutoDL(ports, context);
    ASSERT_EQ(out.lines.size(), 2u) << Texts(out.lines);
    EXPECT_EQ(out.lines[0].text,
              "***** Comm 8 Printer is Flushed. Make sure 1) Paper is loaded in the Print Head 2) Correct Firmware "
              "Downloading 3) Printer is closed. Press ABORT if these conditions aren't met.***");
    EXPECT_EQ(out.lines[0].colour, LineColour{0x0000FF});  // blue
    EXPECT_EQ(out.lines[1].text, "***** Comm 7 Loading QJX1 Firmware to QJX2 Printer NOT Allowed! ***");
    EXPECT_TRUE(out.started.empty());
  };
  // The checks read each printer's status bytes, the form it answered in (where its version
  // stands) and the flushed flag. A printer that answers a poll late is read after the hunt turned
  // to the other form and counts as gone or networked until its next answer, so the checks run as
  // the operator's click runs them, under the engine's lock, at a moment when every port shows what
  // its printer is: ports 1-7 a whole status in RS232 form, port 8 flushed.
  const auto known = [this](int port) {
    const ADLPortState& s = engine_->Port(port).state;
    if (port == 8) return s.printer_flushed;
    return s.printer_answered && s.detected_mode == 2 && s.status_bytes != StatusBytes{};
  };
  ASSERT_TRUE(platform::testing::WaitUntil(
      [&] {
        std::scoped_lock lock(engine_->mutex());
        for (int port = 1; port <= 8; ++port) {
          if (!known(port)) return false;
        }
        start_checks();
        return true;
      },
      kRealLimit));
}
#endif

}  // namespace
}  // namespace zav::printer::download::download_end_to_end_test
