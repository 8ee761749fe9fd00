// zav-standin-printer: a stand-in ticket printer on pseudo-terminals and FIFOs.
#include <signal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/printer/download_options.h"
#include "devices/printer/download_standin.h"
#include "devices/printer/editor_link_printer.h"
#include "devices/printer/standin_printer.h"
#include "platform/broken_pipe.h"
#include "platform/device_names.h"

namespace {

constexpr char kHelp[] =
    "Usage: zav-standin-printer [options]\n"
    "A stand-in ticket printer. Each --link makes a pseudo-terminal linked into the device folder\n"
    "($DOSDEVICES) under that COM name; each --lpt a FIFO that records what a program prints.\n"
    "  --link COMn              serve a serial port (repeatable)\n"
    "  --lpt LPTn               serve a parallel port as a recording FIFO (repeatable)\n"
    "  --power-up               say DC1 DC1 on every serial port at start\n"
    "  --answer REQ=REPLY[/N]   answer the hex bytes REQ with the hex bytes REPLY, in pieces of N\n"
    "  --read-rate N            take in N bytes per second\n"
    "  --stop-reading           take nothing in\n"
    "  --traffic N              send N bytes per second unasked\n"
    "  --hang-up-after N        hang the line up after N bytes received\n"
    "  --editor-link COMn       serve the ZYM editor's link on a serial port (repeatable)\n"
    "  --editor-mode MODE       its answers: normal, flushed, silent, wrong-length, split or too-large\n"
    "  --status-bits HEX        its five status bytes' bits, e.g. 2000020110\n"
    "  --long-inventory         its inventory answer passes 500 bytes\n"
    "  --help                   this text\n"
    "It runs until interrupted and prints what each port received when it ends. SIGUSR1 makes it\n"
    "say DC1 DC1 (powered up) on every serial port.\n";

void PrintHelp(std::ostream& out) { out << kHelp << zav::devices::printer::kDownloadHelp; }

// Drops spaces and colons, then reads the digits in pairs: "1B 76" and "1b:76" both give the bytes
// 1B 76. An odd number of digits fails. Empty text succeeds with no bytes, so a caller that needs
// some must check the size itself.
bool ParseHex(std::string_view text, standin::Bytes& out) {
  out.clear();
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != ':') digits += c;
  if (digits.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
    // from_chars stops at the first character that is no hex digit and still reports success, so
    // the end must be checked too: "0x" reads as 0 but ends one character early and is refused.
    if (error != std::errc() || end != digits.data() + i + 2) return false;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

// The whole text must be a decimal number: empty text, a sign, trailing characters and a number
// too large for size_t all fail. After "12x" value holds 12 although the result is false, so use
// it only on true.
bool ParseCount(std::string_view text, std::size_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "1B76=112233/2" gives the request 1B 76 and the reply 11 22 33 in pieces of 2 bytes, so 11 22
// and then 33. Without a slash split stays 0, one burst. An empty request is refused, while an
// empty reply is allowed.
bool ParseAnswer(std::string_view text, standin::AnswerRule& rule) {
  const auto equal = text.find('=');
  if (equal == std::string_view::npos) return false;
  std::string_view reply = text.substr(equal + 1);
  const auto slash = reply.find('/');
  if (slash != std::string_view::npos) {
    if (!ParseCount(reply.substr(slash + 1), rule.split)) return false;
    reply = reply.substr(0, slash);
  }
  return ParseHex(text.substr(0, equal), rule.request) && !rule.request.empty() &&
         ParseHex(reply, rule.reply);
}

// Matches the exact name, case included. mode changes only on a match, so the caller's default
// outlives a failure.
bool ParseEditorMode(std::string_view text, zav::devices::printer::EditorLinkMode& mode) {
  using Mode = zav::devices::printer::EditorLinkMode;
  static constexpr std::pair<std::string_view, Mode> kModes[] = {
      {"normal", Mode::kNormal},       {"flushed", Mode::kFlushed}, {"silent", Mode::kSilent},
      {"wrong-length", Mode::kWrongLength}, {"split", Mode::kSplit},   {"too-large", Mode::kTooLarge}};
  for (const auto& [name, value] : kModes) {
    if (text == name) {
      mode = value;
      return true;
    }
  }
  return false;
}

// Gives exit status 2 for a bad command line; main returns 1 when serving fails with an exception.
int Fail(const std::string& text) {
  std::cerr << "zav-standin-printer: " << text << "\n";
  PrintHelp(std::cerr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_broken_pipes();
  standin::PrinterModel model;
  std::vector<std::string> serial, parallel, editor_links;
  bool power_up = false;
  std::vector<zav::devices::printer::DownloadPortOptions> downloads;
  // Keeps the program name at index 0, so that an index into args is the same as one into argv.
  const std::vector<std::string_view> args(argv, argv + argc);
  // The editor settings are only gathered here and applied after parsing, so they hold for every
  // --editor-link, wherever they stand on the command line; of a repeated --editor-mode or
  // --status-bits the last one counts.
  auto editor_mode = zav::devices::printer::EditorLinkMode::kNormal;
  std::array<std::uint8_t, 5> status_bits{};
  bool long_inventory = false;
  for (int i = 1; i < argc; ++i) {
    std::string error;
    // Download options get the first look at each argument. When one is taken, i continues from
    // the index left in at, and the loop's ++i steps past it.
    if (auto at = static_cast<std::size_t>(i); zav::devices::printer::ParseDownloadOption(args, at, downloads, error)) {
      if (!error.empty()) return Fail(error);
      i = static_cast<int>(at);
      continue;
    }
    const std::string_view arg = argv[i];
    // Takes the next argument by moving i, so a branch may call it only once per option. At the
    // end of the line it gives an empty view, which ParseCount, ParseAnswer and ParseEditorMode
    // all refuse.
    auto value = [&]() -> std::string_view {
      return i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    };
    std::size_t count = 0;
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return 0;
    } else if (arg == "--link" || arg == "--lpt") {
      const std::string name(value());
      const auto dos = platform::parse_dos_port_name(name);
      const auto kind = arg == "--link" ? platform::DosPortName::Kind::com : platform::DosPortName::Kind::lpt;
      // The kind must fit the option too: a COM name after --lpt is refused like text that is no
      // port name.
      if (!dos || dos->kind != kind || dos->device_namespace) return Fail("not a port name: " + name);
      (arg == "--link" ? serial : parallel).push_back(dos->canonical());
    } else if (arg == "--editor-link") {
      const std::string name(value());
      const auto dos = platform::parse_dos_port_name(name);
      if (!dos || dos->kind != platform::DosPortName::Kind::com || dos->device_namespace)
        return Fail("not a port name: " + name);
      editor_links.push_back(dos->canonical());
    } else if (arg == "--editor-mode") {
      if (!ParseEditorMode(value(), editor_mode)) return Fail("bad --editor-mode");
    } else if (arg == "--status-bits") {
      standin::Bytes bits;
      // An empty or short value gets through ParseHex, so the size check is what demands five
      // bytes: 2000020110 gives 20 00 02 01 10.
      if (!ParseHex(value(), bits) || bits.size() != status_bits.size()) return Fail("bad --status-bits");
      std::copy(bits.begin(), bits.end(), status_bits.begin());
    } else if (arg == "--long-inventory") {
      long_inventory = true;
    } else if (arg == "--power-up") {
      power_up = true;
    } else if (arg == "--answer") {
      standin::AnswerRule rule;
      if (!ParseAnswer(value(), rule)) return Fail("bad --answer");
      // PrinterEngine tries the rules in this order and takes the first that matches, so the order
      // on the command line matters.
      model.answers.push_back(rule);
    } else if (arg == "--read-rate" && ParseCount(value(), count) && count > 0) {
      // A missing or bad number, or a rate of 0, makes this condition false; no later option name
      // matches then, and the chain ends in the "unknown or incomplete option" failure.
      model.read_rate = count;
    } else if (arg == "--stop-reading") {
      model.reading_stopped = true;
    } else if (arg == "--traffic" && ParseCount(value(), count) && count > 0) {
      model.traffic_rate = count;
    } else if (arg == "--hang-up-after" && ParseCount(value(), count)) {
      model.hang_up_after = count;
    } else {
      return Fail("unknown or incomplete option: " + std::string(arg));
    }
  }
  if (serial.empty() && parallel.empty() && downloads.empty() && editor_links.empty()) {
    return Fail("name at least one --link, --lpt, --download or --editor-link");
  }

  // Blocked before the printers start their threads, because a new thread inherits the mask.
  // Otherwise a signal could reach one of them and end the process by its default action. One that
  // comes during the setup stays pending until sigwait takes it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    zav::devices::printer::DownloadStandin download_printers(platform::SystemClock::instance());
    for (const auto& port : downloads) {
      const int index = download_printers.AddPort(port.model, port.com_name);
      if (port.replug_after_ticket) download_printers.ReplugAfterTicket(index, *port.replug_after_ticket);
    }
    download_printers.Start();
    // endl flushes, so a process that reads the output through a pipe sees the ready line at once.
    for (const auto& port : downloads) std::cout << port.com_name << " ready" << std::endl;
    standin::StandinPrinter printer(platform::SystemClock::instance(), model);
    for (const auto& name : serial) printer.LinkSerial(name);
    for (const auto& name : parallel) printer.LinkParallel(name);
    printer.Start();
    std::vector<std::unique_ptr<zav::devices::printer::EditorLinkPrinter>> editors;
    for (const auto& name : editor_links) {
      // Each port gets an engine of its own, set up before it is handed over and so before a
      // serving thread can use it.
      zav::devices::printer::EditorLinkEngine engine;
      engine.SetMode(editor_mode);
      engine.SetStatusBits(status_bits);
      engine.SetLongInventory(long_inventory);
      editors.push_back(std::make_unique<zav::devices::printer::EditorLinkPrinter>(name, std::move(engine)));
      std::cout << name << " ready" << std::endl;
    }
    for (const auto& name : serial) {
      std::cout << name << " ready" << std::endl;
      if (power_up) printer.PowerUp(name);
    }
    for (const auto& name : parallel) std::cout << name << " ready" << std::endl;
    int signal = 0;
    // SIGUSR1 powers up the --link ports and goes back to waiting; SIGINT, SIGTERM or a failed
    // sigwait ends the loop.
    while (sigwait(&signals, &signal) == 0 && signal == SIGUSR1)
      for (const auto& name : serial) printer.PowerUp(name);
    // Stopped before counting, so that the totals printed below are final.
    printer.Stop();
    for (const auto& name : serial)
      std::cout << name << ": " << printer.ReceivedBytes(name).size() << " bytes\n";
    for (const auto& name : parallel)
      std::cout << name << ": " << printer.ReceivedBytes(name).size() << " bytes\n";
    download_printers.Stop();
    // Uses the place in downloads as the printer's index, so it relies on AddPort numbering the
    // ports from 0 in the order they were added.
    for (std::size_t index = 0; index < downloads.size(); ++index) {
      download_printers.WithPrinter(static_cast<int>(index), [&](const zav::devices::printer::DownloadPrinter& p) {
        std::cout << zav::devices::printer::DownloadReport(downloads[index].com_name, p) << "\n";
      });
    }
    // editors was filled in the order of editor_links, so one index serves both. The editor
    // threads still run here; received() copies under their lock.
    for (std::size_t i = 0; i < editors.size(); ++i)
      std::cout << editor_links[i] << ": " << editors[i]->received().size() << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "zav-standin-printer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
