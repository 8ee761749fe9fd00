/*
 * Converts the download preferences between an in-memory record and a fixed raw byte image, and
 * loads or saves that image as a file. A chain of compile-time offsets describes the image, and
 * the four visitor templates pair those offsets with record members, so encoding and decoding walk
 * the same lists. Decoding repairs texts and commands as it reads them, then checks numbers and
 * flags; both loaders clean the port list afterwards. The automatic load insists on exact size and
 * matching version before it touches the settings, while the load of a chosen file may lay a
 * shorter image over the current record. Outcomes, event lines and box texts go back to the
 * caller.
 */
#include "printer/download/auto_dl_pref_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/profile_file.h"
#include "platform/unique_fd.h"
#include "printer/core/command_tables.h"
#include "printer/download/adl_records.h"
#include "printer/download/format_text.h"
#include "printer/download/one_of.h"
#include "printer/download/poll_hunt.h"

namespace zav::printer::download {
namespace {

// ---------------------------------------------------------------- layout of the raw image

struct Field {
  std::size_t offset;
  std::size_t size;
  constexpr std::size_t end() const { return offset + size; }
};

// Places a field directly behind the previous one, so inserting or resizing a field moves
// everything after it. For example, After({0, 1000}, 1) gives offset 1000 and size 1.
constexpr Field After(Field previous, std::size_t size) { return {previous.end(), size}; }

constexpr Field kAppVersion{0, kTextField};
constexpr Field kDownloadType = After(kAppVersion, 1);
constexpr Field kFirmwareChoice = After(kDownloadType, 1);
constexpr Field kTestAllPorts = After(kFirmwareChoice, 1);
constexpr Field kActivePage = After(kTestAllPorts, 1);
constexpr Field kDiscoverPorts = After(kActivePage, 1);
constexpr Field kPrefsChanged = After(kDiscoverPorts, 1);
constexpr Field kSelectionCase = After(kPrefsChanged, 1);
constexpr Field kUseFactory = After(kSelectionCase, 8);
constexpr Field kAutoDLEnabled = After(kUseFactory, 1);
// This byte has no record member: encoding leaves it 0 and decoding ignores it. The same holds for
// kReserved2, kStatusFramePad and kTailPad, but their sizes still count because later offsets
// build on them.
constexpr Field kReserved1 = After(kAutoDLEnabled, 1);
constexpr Field kReloadSameVersion = After(kReserved1, 1);
constexpr Field kLoadSelection = After(kReloadSameVersion, 1);
constexpr Field kFoundPorts = After(kLoadSelection, kPrefPorts);
constexpr Field kADLPageList = After(kFoundPorts, kPrefPorts);
constexpr std::size_t kPortNameSize = 10;
constexpr Field kFoundPortNames = After(kADLPageList, kPrefPorts * kPortNameSize);
constexpr Field kADLPortList = After(kFoundPortNames, kPrefPorts);
constexpr Field kReserved2 = After(kADLPortList, 10);
constexpr Field kInitialDrive = After(kReserved2, kTextField);
constexpr Field kPrefFileNameField = After(kInitialDrive, kTextField);
constexpr Field kPrefFilePath = After(kPrefFileNameField, kTextField);
// Four texts of 1000 bytes held as one field; EachText splits it by index.
constexpr Field kReservedTexts = After(kPrefFilePath, 4 * kTextField);
constexpr Field kLinkaraStatusFrame = After(kReservedTexts, kCommandBuffer);
// The frame buffer ends at 9159, and this one byte moves its length to 9160, a multiple of 4. The
// buffers that follow are 1000 or 20 bytes long, so the later command lengths stay on multiples of
// 4 without more padding.
constexpr Field kStatusFramePad = After(kLinkaraStatusFrame, 1);
constexpr Field kLinkaraStatusFrameLength = After(kStatusFramePad, 4);
constexpr Field kLinkaraStatusRequest = After(kLinkaraStatusFrameLength, kCommandBuffer);
constexpr Field kLinkaraStatusRequestLength = After(kLinkaraStatusRequest, 4);
constexpr Field kLinkaraFlush = After(kLinkaraStatusRequestLength, kCommandBuffer);
constexpr Field kLinkaraFlushLength = After(kLinkaraFlush, 4);
constexpr Field kLinkaraFlushedAnswer = After(kLinkaraFlushLength, kCommandBuffer);
constexpr Field kLinkaraFlushedAnswerLength = After(kLinkaraFlushedAnswer, 4);
constexpr Field kLinkaraSoftLoaderPath = After(kLinkaraFlushedAnswerLength, kTextField);
constexpr Field kLinkaraSoftLoaderName = After(kLinkaraSoftLoaderPath, kTextField);
constexpr Field kJournalEscape = After(kLinkaraSoftLoaderName, 20);
constexpr Field kJournalEscapeLength = After(kJournalEscape, 4);
constexpr Field kEnqRequest = After(kJournalEscapeLength, kCommandBuffer);
constexpr Field kEnqRequestLength = After(kEnqRequest, 4);
constexpr Field kStatusRequestText = After(kEnqRequestLength, kCommandBuffer);
constexpr Field kStatusRequestTextLength = After(kStatusRequestText, 4);
constexpr Field kRS232StatusRequest = After(kStatusRequestTextLength, kCommandBuffer);
constexpr Field kRS232StatusRequestLength = After(kRS232StatusRequest, 4);
constexpr Field kRS232Flush = After(kRS232StatusRequestLength, kCommandBuffer);
constexpr Field kRS232FlushLength = After(kRS232Flush, 4);
constexpr Field kUniversalFirmwareName = After(kRS232FlushLength, kTextField);
constexpr Field kUniversalFirmwarePath = After(kUniversalFirmwareName, kTextField);
constexpr Field kRS232FlushedAnswer = After(kUniversalFirmwarePath, kCommandBuffer);
constexpr Field kRS232FlushedAnswerLength = After(kRS232FlushedAnswer, 4);
constexpr Field kRS232SoftLoaderPath = After(kRS232FlushedAnswerLength, kTextField);
constexpr Field kRS232SoftLoaderName = After(kRS232SoftLoaderPath, kTextField);
constexpr Field kFirmwareTypeText = After(kRS232SoftLoaderName, kTextField);
constexpr Field kLinkaraFirmwareVersion = After(kFirmwareTypeText, kTextField);
constexpr Field kRS232FirmwareVersion = After(kLinkaraFirmwareVersion, kTextField);
constexpr Field kParallelFirmwareVersion = After(kRS232FirmwareVersion, kTextField);
constexpr Field kLinkaraFirmwarePath = After(kParallelFirmwareVersion, kTextField);
constexpr Field kLinkaraFirmwareName = After(kLinkaraFirmwarePath, kTextField);
constexpr Field kRS232FirmwarePath = After(kLinkaraFirmwareName, kTextField);
constexpr Field kRS232FirmwareName = After(kRS232FirmwarePath, kTextField);
constexpr Field kParallelFirmwarePath = After(kRS232FirmwareName, kTextField);
constexpr Field kParallelFirmwareName = After(kParallelFirmwarePath, kTextField);
constexpr Field kSLFChosen = After(kParallelFirmwareName, 1);
constexpr Field kSLFFileName = After(kSLFChosen, kTextField);
constexpr Field kSLFFilePath = After(kSLFFileName, kTextField);
constexpr Field kSLFName = After(kSLFFilePath, kTextField);
constexpr Field kSLFVersion = After(kSLFName, kTextField);
constexpr Field kFlushDone = After(kSLFVersion, kPrefPorts);
constexpr Field kLoadDone = After(kFlushDone, kPrefPorts);
constexpr Field kSLFDone = After(kLoadDone, kPrefPorts);
constexpr Field kPortDone = After(kSLFDone, kPrefPorts);
// The port flags end at 37261; three bytes bring the baud rates to 37264, again a multiple of 4.
constexpr Field kTailPad = After(kPortDone, 3);
// Eleven 32-bit rates, from 37264 to 37308, which closes the image.
constexpr Field kBaudRates = After(kTailPad, 11 * 4);

static_assert(kBaudRates.end() == kPrefRecordSize, "the raw image is 37308 bytes");
// These spot checks pin offsets along the chain, so two size errors that cancel out in the total
// still stop the build if a checked field lies between them.
static_assert(kDownloadType.offset == 1000 && kAutoDLEnabled.offset == 1015 && kADLPortList.offset == 1139);
static_assert(kLinkaraStatusFrame.offset == 8159 && kLinkaraStatusFrameLength.offset == 9160);
static_assert(kJournalEscapeLength.offset == 14196 && kSLFChosen.offset == 33220);
static_assert(kFlushDone.offset == 37221 && kBaudRates.offset == 37264);

// ---------------------------------------------------------------- field codecs

class Writer {
 public:
  // Keeps a reference and does no bounds checks, so the image must already have its full size and
  // must outlive the writer.
  explicit Writer(std::vector<std::uint8_t>& image) : image_(image) {}
  void Byte(Field f, std::uint8_t value) { image_[f.offset] = value; }
  template <std::size_t N>
  void Bytes(Field f, const std::array<std::uint8_t, N>& values) {
    // An empty array has nothing to copy, so a call with one is refused at compile time.
    static_assert(N > 0);
    std::copy_n(values.begin(), std::min(N, f.size), image_.begin() + static_cast<std::ptrdiff_t>(f.offset));
  }
  void Text(Field f, std::string_view text) {
    // One byte is held back for the closing zero that Reader::Text looks for. A 10-byte port name
    // field therefore stores at most 9 characters, and a longer text is cut without an event line.
    const std::size_t n = std::min(text.size(), f.size - 1);
    std::fill_n(image_.begin() + static_cast<std::ptrdiff_t>(f.offset), f.size, std::uint8_t{0});
    std::copy_n(text.begin(), n, image_.begin() + static_cast<std::ptrdiff_t>(f.offset));
  }
  // Stores the lowest byte first whatever the byte order of the machine. 38400 is 0x9600, so the
  // four bytes become 00 96 00 00.
  void Int32(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image_[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Command(Field buffer, Field length, const FactoryCommand& command) {
    const std::size_t n = std::min(command.bytes.size(), buffer.size);
    std::fill_n(image_.begin() + static_cast<std::ptrdiff_t>(buffer.offset), buffer.size, std::uint8_t{0});
    std::copy_n(command.bytes.begin(), n, image_.begin() + static_cast<std::ptrdiff_t>(buffer.offset));
    // The length written is the clipped count, so it cannot point past the buffer even when the
    // command was longer.
    Int32(length.offset, static_cast<std::uint32_t>(n));
  }

 private:
  std::vector<std::uint8_t>& image_;
};

// The counterpart of Writer. It views the image without owning it and expects at least
// kPrefRecordSize bytes, which DecodePrefs checks before building one.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> image, LogLines* repairs) : image_(image), repairs_(repairs) {}
  std::uint8_t Byte(Field f) const { return image_[f.offset]; }
  template <std::size_t N>
  std::array<std::uint8_t, N> Bytes(Field f) const {
    // Starts from zeros, so elements beyond the field's size would stay 0 if the array were larger
    // than the field.
    std::array<std::uint8_t, N> values{};
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(f.offset), std::min(N, f.size), values.begin());
    return values;
  }
  std::string Text(Field f, std::string_view name) const {
    const auto begin = image_.begin() + static_cast<std::ptrdiff_t>(f.offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(f.size);
    auto zero = std::find(begin, end, std::uint8_t{0});
    // Without a zero the last byte is given up, so the result has size - 1 characters, the same
    // limit that Writer::Text keeps. With a zero, whatever follows it in the field is dropped.
    if (zero == end) {
      Repair("Preference Text " + std::string(name) + " Not Terminated, Cut!");
      zero = end - 1;
    }
    return std::string(begin, zero);
  }
  std::uint32_t Int32(std::size_t offset) const {
    std::uint32_t value = 0;
    // Goes from the highest byte down to undo Writer::Int32: 00 96 00 00 is read as 00, 00, 96, 00
    // and gives 0x9600, or 38400.
    for (int i = 3; i >= 0; --i) value = (value << 8) | image_[offset + static_cast<std::size_t>(i)];
    return value;
  }
  // A length over the field's limit takes the factory value.
  FactoryCommand Command(Field buffer, Field length, std::string_view name, const std::vector<std::uint8_t>& factory) const {
    const std::uint32_t n = Int32(length.offset);
    // A field smaller than the usual command buffer, here the 20-byte journal escape, may be
    // filled completely.
    const std::size_t limit = buffer.size < kCommandBuffer ? buffer.size : kMaxCommandLength;
    // The comparison is unsigned, so a stored length of FF FF FF FF counts as 4294967295 and is
    // refused too. It has to come before the iterator arithmetic below, which would otherwise run
    // past the image.
    if (n > limit) {
      Repair("Preference Command " + std::string(name) + " Too Long, Factory Value Used!");
      return FactoryCommand{factory};
    }
    const auto begin = image_.begin() + static_cast<std::ptrdiff_t>(buffer.offset);
    return FactoryCommand{std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(n))};
  }

