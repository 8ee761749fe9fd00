// pervane-write-release: writes a release configuration file for the printer utility.
//
//   pervane-write-release FILE [--flags N,N,...]
// Without --flags it writes the master release: the full tool with every module.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/broken_pipe.h"
#include "printer/core/app_config.h"

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "usage: pervane-write-release FILE [--flags N,N,...]\n"
        "Writes a 7628-byte release configuration. The flags are byte numbers 0 to 13 set to 1;\n"
        "the default is the full tool (flags 0 to 7).\n",
        argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  zav::printer::AppConfigRecord record;
  std::string flags = "0,1,2,3,4,5,6,7";
  if (argc == 4 && std::strcmp(argv[2], "--flags") == 0) flags = argv[3];
  std::istringstream list(flags);
  for (std::string item; std::getline(list, item, ',');) {
    if (item.empty()) continue;
    const unsigned long flag = std::stoul(item);
    if (flag >= zav::printer::kFlagCount) {
      std::fprintf(stderr, "pervane-write-release: no flag %lu\n", flag);
      return 2;
    }
    record.SetFlag(flag, true);
  }
  if (!zav::printer::WriteConfigImage(argv[1], record)) {
    std::fprintf(stderr, "pervane-write-release: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
