// ZAVToolSuite: shows the attached ZAV validator's device information and starts the suite tool
// that serves the chosen service mode.
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/broken_pipe.h"
#include "platform/byte_channel.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/toolsuite/core/process_tools.h"
#include "validator/toolsuite/core/suite_folder.h"
#include "validator/toolsuite/ui/toolsuite_dialog.h"

namespace {

constexpr char kUsage[] = R"(Usage: ZAVToolSuite
Finds the ZAV validator on the ports that ZAV_COMPORTFILE_REV3.INI lists (in $WINDIR), shows its
device information and starts the tool of the service mode chosen in the window. The tools lie in
the folder of this program (Download/, Statistics/, SensorAdj/, SensorAdjX4/, SoftDev/,
DataCollection/) and run in it. Port names resolve through $DOSDEVICES.
)";

// CZAVToolSuiteApp::InitInstance: runs the dialog modally; the program then ends.
int InitInstance() {
  zav::ui::QtPrompt prompt;
  const platform::Clock& clock = platform::SystemClock::instance();
  zav::suite::ProcessToolRunner tools(clock);
  zav::suite::CZAVToolSuiteDlg dialog(clock, prompt, platform::serial_port_opener(clock), tools,
                                      zav::suite::InstallFolder());
  dialog.exec();
  // A worker that did not end in time is not waited for.
  if (dialog.WorkerLeftRunning()) std::_Exit(0);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZAVToolSuite");
  return InitInstance();
}