 private:
  // Can be called from the const readers because it changes the caller's list, not the reader.
  // With a null list the repair still happens, just without a line.
  void Repair(std::string text) const {
    if (repairs_) repairs_->push_back({std::move(text), kNormal, kDefaultColour});
  }
  std::span<const std::uint8_t> image_;
  LogLines* repairs_;
};

// Hands the codec a buffer, its length field, a name for messages, the record's command and the
// factory bytes. Record is deduced as const when encoding and as mutable when decoding, so one
// list serves both directions; a command missing here would be neither saved nor loaded.
template <typename Codec, typename Record>
void EachCommand(Codec&& codec, Record& r) {
  const FactoryCommands& f = DefaultFactoryCommands();
  codec(kLinkaraStatusFrame, kLinkaraStatusFrameLength, "LinkaraStatusFrame", r.linkara_status_frame,
        f.linkara_status_frame);
  codec(kLinkaraStatusRequest, kLinkaraStatusRequestLength, "LinkaraStatusRequest", r.linkara_status_request,
        f.linkara_status_request);
  codec(kLinkaraFlush, kLinkaraFlushLength, "LinkaraFlush", r.linkara_flush, f.linkara_flush);
  codec(kLinkaraFlushedAnswer, kLinkaraFlushedAnswerLength, "LinkaraFlushedAnswer", r.linkara_flushed_answer,
        f.linkara_flushed_answer);
  codec(kJournalEscape, kJournalEscapeLength, "JournalEscape", r.journal_escape, f.journal_escape);
  codec(kEnqRequest, kEnqRequestLength, "EnqRequest", r.enq_request, f.enq_request);
  codec(kStatusRequestText, kStatusRequestTextLength, "StatusRequestText", r.status_request_text,
        f.status_request_text);
  codec(kRS232StatusRequest, kRS232StatusRequestLength, "RS232StatusRequest", r.rs232_status_request,
        f.rs232_status_request);
  codec(kRS232Flush, kRS232FlushLength, "RS232Flush", r.rs232_flush, f.rs232_flush);
  codec(kRS232FlushedAnswer, kRS232FlushedAnswerLength, "RS232FlushedAnswer", r.rs232_flushed_answer,
        f.rs232_flushed_answer);
}

// Same scheme for texts. The order of calls does not affect the image, since each call carries its
// own offset, but it does set the order of the repair lines.
template <typename Codec, typename Record>
void EachText(Codec&& codec, Record& r) {
  codec(kAppVersion, "AppVersion", r.app_version);
  codec(kInitialDrive, "InitialDrive", r.initial_drive);
  codec(kPrefFileNameField, "PrefFileName", r.pref_file_name);
  codec(kPrefFilePath, "PrefFilePath", r.pref_file_path);
  for (std::size_t i = 0; i < r.reserved_texts.size(); ++i) {
    // Cuts entry i out of the combined field: entry 3 starts at 4159 + 3000 = 7159 and ends at
    // 8159, where the status frame begins.
    codec(Field{kReservedTexts.offset + i * kTextField, kTextField}, "Reserved", r.reserved_texts[i]);
  }
  for (std::size_t i = 0; i < r.found_port_names.size(); ++i) {
    // Names sit 10 bytes apart, so entry 2 starts at 1039 + 20 = 1059.
    codec(Field{kFoundPortNames.offset + i * kPortNameSize, kPortNameSize}, "FoundPortNames", r.found_port_names[i]);
  }
  codec(kLinkaraSoftLoaderPath, "LinkaraSoftLoaderPath", r.linkara_soft_loader_path);
  codec(kLinkaraSoftLoaderName, "LinkaraSoftLoaderName", r.linkara_soft_loader_name);
  codec(kUniversalFirmwareName, "UniversalFirmwareName", r.universal_firmware_name);
  codec(kUniversalFirmwarePath, "UniversalFirmwarePath", r.universal_firmware_path);
  codec(kRS232SoftLoaderPath, "RS232SoftLoaderPath", r.rs232_soft_loader_path);
  codec(kRS232SoftLoaderName, "RS232SoftLoaderName", r.rs232_soft_loader_name);
  codec(kFirmwareTypeText, "FirmwareTypeText", r.firmware_type_text);
  codec(kLinkaraFirmwareVersion, "LinkaraFirmwareVersion", r.linkara_firmware_version);
  codec(kRS232FirmwareVersion, "RS232FirmwareVersion", r.rs232_firmware_version);
  codec(kParallelFirmwareVersion, "ParallelFirmwareVersion", r.parallel_firmware_version);
  codec(kLinkaraFirmwarePath, "LinkaraFirmwarePath", r.linkara_firmware_path);
  codec(kLinkaraFirmwareName, "LinkaraFirmwareName", r.linkara_firmware_name);
  codec(kRS232FirmwarePath, "RS232FirmwarePath", r.rs232_firmware_path);
  codec(kRS232FirmwareName, "RS232FirmwareName", r.rs232_firmware_name);
  codec(kParallelFirmwarePath, "ParallelFirmwarePath", r.parallel_firmware_path);
  codec(kParallelFirmwareName, "ParallelFirmwareName", r.parallel_firmware_name);
  codec(kSLFFileName, "SLFFileName", r.slf_file_name);
  codec(kSLFFilePath, "SLFFilePath", r.slf_file_path);
  codec(kSLFName, "SLFName", r.slf_name);
  codec(kSLFVersion, "SLFVersion", r.slf_version);
}

// Single-byte members, passed on raw. Their ranges are checked later in RepairFieldValues, so a
// new byte field with a limited range needs an entry there as well.
template <typename Codec, typename Record>
void EachByte(Codec&& codec, Record& r) {
  codec(kDownloadType, r.download_type);
  codec(kFirmwareChoice, r.firmware_choice);
  codec(kTestAllPorts, r.test_all_ports);
  codec(kActivePage, r.active_page);
  codec(kDiscoverPorts, r.discover_ports);
  codec(kPrefsChanged, r.prefs_changed);
  codec(kSelectionCase, r.selection_case);
  codec(kAutoDLEnabled, r.auto_dl_enabled);
  codec(kReloadSameVersion, r.reload_same_version);
  codec(kLoadSelection, r.load_selection);
  codec(kSLFChosen, r.slf_chosen);
}

// Byte arrays. The codec has to be generic over the array length, because use_factory has 8
// elements and the others have kPrefPorts.
template <typename Codec, typename Record>
void EachArray(Codec&& codec, Record& r) {
  codec(kUseFactory, r.use_factory);
  codec(kFoundPorts, r.found_ports);
  codec(kADLPageList, r.adl_page_list);
  codec(kADLPortList, r.adl_port_list);
  codec(kFlushDone, r.flush_done);
  codec(kLoadDone, r.load_done);
  codec(kSLFDone, r.slf_done);
  codec(kPortDone, r.port_done);
}

// The bytes of a regular file, at most `limit` + 1 of them; nullopt when it cannot be opened.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  // The size reported when the file was opened, which may be larger than `bytes`. A file of 40000
  // bytes read with a limit of 37308 keeps 40000 here, and that is how callers notice the
  // mismatch.
  std::uintmax_t size = 0;
  bool read_failed = false;
};
std::optional<FileBytes> ReadBounded(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Neither matters for a regular file, but the type
  // is known only after the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // Asks the open descriptor, not the path, so the type and size belong to the file that is read
  // below even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileBytes file;
  file.size = static_cast<std::uintmax_t>(info.st_size);
  file.bytes.resize(std::min<std::uintmax_t>(file.size, limit));
  std::size_t done = 0;
  while (done < file.bytes.size()) {
    const ssize_t got = ::read(fd.get(), file.bytes.data() + done, file.bytes.size() - done);
    // A signal that interrupts the read is no error; the same stretch is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.read_failed = true;
      break;
    }
    // The file ended before the size seen at open, for instance because it was shortened
    // meanwhile. This is not marked as a failure; the caller can tell by the smaller byte count.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Drops the zero-filled tail that was not read, so `bytes` holds file content and nothing else.
  file.bytes.resize(done);
  return file;
}

}  // namespace

