// The file contents viewer: the dump formatter's rate, and the window's load of a 2,098,176-byte
// file and a Find over its whole listing (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/temp_folder.h"
#include "printer/core/printer_shell.h"
#include "printer/tools/file_dump.h"
#include "printer/tools/ui/file_contents_window.h"
#include "validator/common/ui/prompt.h"

namespace {

// 2 MiB plus 1,024 bytes, so the offsets run past 0x200000, the address the Find benchmark looks
// for.
constexpr std::size_t kBigFile = 2'098'176;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The product alone would repeat every 256 bytes; the XOR with i >> 7 changes every 128 bytes
  // and breaks that up. Byte 0 is 0, while byte 256 is 0 ^ 2 = 2.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
  return bytes;
}

void BM_DumpFormatter(benchmark::State& state) {
  const auto bytes = Pattern(kBigFile);
  std::string out;
  // Six characters per byte allow 96 for a line of 16 bytes, newline included. Lines within that
  // never make the string grow during the timing.
  out.reserve(bytes.size() * 6);
  for (auto _ : state) {
    out.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
      // The minimum keeps subspan inside the buffer when the size is not a multiple of 16. This
      // size gives exactly 131,136 full lines.
      zav::printer::tools::AppendDumpLine(
          out, at, std::span(bytes).subspan(at, std::min<std::size_t>(16, bytes.size() - at)));
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DumpFormatter)->Unit(benchmark::kMillisecond);

class Navigator final : public zav::printer::Navigator {
 public:
  void ShowModal(const std::string&, QWidget*) override {}
  void ShowBeside(const std::string&) override {}
  QWidget* Window(const std::string&) override { return nullptr; }
  void Terminate() override {}
  bool Terminating() const override { return false; }
  void QuitApplication() override {}
  void ShowDistributionNotice() override {}
  void RaiseAlarm() override {}
  void LowerAlarm() override {}
};

// The order of the members matters: each initializer uses members declared above it, and
// destruction in reverse removes the window before the context, shell and clock it was built on.
// The constructor body writes the file last, once path is set.
struct Viewer {
  Viewer() {
    const auto bytes = Pattern(kBigFile);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Load() {
    // The answer is queued first so that OpenFile finds it waiting and needs no operator.
    prompt.QueueFileAnswer({true, QString::fromStdString(path.string()), 1});
    window.OpenFile();
  }
  platform::testing::TempFolder folder;
  std::filesystem::path path = folder.path() / "big.bin";
  platform::ManualClock clock{false};
  zav::printer::ClockCalendar calendar{clock, zav::printer::CivilTime{2008, 12, 4, 9, 30, 0, 0}};
  zav::printer::PrinterShell shell{zav::printer::ShellSetup{clock, calendar, folder.path(), {}}};
  zav::ui::ScriptedPrompt prompt;
  Navigator nav;
  zav::printer::UiContext context{shell, prompt, nav};
  zav::printer::FileContentsWindow window{context};
};

void BM_WindowLoadsBigFile(benchmark::State& state) {
  Viewer viewer;
  viewer.window.show();
  for (auto _ : state) viewer.Load();
  // QPlainTextEdit counts a block even for an empty document, hence the subtraction of one.
  state.counters["lines"] = static_cast<double>(viewer.window.Listing()->blockCount() - 1);
}
BENCHMARK(BM_WindowLoadsBigFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// A text found only near the end: the search runs over nearly all of the listing.
void BM_FindOverBigListing(benchmark::State& state) {
  Viewer viewer;
  viewer.Load();
  auto* find = viewer.window.FindDialog();
  for (auto _ : state) {
    // The previous pass left its hit selected near the end; going back to the top gives each pass
    // the same distance to search.
    viewer.window.Listing()->moveCursor(QTextCursor::Start);
    find->FindText()->setText("00200000");  // the address of the last line
    find->FindButton()->click();
  }
  // Checked once, outside the timing, so that a search that missed is not reported as a result.
  if (viewer.window.Listing()->textCursor().selectedText() != "00200000") state.SkipWithError("not found");
}
BENCHMARK(BM_FindOverBigListing)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// BENCHMARK_MAIN would not create the QApplication, which must exist before any widget. The
// platform is set before that, and the 0 leaves a value already in the environment alone.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
