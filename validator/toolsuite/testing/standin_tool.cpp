// zav-standin-tool: stands in for a suite tool that the launcher starts. Tests copy it into a
// temporary suite folder under the tools' names. It records how it was started, opens the port
// that the port table names first, and then ends as told. See Usage() below.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/broken_pipe.h"
#include "platform/profile.h"
#include "platform/serial_port.h"
#include "validator/common/port_table.h"

namespace {

namespace fs = std::filesystem;

const char* Usage() {
  return R"(Usage: zav-standin-tool
Stands in for a tool of the suite. Started (without arguments) as NAME, it writes
$ZAV_STANDIN_TOOL_DIR/NAME.record:
  pid=ITS PROCESS ID
  args=COUNT, then one arg=TEXT line per argument
  cwd=WORKING DIRECTORY
  fds=OPEN DESCRIPTORS (comma-separated)
  port=NAME FROM INDEX1 (COM1 when missing or empty)
  open=ok, or why the port did not open (it is opened exclusively and held)
and then reads $ZAV_STANDIN_TOOL_DIR/NAME.exit: a number is the exit code (default 0); "run" runs
until SIGTERM (then exits with 0); "stubborn" ignores SIGTERM.
)";
}

// Shows which descriptors the launcher let through to its tool. The order is that of the
// directory; the list is empty when /proc/self/fd cannot be opened.
std::vector<int> OpenDescriptors() {
  std::vector<int> descriptors;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return descriptors;
  // Reading the folder opens a descriptor that lists itself; counting it would make it look
  // inherited.
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) descriptors.push_back(fd);
  }
  ::closedir(folder);
  return descriptors;
}

void WriteRecord(const fs::path& path, const std::string& text) {
  // Written beside the target and renamed, so a test that watches for the record does not find
  // half of one. The inner block closes the stream, and thereby flushes it, before the rename.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
  }
  fs::rename(temporary, path);
}

// First word of the file; empty when the file is missing, which main turns into exit code 0.
std::string Instruction(const fs::path& path) {
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << Usage();
    return 0;
  }
  const char* folder = std::getenv("ZAV_STANDIN_TOOL_DIR");
  // Comes from argv[0], so copies under different tool names keep separate records and
  // instructions.
  const std::string name = fs::path(argc > 0 ? argv[0] : "tool").filename().string();

  std::ostringstream record;
  record << "pid=" << ::getpid() << '\n';
  record << "args=" << (argc > 0 ? argc - 1 : 0) << '\n';
  for (int i = 1; i < argc; ++i) record << "arg=" << argv[i] << '\n';
  std::error_code cwd_error;
  record << "cwd=" << fs::current_path(cwd_error).string() << '\n';
  record << "fds=";
  // Listed before the port is opened, so the port's own descriptor does not appear.
  const std::vector<int> descriptors = OpenDescriptors();
  for (std::size_t i = 0; i < descriptors.size(); ++i) record << (i ? "," : "") << descriptors[i];
  record << '\n';

  const std::string port_name = platform::get_private_profile_string(
      zav::kPortTableSection, zav::PortTableKey(1), "COM1", zav::kPortNameBuffer, zav::kPortTableFile);
  // Lives until main returns, which keeps the port held while the tool runs.
  platform::SerialPort port;
  const std::error_code open_error = port.open(port_name);
  record << "port=" << port_name << '\n';
  record << "open=" << (open_error ? open_error.message() : "ok") << '\n';

  if (folder == nullptr) return 0;
  // The instruction is read before the record appears, so a test may change it afterwards.
  const std::string instruction = Instruction(fs::path(folder) / (name + ".exit"));
  // Signal handling is settled before the record appears, since a test may send SIGTERM as soon as
  // it sees the file.
  if (instruction == "stubborn") ::signal(SIGTERM, SIG_IGN);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // Blocked, SIGTERM stays pending until sigwait takes it; unblocked, its default action would
  // kill the process instead of letting it exit with 0.
  if (instruction == "run") ::sigprocmask(SIG_BLOCK, &term, nullptr);
  WriteRecord(fs::path(folder) / (name + ".record"), record.str());

  if (instruction == "run") {
    int signal = 0;
    ::sigwait(&term, &signal);
    return 0;
  }
  if (instruction == "stubborn") {
    for (;;) ::pause();
  }
  // "3" exits with 3; a word that is not a number exits with 0.
  return instruction.empty() ? 0 : std::atoi(instruction.c_str());
}