// Clears the first nine of the ten slots in each flag array; index 9 keeps its value.
void AutoDLPrefRecord::ClearStageFlags() {
  for (auto* flags : {&flush_done, &load_done, &slf_done, &port_done}) {
    std::fill_n(flags->begin(), kStageSlots, std::uint8_t{0});
  }
}

// With an empty start folder the result is the bare name. An absolute name would replace the
// folder, as the path operator / defines it.
std::string StartFolderPath(const std::filesystem::path& start_folder, std::string_view name) {
  return (start_folder / std::filesystem::path(std::string(name))).string();
}

AutoDLPrefRecord DefaultPrefs(const std::filesystem::path& start_folder) {
  const FactoryCommands& f = DefaultFactoryCommands();
  // Members not set below keep their initial values from the struct, so the parallel and SLF
  // texts, for example, stay empty.
  AutoDLPrefRecord r;
  r.app_version = kVersionText;
  r.pref_file_name = kPrefFileName;
  r.pref_file_path = StartFolderPath(start_folder, kPrefFileName);
  r.reserved_texts.fill("No File Selected!");
  r.linkara_status_frame.bytes = f.linkara_status_frame;
  r.linkara_status_request.bytes = f.linkara_status_request;
  r.linkara_flush.bytes = f.linkara_flush;
  r.linkara_flushed_answer.bytes = f.linkara_flushed_answer;
  r.linkara_soft_loader_path = StartFolderPath(start_folder, "st800a.sld");
  r.linkara_soft_loader_name = "st800a.sld";
  r.journal_escape.bytes = f.journal_escape;
  r.enq_request.bytes = f.enq_request;
  r.status_request_text.bytes = f.status_request_text;
  r.rs232_status_request.bytes = f.rs232_status_request;
  r.rs232_flush.bytes = f.rs232_flush;
  r.universal_firmware_name = "QVOUNIV.A";
  r.universal_firmware_path = StartFolderPath(start_folder, "QVOUNIV.A");
  r.rs232_flushed_answer.bytes = f.rs232_flushed_answer;
  // Copies the two Linkara values, so these lines must stay below the ones that set them.
  r.rs232_soft_loader_path = r.linkara_soft_loader_path;
  r.rs232_soft_loader_name = r.linkara_soft_loader_name;
  r.linkara_firmware_version = kNoneSelected;
  r.rs232_firmware_version = kNoneSelected;
  r.linkara_firmware_path = StartFolderPath(start_folder, "7RQ48000.NX");
  r.linkara_firmware_name = "7RQ48000.NX";
  r.rs232_firmware_name = kNoneSelected;
  return r;
}

