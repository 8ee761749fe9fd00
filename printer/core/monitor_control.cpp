/*
 * Turns the monitor window's buttons and lists into changes of the shared channel records,
 * reporting through the view passed in. Switching a channel on first gives up the RS-232 window's
 * port, then opens and configures the channel's own port, and raises the on flag last. Choosing a
 * port switches the channel off and takes that port from the other channel if both hold the same
 * number. Files are saved and loaded only while the channel is off.
 */
#include "printer/core/monitor_control.h"

#include <utility>

namespace zav::printer {

namespace {
constexpr const char* kOnLabels[] = {"Channel One is On!", "Channel Two is On!"};
constexpr const char* kOffLabels[] = {"Channel One is Off!", "Channel Two is Off!"};
constexpr const char* kChannelFiles[] = {"Channel1.dat", "Channel2.dat"};
constexpr const char* kTurnOffTexts[] = {"Turn Off Channel 1 First!", "Turn Off Channel 2 First!"};
constexpr const char* kCannotOpenTexts[] = {"Cannot Open Comm Port 1!", "Cannot Open Comm Port 2!",
                                            "Cannot Open Comm Port 3!", "Cannot Open Comm Port 4!"};
constexpr const char* kChangingTexts[] = {"Both Monitors Cannnot Use the Same Port! Changing Monitor One.",
                                          "Both Monitors Cannnot Use the Same Port! Changing Monitor Two."};

// Maps a channel other than 0 to the second entry, so the two-entry text tables are not read out
// of range. Index does no such mapping: there a bad channel makes at() throw.
std::size_t Of(int channel) { return channel == 0 ? 0 : 1; }
}  // namespace

std::string ChannelLabel(int channel, bool on) { return (on ? kOnLabels : kOffLabels)[Of(channel)]; }

std::filesystem::path ProposedMonitorFile(const std::filesystem::path& folder, int channel) {
  return folder / kChannelFiles[Of(channel)];
}

MonitorControl::MonitorControl(SerialMonitor& monitor, PortLayer& ports, platform::SerialOpener opener)
    : monitor_(monitor), ports_(ports), opener_(std::move(opener)) {}

void MonitorControl::Activate() { ports_.CloseSerialPort(); }

void MonitorControl::SwitchOff(int channel, MonitorControlView& view) {
  Channel(channel).on = false;
  view.SetChannelLabel(channel, ChannelLabel(channel, false));
}

// In display-only mode just the flag and the label flip, and no port is touched. Otherwise the
// channel's port is closed whichever way the switch goes, and the earlier state decides whether
// that was the whole job or a fresh open follows.
void MonitorControl::ToggleChannel(int channel, MonitorControlView& view) {
  MonitorChannel& c = Channel(channel);
  if (monitor_.DisplayOnly()) {
    c.on = !c.on;
    view.SetChannelLabel(channel, ChannelLabel(channel, c.on));
    return;
  }
  ports_.CloseSerialPort(true);
  // Reads and clears the flag in one atomic step, and does so before the port is closed, so the
  // comm thread is told the channel is off before its port goes.
  const bool was_on = c.on.exchange(false);
  c.ClosePort();
  if (was_on) {
    view.SetChannelLabel(channel, ChannelLabel(channel, false));
    return;
  }
  // When SwitchOn fails it has already shown its message; the channel stays off and the label is
  // left as it was.
  if (SwitchOn(channel, view)) view.SetChannelLabel(channel, ChannelLabel(channel, true));
}

bool MonitorControl::SwitchOn(int channel, MonitorControlView& view) {
  MonitorChannel& c = Channel(channel);
  const int number = c.port_number;
  if (!c.port_selected || number < 1 || number > 4) {
    view.ShowMessage("Select a Com Port First!", kMonitorCaption);
    return false;
  }
  // Ports count from 1 and the array from 0: port 4 is available[3]. The range check above must
  // come first.
  if (!c.available[static_cast<std::size_t>(number - 1)]) {
    view.ShowMessage("Port NOT Available! Goto Tools and Setup Port", kMonitorCaption);
    return false;
  }
  auto opened = opener_("COM" + std::to_string(number));
  if (!opened.channel) {
    view.ShowMessage(kCannotOpenTexts[number - 1], kMonitorPortCaption);
    return false;
  }
  std::shared_ptr<platform::SerialChannel> port(std::move(opened.channel));
  // Used once the port is open but not yet stored in the channel: it closes the port, shows the
  // text and returns false, so a failed set-up leaves the channel without a port.
  const auto fail = [&](const char* text) {
    port->close();
    view.ShowMessage(text, kMonitorPortCaption);
    return false;
  };
  // A true result from either setter means an error, so these branches are the failures.
  if (port->set_line_settings(ports_.serial.line)) return fail("Cannot Set Comm Port State!");
  if (port->set_timeouts(ports_.serial.timeouts)) return fail("Cannot Setup Comm State!");
  c.read_size = ports_.serial.input_size.load();
  port->purge(platform::kPurgeAll);
  // The order matters: the port is stored and counting started before the on flag is raised, so a
  // thread that sees the flag set finds a port in place.
  c.SetPort(std::move(port));
  c.port_opened = true;
  monitor_.StartCounting(channel);
  c.on = true;
  return true;
}

void MonitorControl::ChoosePort(int channel, int number, MonitorControlView& view) {
  MonitorChannel& c = Channel(channel);
  // Switching off and closing come before the number is checked, so even a choice outside 1 to 4
  // stops the channel; its earlier port number and selection mark then stay.
  SwitchOff(channel, view);
  c.ClosePort();
  if (number < 1 || number > 4) return;
  c.port_number = static_cast<std::uint8_t>(number);
  c.port_selected = true;
  if (!c.available[static_cast<std::size_t>(number - 1)]) {
    view.ShowMessage("Port NOT Available! Goto Tools and Setup Port.", kMonitorCaption);
    view.ClearPortChoice(channel);
    return;
  }
  const int other = 1 - channel;
  MonitorChannel& o = Channel(other);
  // The latest choice wins. If channel 0 holds port 2 and channel 1 picks port 2, channel 0 loses
  // its number and selection, is switched off and closed, and the message names Monitor One.
  if (o.port_selected && o.port_number == number) {
    view.ShowMessage(kChangingTexts[Of(other)], kMonitorCaption);
    o.port_selected = false;
    o.port_number = 0;
    view.ClearPortChoice(other);
    SwitchOff(other, view);
    o.ClosePort();
  }
}

// The texts drive two separate settings: the first two set the format and leave the sort hook, the
// other three set the sort hook and leave the format.
bool MonitorControl::SetDisplayMode(int channel, std::string_view text) {
  MonitorChannel& c = Channel(channel);
  if (text == "(1) Display ASCII") {
    c.format = DataFormat::kAscii;
  } else if (text == "(2) Display Hex") {
    c.format = DataFormat::kHex;
  } else if (text == "(3) ZYM") {
    c.sort_hook = 3;
  } else if (text == "(4) Line Printer Lang.") {
    c.sort_hook = 4;
  } else if (text == "(5) No Sort") {
    c.sort_hook = 5;
  } else {
    return false;
  }
  return true;
}

bool MonitorControl::ToggleRecord() {
  const bool on = !monitor_.record;
  // The read sizes are set before the record flag goes up. Turning recording off does not put the
  // earlier sizes back.
  if (on)
    for (auto& channel : monitor_.channels) channel.read_size = kRecordReadSize;
  monitor_.record = on;
  return on;
}

bool MonitorControl::ToggleLayout(MonitorControlView& view) {
  if (monitor_.record) {
    view.ShowMessage("Disable recording First!", kMonitorCaption);
    return false;
  }
  monitor_.layout = monitor_.layout == 2 ? 1 : 2;
  return true;
}

void MonitorControl::Closed() {
  for (auto& mark : monitor_.display_only) mark = false;
}

bool MonitorControl::MayUseFiles(int channel, MonitorControlView& view) const {
  if (!monitor_.channels.at(Index(channel)).on) return true;
  view.ShowMessage(kTurnOffTexts[Of(channel)], kMonitorCaption);
  return false;
}

bool MonitorControl::SaveChannel(int channel, const std::optional<std::filesystem::path>& file,
                                 const std::vector<std::string>& lines, MonitorControlView& view) {
  if (!MayUseFiles(channel, view)) return false;
  // A cancelled dialog returns false just as a failed write does; only the stored name tells them
  // apart. A refusal because the channel is on leaves the stored name unchanged.
  if (!file) {
    save_names_.at(Index(channel)) = kNoFileSelected;
    return false;
  }
  save_names_.at(Index(channel)) = file->string();
  if (!WriteMonitorFile(*file, lines)) {
    view.ShowMessage("Cannot write " + file->string(), kMonitorCaption);
    return false;
  }
  return true;
}

std::unique_ptr<MonitorFileReader> MonitorControl::LoadChannel(int channel,
                                                               const std::optional<std::filesystem::path>& file,
                                                               MonitorControlView& view) {
  if (!MayUseFiles(channel, view)) return nullptr;
  if (!file) {
    load_names_.at(Index(channel)) = kNoFileSelected;
    return nullptr;
  }
  // The name is stored before the file is opened, so LoadName also gives the name of a file that
  // was then refused.
  load_names_.at(Index(channel)) = file->string();
  auto reader = std::make_unique<MonitorFileReader>(*file);
  const std::string name = file->string();
  switch (reader->Refused()) {
    case MonitorFileReader::Refusal::kNone: return reader;
    case MonitorFileReader::Refusal::kNotFound: view.ShowMessage("Could NOT Find That File!!!", kMonitorCaption); break;
    case MonitorFileReader::Refusal::kCannotOpen: view.ShowMessage("Cannot Load " + name + "!", kMonitorCaption); break;
    case MonitorFileReader::Refusal::kNotAFile:
      view.ShowMessage("Cannot Load " + name + ": Not a File!", kMonitorCaption);
      break;
    case MonitorFileReader::Refusal::kTooLarge:
      view.ShowMessage("Cannot Load " + name + ": Larger Than Any Monitor File!", kMonitorCaption);
      break;
  }
  return nullptr;
}

}  // namespace zav::printer
