// The adjustment tool as the suite launcher starts it: ZAVToolSuite offscreen switches the stand-in
// validator into service mode 6 and starts SensorAdjX4/TRIMKIT_ZAVSuiteEdition_x4 from the suite
// folder, without arguments. In its place runs the adjustment window with a scripted operator
// (zav-adjust-demo), which otherwise starts as the tool does: the suite folder as its working
// directory, the port from INDEX1. It adjusts the validator and ends; the launcher detects again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "devices/validator/standin_validator.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "validator/common/port_table.h"
#include "validator/common/ui/prompt.h"
#include "validator/common/ui/testing/qt_application.h"
#include "validator/toolsuite/core/process_tools.h"
#include "validator/toolsuite/ui/toolsuite_dialog.h"

namespace zav::suite {
namespace {

namespace fs = std::filesystem;

constexpr char kValidatorPort[] = "COM203";
constexpr char kNowhere[] = "/zav-none";
constexpr int kSensorAdjX4Entry = 3;  // "Download", "Statistics", "Sensor Adjustment" (2), (6)

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AdjustToolFromTheLauncher, Mode6StartsTheToolWhichAdjustsAndEnds) {
  platform::testing::TempEnvFolder devices("DOSDEVICES");
  platform::testing::TempEnvFolder windir("WINDIR");
  platform::testing::TempFolder suite;
  const fs::path tool = suite.path() / "SensorAdjX4" / "TRIMKIT_ZAVSuiteEdition_x4";
  fs::create_directories(tool.parent_path());
  fs::create_directories(suite.path() / "SensorAdj");
  fs::copy_file(ZAV_ADJUST_DEMO, tool);
  std::ofstream(tool.parent_path() / "adj_x4.ini") << "MODEL=40\n";
  std::ofstream(suite.path() / "SensorAdj" / "ZAV30.DAT") << "an earlier line\n";
  for (int position = 1; position <= kPortTableEntries; ++position) {
    platform::write_private_profile_string(kPortTableSection, PortTableKey(position),
                                           position == 1 ? kValidatorPort : kNowhere, kPortTableFile);
  }

  platform::ScaledClock clock(0.1);
  platform::ScaledClock port_clock(0.5);
  standin::ValidatorModel model;
  model.info.enabled = true;
  model.adjust_after_switch = true;
  standin::StandinValidator validator(clock, model);
  validator.Start(devices.path(), kValidatorPort);

  ui::ScriptedPrompt prompt;
  ProcessToolRunner tools(clock);
  QStringList statuses;
  {
    CZAVToolSuiteDlg dialog(clock, prompt, platform::serial_port_opener(port_clock), tools, suite.path());
    // Closing the launcher ends a tool that still runs, also when the test stops early.
    const std::unique_ptr<CZAVToolSuiteDlg, void (*)(CZAVToolSuiteDlg*)> close_at_end(
        &dialog, [](CZAVToolSuiteDlg* launcher) { launcher->close(); });
    auto* status = dialog.findChild<QLineEdit*>(control::kCommunicationStatus);
    auto* modes = dialog.findChild<QComboBox*>(control::kServiceMode);
    QObject::connect(status, &QLineEdit::textChanged, [&](const QString& text) { statuses << text; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Connected" && modes->isEnabled(); }, 10000));
    ASSERT_EQ(modes->itemText(kSensorAdjX4Entry), "Sensor Adjustment");
    modes->setCurrentIndex(kSensorAdjX4Entry);
    emit modes->activated(kSensorAdjX4Entry);

    // The tool runs the whole adjustment and ends; the launcher then detects again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools.Running(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.Running(); }, 90000)) << "the tool did not end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.count("Connecting") == 1; }, 10000));
    const std::string log = ReadAll(suite.path() / "SensorAdj" / "ZAV30.DAT");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(log.starts_with("an earlier line\n")) << log;
    EXPECT_NE(log.find(",ZAV400,"), std::string::npos) << "the model of family 40 (MODEL=40)";

    // The validator is back in its normal mode (as after a power cycle): the launcher finds it.
    model.adjust_after_switch = false;
    validator.SetModel(model);
    EXPECT_TRUE(QTest::qWaitFor([&] { return statuses.count("Connected") == 2; }, 20000));
    EXPECT_EQ(statuses.first(), "Connected");
    EXPECT_TRUE(prompt.Messages().empty());
  }
  const auto requests = validator.Observe().info_requests;
  EXPECT_NE(std::find(requests.begin(), requests.end(), std::vector<std::uint8_t>{0xAA, 0x04, 0x02, 0x06}),
            requests.end());
}

}  // namespace
}  // namespace zav::suite