const std::vector<std::uint8_t>& FactoryCommandBytes(int selection_case) {
  const FactoryCommands& f = DefaultFactoryCommands();
  switch (selection_case) {
    case 1: return f.linkara_status_request;
    case 2: return f.linkara_flush;
    case 3: return f.linkara_flushed_answer;
    case 4: return f.rs232_status_request;
    case 5: return f.rs232_flush;
    // Case 6 lands here together with any number outside 1-5, so the function returns a command
    // for every input and reports no bad case.
    default: return f.rs232_flushed_answer;
  }
}

std::vector<std::uint8_t> EncodePrefs(const AutoDLPrefRecord& record) {
  // Starting from zeros gives the reserved and padding bytes a fixed value, so equal records
  // produce equal images.
  std::vector<std::uint8_t> image(kPrefRecordSize, 0);
  Writer w(image);
  EachByte([&](Field f, std::uint8_t value) { w.Byte(f, value); }, record);
  EachArray([&](Field f, const auto& values) { w.Bytes(f, values); }, record);
  EachText([&](Field f, std::string_view, const std::string& text) { w.Text(f, text); }, record);
  EachCommand([&](Field buffer, Field length, std::string_view, const FactoryCommand& c, const auto&) {
    w.Command(buffer, length, c);
  }, record);
  for (std::size_t i = 0; i < record.baud_rates.size(); ++i) {
    // The cast keeps the bit pattern, and DecodePrefs casts it back. Rate 10 goes to 37264 + 40 =
    // 37304, the last four bytes.
    w.Int32(kBaudRates.offset + 4 * i, static_cast<std::uint32_t>(record.baud_rates[i]));
  }
  return image;
}

