/*
 * Reads, changes and writes the release configuration, a fixed-size block of bytes whose flags
 * choose which parts of the printer utility are there. At start-up ReadAppConfig tries the
 * application file and then the master file; both go through ReadConfigFile, which turns the
 * outcome of ReadConfigImage into loaded flags, a full tool or "absent". In the release window the
 * click handlers write flags into the record as boxes change, and ReadConfigAppCkBoxes later works
 * out the flags that depend on several boxes together. WriteConfigImage then stores the record as
 * it stands. The functions share no state beyond the record and boxes handed to them.
 */
#include "printer/core/app_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/whole_file.h"
#include "platform/unique_fd.h"

namespace zav::printer {
namespace {

// Reads until `buffer` is full, the file ends or an error; returns the bytes read.
std::size_t ReadFully(int fd, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // An error ends the loop just as the end of the file does, so the caller sees both as a short
    // count.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The full tool that a mismatch answered with OK runs.
void SetFullTool(AppConfigRecord& record) {
  // Sets every flag first and then takes two back, so the order of these lines matters. The texts
  // in the record stay as they were.
  for (std::size_t flag = 0; flag < kFlagCount; ++flag) record.SetFlag(flag, true);
  record.SetFlag(kFirmwareRelease, false);
  record.SetFlag(kAutomaticDownload, false);
  record.SetLoaded(false);
}

bool ReadConfigFile(const std::filesystem::path& path, AppConfigRecord& record, ConfigPrompt& prompt,
                    bool master) {
  switch (ReadConfigImage(path, record)) {
    // Leaves before the master rule below, so an absent file changes nothing in the record.
    case ConfigRead::kAbsent: return false;
    // The loaded flag is a byte of the image itself, so the value stored in the file is
    // overwritten here whatever it was.
    case ConfigRead::kLoaded: record.SetLoaded(true); break;
    case ConfigRead::kMismatch:
      // Cancel only requests the end; the code goes on, so the record still holds a usable full
      // tool until the application stops.
      if (!prompt.AskOkCancel(kMismatchText, kFileInformation)) prompt.RequestTerminate();
      SetFullTool(record);
      break;
  }
  // A master file never yields a firmware-only release, even when its stored flag 8 is 1.
  if (master) record.SetFlag(kFirmwareRelease, false);
  return true;
}

}  // namespace

void AppConfigRecord::SetFlag(std::size_t flag, bool on) {
  // A number past the last flag is ignored, which keeps the bytes behind the flags from being
  // overwritten. Only 0 and 1 are written, as Flag takes nothing but 1 for set.
  if (flag < kFlagCount) bytes_[flag] = on ? 1 : 0;
}

std::string AppConfigRecord::Text(ConfigText field) const {
  // The enum value is the byte offset itself, so kOsText covers bytes 1148 to 1403.
  const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(field);
  const auto end = begin + kConfigTextSize;
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

void AppConfigRecord::SetText(ConfigText field, std::string_view text) {
  const auto offset = static_cast<std::size_t>(field);
  const std::size_t length = std::min(text.size(), kConfigTextSize - 1);
  // Clearing the whole field first removes the tail of a longer old text and supplies the closing
  // zero. A text of 300 characters is cut to 255, and the field's last byte stays 0.
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), kConfigTextSize, std::uint8_t{0});
  std::copy_n(text.begin(), length, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

int AppConfigRecord::ModuleCount() const {
  int count = 0;
  // Starts at flag 3 because flags 0 to 2 are not counted as modules.
  for (std::size_t flag = kZymEditor; flag < kFlagCount; ++flag) count += Flag(flag) ? 1 : 0;
  return count;
}

void AppConfigRecord::Assign(std::span<const std::uint8_t, kAppConfigSize> image) {
  // Copies the bytes unchecked: a flag byte of 2 is kept and written back as 2, yet Flag reports
  // it as not set.
  std::copy(image.begin(), image.end(), bytes_.begin());
}

ConfigRead ReadConfigImage(const std::filesystem::path& path, AppConfigRecord& record) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Such files are then turned away by the
  // regular-file check.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return ConfigRead::kAbsent;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ConfigRead::kAbsent;
  // Opened without sharing: a file that another program holds counts as absent.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return ConfigRead::kAbsent;
  // Checked after the lock, so a file held elsewhere is reported as absent and not as a mismatch.
  if (info.st_size != static_cast<off_t>(kAppConfigSize)) return ConfigRead::kMismatch;
  std::array<std::uint8_t, kAppConfigSize + 1> image{};
  // One byte more than the record: a file that grew after the size check is a mismatch too.
  if (ReadFully(fd.get(), image) != kAppConfigSize) return ConfigRead::kMismatch;
  // The record is touched only here, once every check has passed.
  record.Assign(std::span<const std::uint8_t, kAppConfigSize>(image.data(), kAppConfigSize));
  return ConfigRead::kLoaded;
}

bool WriteConfigImage(const std::filesystem::path& path, const AppConfigRecord& record) {
  const auto bytes = record.Bytes();
  // The helper's result counts as true on failure, hence the negation.
  return !platform::write_whole_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool ReadAppConfigFile(const std::filesystem::path& path, AppConfigRecord& record, ConfigPrompt& prompt,
                       ExceptionLog& log) {
  bool found = true;  // an exception counts as read, as the file was there
  // The result travels out through the captured variable; if the read throws, the assignment never
  // happens and the starting value stands.
  Guarded(log, "%s - ReadXKVAppCfg", [&] { found = ReadConfigFile(path, record, prompt, false); });
  return found;
}

bool ReadMasterConfigFile(const std::filesystem::path& path, AppConfigRecord& record, ConfigPrompt& prompt,
                          ExceptionLog& log) {
  bool found = true;
  Guarded(log, "%s - ReadXKVMasterAppCfg", [&] { found = ReadConfigFile(path, record, prompt, true); });
  return found;
}

void ReadAppConfig(const std::filesystem::path& app_path, const std::filesystem::path& master_path,
                   AppConfigRecord& record, ConfigPrompt& prompt, ExceptionLog& log) {
  Guarded(log, "%s - ReadXKVAppCfg", [&] {
    // Since an exception counts as read, a failure inside the application file does not lead on to
    // the master file.
    if (ReadAppConfigFile(app_path, record, prompt, log)) return;
    if (ReadMasterConfigFile(master_path, record, prompt, log)) {
      // Forced on after the file's own flags are in, so a stored 0 for flag 10 does not survive.
      record.SetFlag(kGamingDownload, true);
      return;
    }
    // The answer is not used: the application is asked to end after OK and Cancel alike.
    prompt.AskOkCancel(kNoConfigText, kNoConfigCaption);
    prompt.RequestTerminate();
  });
}

void SetupConfigAppCkBoxes(AppConfigRecord& record, ReleaseBoxes& boxes) {
  boxes.zym_edit = record.Flag(kZymEditor);
  boxes.firm_dl = record.Flag(kManualDownload);
  boxes.config_prn = record.Flag(kConfigurePrinters);
  boxes.setup_ports = record.Flag(kSetupPorts);
  boxes.add_printer = record.Flag(kAddPrinterClass);
  boxes.printer_dl = record.Flag(kPrinterDownload);
  boxes.config_rel = record.Flag(kConfigureRelease);
  boxes.firmware_rel = record.Flag(kFirmwareRelease);
  record.SetFlag(kQzl80Download, true);
  boxes.qzl80 = true;
}

void ReadConfigAppCkBoxes(const ReleaseBoxes& boxes, AppConfigRecord& record) {
  // Each bool adds 0 or 1. With the editor and printer download boxes checked the sum is 2, so
  // flags 0, 1 and 2 are set; with one box or none they are cleared. The automatic download box
  // does not count.
  const int modules =
      boxes.zym_edit + boxes.firm_dl + boxes.config_prn + boxes.add_printer + boxes.printer_dl;
  for (std::size_t flag : {kSeveralModules, kSetupPorts, kConfigureRelease})
    record.SetFlag(flag, modules > 1);
  record.SetFlag(kGamingDownload, boxes.gaming);
  record.SetFlag(kMinimizeGui, boxes.min_gui);
  record.SetFlag(kKelvraDDrive, boxes.kelvra);
  record.SetFlag(kQzl80Download, boxes.qzl80);
}

namespace {

void UncheckFirmwareRelease(ReleaseBoxes& boxes) {
  boxes.firmware_rel = false;
  boxes.modules_enabled = true;
}

}  // namespace

std::string ClickModuleBox(ConfigFlag flag, bool checked, AppConfigRecord& record, ReleaseBoxes& boxes) {
  record.SetFlag(flag, checked);
  UncheckFirmwareRelease(boxes);
  return {};
}

std::string ClickFirmwareRelease(bool checked, AppConfigRecord& record, ReleaseBoxes& boxes) {
  boxes.firmware_rel = checked;
  boxes.modules_enabled = !checked;
  if (!checked) return {};
  // Clears flags 3 to 13, flag 8 included, so flag 8 has to be set after the loop. Flags 0 to 2
  // keep their values.
  for (std::size_t flag = kZymEditor; flag < kFlagCount; ++flag) record.SetFlag(flag, false);
  record.SetFlag(kFirmwareRelease, true);
  return kFirmwareReminder;
}

std::string ClickAutoDownload(bool checked, AppConfigRecord& record, ReleaseBoxes& boxes) {
  boxes.auto_dl = checked;
  record.SetFlag(kAutomaticDownload, checked);
  // The gaming box can be used only while automatic download is checked; its own check mark is not
  // changed here.
  boxes.gaming_enabled = checked;
  UncheckFirmwareRelease(boxes);
  return checked ? kAutoDownloadReminder : "";
}

std::string ClickOptionBox(ConfigFlag flag, bool checked, AppConfigRecord& record) {
  record.SetFlag(flag, checked);
  // Unlike the reminders of the other handlers, this text is never empty, as the box needs a hint
  // in both states.
  return checked ? "For Linkara and RS232!" : "For RS232 Only!";
}

}  // namespace zav::printer
