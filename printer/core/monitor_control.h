#pragma once
// What the serial monitor's window does with its channels: switching a channel on and off (it then
// takes its port with the RS-232 line settings), choosing a channel's port (one port never serves
// both channels), the display modes, record mode, the one- or two-channel layout, and saving and
// loading a channel's display lines. Runs on the window thread; the comm thread only reads the
// channels' atomics and ports.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_channel.h"
#include "printer/core/monitor_file.h"
#include "printer/core/port_layer.h"
#include "printer/core/printer_classes.h"
#include "printer/core/serial_monitor.h"

namespace zav::printer {

inline constexpr char kMonitorCaption[] = "Serial Monitor Message!";
inline constexpr char kMonitorPortCaption[] = "Serial Monitor Message";
inline constexpr char kMonitorFile[] = "Monitor.dat";
inline constexpr char kSelectComPort[] = "Select Com Port!";

// "Channel One is On!", "Channel Two is Off!".
std::string ChannelLabel(int channel, bool on);
// The file a channel's save and load dialogs propose: "Channel1.dat" or "Channel2.dat" in `folder`.
std::filesystem::path ProposedMonitorFile(const std::filesystem::path& folder, int channel);

class MonitorControlView {
 public:
  virtual ~MonitorControlView() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  virtual void SetChannelLabel(int channel, const std::string& text) = 0;
  // The channel's port list shows "Select Com Port!" again.
  virtual void ClearPortChoice(int channel) = 0;
};

class MonitorControl {
 public:
  MonitorControl(SerialMonitor& monitor, PortLayer& ports, platform::SerialOpener opener);

  // The window's activation: the RS-232 window's port is given up (the channels may need it).
  void Activate();
  // The on/off button of a channel.
  void ToggleChannel(int channel, MonitorControlView& view);
  // A port (1 to 4) chosen in a channel's list.
  void ChoosePort(int channel, int number, MonitorControlView& view);
  // A display mode list's text: "(1) Display ASCII", "(2) Display Hex", "(3) ZYM",
  // "(4) Line Printer Lang.", "(5) No Sort". False for any other text.
  bool SetDisplayMode(int channel, std::string_view text);
  // "Record Off!": true when recording is now on.
  bool ToggleRecord();
  // "Switch: One or Two Channel ": refused ("Disable recording First!") while recording; true when
  // the layout changed.
  bool ToggleLayout(MonitorControlView& view);
  // The window closes: both display-only marks go.
  void Closed();

  // Save and load of a channel's display, refused while the channel is on. Nothing as the path: the
  // dialog was cancelled (the name becomes "No File Selected!"). The full path chosen is used. A
  // load hands back the open file, to be read a piece at a time; nothing after a refusal's box.
  bool SaveChannel(int channel, const std::optional<std::filesystem::path>& file,
                   const std::vector<std::string>& lines, MonitorControlView& view);
  std::unique_ptr<MonitorFileReader> LoadChannel(int channel, const std::optional<std::filesystem::path>& file,
                                                 MonitorControlView& view);
  bool MayUseFiles(int channel, MonitorControlView& view) const;
  const std::string& SaveName(int channel) const { return save_names_.at(Index(channel)); }
  const std::string& LoadName(int channel) const { return load_names_.at(Index(channel)); }

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }
  MonitorChannel& Channel(int channel) { return monitor_.channels.at(Index(channel)); }
  void SwitchOff(int channel, MonitorControlView& view);
  bool SwitchOn(int channel, MonitorControlView& view);

  SerialMonitor& monitor_;
  PortLayer& ports_;
  platform::SerialOpener opener_;
  std::array<std::string, 2> save_names_;
  std::array<std::string, 2> load_names_;
};

}  // namespace zav::printer