namespace {

// A value outside its field's range takes the field's default, with one event line.
template <typename T>
void Checked(T& value, bool valid, T fallback, std::string_view name, LogLines* repairs) {
  if (valid) return;
  if (repairs) {
    repairs->push_back(Line(FormatText("Preference %s %ld Out of Range, %ld Used!", std::string(name).c_str(),
                                       static_cast<long>(value), static_cast<long>(fallback))));
  }
  value = fallback;
}

// Every field the engine and the windows act on, checked against what it can mean.
void RepairFieldValues(AutoDLPrefRecord& r, LogLines* repairs) {
  // Needed for the numeric defaults; its paths are not used, so an empty folder is enough.
  const AutoDLPrefRecord d = DefaultPrefs({});
  Checked(r.download_type, OneOf(r.download_type, {1, 2, 3}), d.download_type, "DownloadType", repairs);
  Checked(r.firmware_choice, OneOf(r.firmware_choice, {0, 4, 5, 6}), d.firmware_choice, "FirmwareChoice", repairs);
  Checked(r.load_selection, OneOf(r.load_selection, {1, 2, 3}), d.load_selection, "LoadSelection", repairs);
  Checked(r.selection_case, r.selection_case >= 1 && r.selection_case <= 10, d.selection_case, "SelectionCase", repairs);
  // The byte is unsigned, so an upper limit is all the check needs.
  Checked(r.active_page, r.active_page <= 10, d.active_page, "ActivePage", repairs);
  // Pointers to members let one loop test the on/off bytes in both the record and the defaults. A
  // new flag needs a row here to be held to 0 or 1.
  const std::pair<std::uint8_t AutoDLPrefRecord::*, const char*> flags[] = {
      {&AutoDLPrefRecord::test_all_ports, "TestAllPorts"},      {&AutoDLPrefRecord::discover_ports, "DiscoverPorts"},
      {&AutoDLPrefRecord::prefs_changed, "PrefsChanged"},       {&AutoDLPrefRecord::auto_dl_enabled, "AutoDLEnabled"},
      {&AutoDLPrefRecord::reload_same_version, "ReloadSameVersion"}, {&AutoDLPrefRecord::slf_chosen, "SLFChosen"}};
  for (const auto& [field, name] : flags) Checked(r.*field, r.*field <= 1, d.*field, name, repairs);
  for (std::uint8_t& factory : r.use_factory) Checked(factory, factory <= 1, std::uint8_t{1}, "UseFactory", repairs);
  for (std::size_t i = 0; i < r.baud_rates.size(); ++i) {
    std::int32_t& baud = r.baud_rates[i];
    // The default depends on the index: 38400 for entries 0-9 and 19200 for entry 10. A stored
    // value with the top bit set arrives as a negative number, so the lower limit catches it.
    Checked(baud, baud >= kLowestBaud && baud <= kHighestBaud, d.baud_rates[i], "BaudRates", repairs);
  }
}

}  // namespace

