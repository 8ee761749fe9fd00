#pragma once
// The stand-in program's download printers: one --download COMn per port (eight at most in one
// process), each followed by the options of that port's printer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/printer/download_printer.h"

namespace zav::devices::printer {

inline constexpr std::size_t kMaxDownloadPorts = 8;

inline constexpr char kDownloadHelp[] =
    "Download printers (each option after --download applies to that port):\n"
    "  --download COMn          a printer that takes firmware downloads on COMn (8 at most)\n"
    "  --networked              its application speaks networked frames (default plain RS232)\n"
    "  --rate N                 the application's plain rate (default 38400)\n"
    "  --networked-rate N       the networked rate (default 19200)\n"
    "  --boot-rate N            the boot loader's rate (default: it hears every rate)\n"
    "  --version-before V       the version it reports before the download (default QJX2-100)\n"
    "  --version-after V        the version it boots with (default QJX2-107)\n"
    "  --generation XY          bytes 14-15 of its flushed answer (default CK; 9P universal)\n"
    "  --broadcast HHHH         the two broadcast bytes of its flushed answer, hex (default 1234)\n"
    "  --package-size N         bytes of soft loader its boot loader takes\n"
    "  --image-size N           bytes of image that follow\n"
    "  --status HH,HH,HH,HH,HH  status bits of bytes 1-5, hex (sent as 0x40 | bits)\n"
    "  --busy, --paper-out, --platen-open, --system-error, --command-error, --chute,\n"
    "  --head-error, --volt-error, --temp-error\n"
    "                           one status bit set\n"
    "  --qjx2                   a QJX2 printer: the versions it reports begin with G (0x47)\n"
    "  --stay-flushed           powers up flushed (in its boot loader) and stays so\n"
    "  --digest-polls N         polls answered busy after an SLF before its ids are listed (2)\n"
    "Download printer faults:\n"
    "  --silent                 answers nothing\n"
    "  --nak                    refuses networked SLF blocks\n"
    "  --list-ids A,B           its library lists these ids whatever SLF it took\n"
    "  --xoff-every N           XOFF after every N image bytes, XON later\n"
    "  --xon-delay MS           how much later (default 100)\n"
    "  --xoff-headroom N        bytes it still takes while it holds XOFF; more are lost\n"
    "                           (default 0: no limit)\n"
    "  --answer-delay MS        slow pacing: every answer this late\n"
    "  --boot-quiet N           a slow reboot: its boot loader leaves N status requests after\n"
    "                           each flush unanswered\n"
    "  --replug-after-ticket MS after each test ticket the printer is unplugged; a new one\n"
    "                           is plugged in MS later\n";

struct DownloadPortOptions {
  std::string com_name;
  PrinterModel model;
  std::optional<std::chrono::milliseconds> replug_after_ticket;
};

// Takes the option at args[i] (and its value, moving i on) when it belongs to the download ports.
// Gives false when the option is not one of them; sets `error` when it is one but is wrong.
bool ParseDownloadOption(const std::vector<std::string_view>& args, std::size_t& i,
                         std::vector<DownloadPortOptions>& ports, std::string& error);

// Every option ParseDownloadOption takes.
std::vector<std::string_view> DownloadOptionNames();

// What a download printer received, one line, for the program's exit report.
std::string DownloadReport(const std::string& com_name, const DownloadPrinter& printer);

}  // namespace zav::devices::printer