AutoDLPrefRecord DecodePrefs(std::span<const std::uint8_t> image, LogLines* repairs) {
  AutoDLPrefRecord record;
  // A short image gives a record with the struct's initial values and no repair line, not the
  // result of DefaultPrefs. Bytes beyond kPrefRecordSize are ignored.
  if (image.size() < kPrefRecordSize) return record;
  Reader r(image, repairs);
  EachByte([&](Field f, std::uint8_t& value) { value = r.Byte(f); }, record);
  // The lambda names N as a template parameter because Reader::Bytes cannot deduce the array
  // length from its argument.
  EachArray([&]<std::size_t N>(Field f, std::array<std::uint8_t, N>& values) { values = r.Bytes<N>(f); }, record);
  EachText([&](Field f, std::string_view name, std::string& text) { text = r.Text(f, name); }, record);
  EachCommand([&](Field buffer, Field length, std::string_view name, FactoryCommand& c, const auto& factory) {
    c = r.Command(buffer, length, name, factory);
  }, record);
  for (std::size_t i = 0; i < record.baud_rates.size(); ++i) {
    record.baud_rates[i] = static_cast<std::int32_t>(r.Int32(kBaudRates.offset + 4 * i));
  }
  // Runs once the numbers are in place. The port list is not checked here; callers follow up with
  // RepairPortList.
  RepairFieldValues(record, repairs);
  return record;
}

// Builds a new list in the old order. The entries 3, 0, 12, 3, 5 become 3, 5 and then zeros: the 0
// is skipped silently, 12 is reported as entry 3, and the second 3 as listed twice.
LogLines RepairPortList(AutoDLPrefRecord& record) {
  LogLines lines;
  std::array<std::uint8_t, kPrefPorts> kept{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < record.adl_port_list.size(); ++i) {
    const std::uint8_t port = record.adl_port_list[i];
    if (port == 0) continue;
    if (port > kPrefPorts) {
      lines.push_back(Line(FormatText("Preference Port Entry %d Dropped! (Port %d)", static_cast<int>(i) + 1, port)));
    } else if (std::find(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), port) !=
               kept.begin() + static_cast<std::ptrdiff_t>(count)) {
      lines.push_back(Line(FormatText("Preference Port %d Listed Twice, Dropped!", port)));
    } else {
      // Cannot overflow, since at most one port is kept per entry and both lists have kPrefPorts
      // places.
      kept[count++] = port;
    }
  }
  record.adl_port_list = kept;
  return lines;
}

AutoPrefLoad Ck4AutoPrefFile(AutoDLPrefRecord& record, const std::filesystem::path& start_folder,
                             std::string_view version) {
  AutoPrefLoad load;
  const std::string name = kPrefFileName;
  const std::string path = StartFolderPath(start_folder, name);
  // Set before any check, so the record names the standard file even when there is none yet, or
  // when its size or version is refused.
  record.pref_file_name = name;
  record.pref_file_path = path;
  std::error_code error;
  // The error_code form does not throw; a failed lookup counts as no file, which is the initial
  // outcome.
  if (!std::filesystem::exists(path, error)) return load;
  const auto file = ReadBounded(path, kPrefRecordSize);
  // The path exists but could not be opened or is not a regular file, such as a directory. The
  // caller learns this from the outcome alone, as no line or box is filled in.
  if (!file) {
    record.pref_file_name = kNoFileSelected;
    record.pref_file_path = kNoFileSelected;
    load.outcome = AutoPrefLoad::kUnreadable;
    return load;
  }
  if (file->size != kPrefRecordSize) {
    const char* text = "Load Size Mismatch, Setup and Save Your Preferences!";
    load.outcome = AutoPrefLoad::kSizeMismatch;
    load.lines.push_back(Line(text));
    load.box = PrefBox{text, "Version Conflict!"};
    return load;
  }
  // The size was right at open, so a smaller count here means that the file shrank during the
  // read.
  if (file->read_failed || file->bytes.size() != kPrefRecordSize) {
    load.outcome = AutoPrefLoad::kReadError;
    load.lines.push_back(Line("File Read Error! AutoDLPref.dat"));
    load.box = PrefBox{name, "File Read Error!"};
    return load;
  }
  const auto& bytes = file->bytes;
  // Looks no further than the version field, and the size check above guarantees that those bytes
  // exist. The comparison is done on the raw bytes, before decoding, so a file with another
  // version leaves the record's settings untouched.
  const auto text_end = std::find(bytes.begin(), bytes.begin() + kTextField, std::uint8_t{0});
  if (std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(text_end - bytes.begin())) !=
      version) {
    const char* text = "Version in AutoDLPref.dat does not Match this App! Setup and Save Your Preferences!";
    load.outcome = AutoPrefLoad::kVersionMismatch;
    load.lines.push_back(Line(text));
    load.box = PrefBox{text, "Version Conflict!"};
    return load;
  }
  record = DecodePrefs(bytes, &load.repairs);
  for (LogLine& line : RepairPortList(record)) load.repairs.push_back(std::move(line));
  record.ClearStageFlags();
  // Decoding has just overwritten both members with the texts stored in the file, so they are set
  // again.
  record.pref_file_name = name;
  record.pref_file_path = path;
  // Uses the decoded record, whose rates have already been brought into range. Download type 3
  // leaves comm_tick empty.
  if (record.download_type == 2) load.comm_tick = CommTickForBaud(record.baud_rates[0]);
  if (record.download_type == 1) load.comm_tick = CommTickForBaud(record.baud_rates[10]);
  load.outcome = AutoPrefLoad::kApplied;
  return load;
}

ChosenPrefLoad LoadChosenPrefFile(AutoDLPrefRecord& record, const std::optional<std::filesystem::path>& chosen,
                                  const std::function<bool(const PrefBox&)>& ask_ok) {
  ChosenPrefLoad load;
  // Changes the two file members and the label; the other settings in the record stay as they
  // were.
  const auto not_loaded = [&] {
    record.pref_file_name = kNoFileSelected;
    record.pref_file_path = kNoFileSelected;
    load.file_label = "No Preference File Loaded!";
  };
  if (!chosen) {
    not_loaded();
    return load;
  }
  const std::string path = chosen->string();
  const std::string name = chosen->filename().string();
  const auto file = ReadBounded(*chosen, kPrefRecordSize);
  if (!file) {
    load.lines.push_back(Line(FormatText("Cannot Open File %s!!! AutoDLPref.dat", path.c_str())));
    not_loaded();
    load.box = PrefBox{"Cannot Open File!!!", "AutoDLPreference Help"};
    return load;
  }
  if (file->size != kPrefRecordSize) {
    const PrefBox question{"Load Size Mismatch, Cancel and Save Preferences!", "Version Conflict!"};
    load.lines.push_back(Line(question.text));
    // OK gives up the load and leaves the record alone; Cancel goes on with the bytes that were
    // read. For a file that is too long these are its first 37308, so the copy below still fits
    // the image.
    if (ask_ok(question)) return load;
  }
  // Bytes read before the error are thrown away: the record is not changed and the label stays
  // unset.
  if (file->read_failed) {
    load.lines.push_back(Line(FormatText("File Read Error %s! AutoDLPref.dat", name.c_str())));
    load.box = PrefBox{name, "File Read Error!"};
    return load;
  }
  // A shorter file replaces only the bytes it has; the rest of the record stays.
  std::vector<std::uint8_t> image = EncodePrefs(record);
  // A file of 1200 bytes replaces everything up to the first 41 bytes of the initial drive at
  // 1159; the remaining bytes come from the current record. The merged image is then decoded as a
  // whole, so the repairs cover both parts.
  std::copy(file->bytes.begin(), file->bytes.end(), image.begin());
  record = DecodePrefs(image, &load.lines);
  for (LogLine& line : RepairPortList(record)) load.lines.push_back(std::move(line));
  record.pref_file_name = name;
  record.pref_file_path = path;
  // Overrides the flag that came with the file, since the record now counts as unchanged.
  record.prefs_changed = 0;
  load.file_label = name;
  load.loaded = true;
  return load;
}

PrefSave SaveAutoDLPreferences(AutoDLPrefRecord& record, const std::filesystem::path& start_folder) {
  PrefSave save;
  // The file members and the stage flags are set before encoding so that the image carries them.
  // They stay changed in the record even when the write fails.
  record.pref_file_name = kPrefFileName;
  record.pref_file_path = StartFolderPath(start_folder, kPrefFileName);
  record.ClearStageFlags();
  const std::vector<std::uint8_t> image = EncodePrefs(record);
  // Built from iterators, so the many zero bytes in the image do not end the string early.
  const std::string content(image.begin(), image.end());
  // The callback ignores the text it is given and returns the complete new image, so nothing from
  // an existing file is merged in.
  save.saved = platform::rewrite_profile_file(record.pref_file_path,
                                              [&](std::string_view) { return std::optional<std::string>(content); });
  if (!save.saved) {
    save.lines.push_back(Line("Error Writting To File! AutoDLPreference Help"));
    save.box = PrefBox{"Error Writting To File!", "AutoDLPreference Help"};
    return save;
  }
  // Reached only after a successful write, so a failed save leaves the changed mark as it was.
  record.prefs_changed = 0;
  return save;
}

}  // namespace zav::printer::download
