#pragma once
// The stand-in validator in service mode 2 or 6: the adjustment dialect, as a pure function of the
// bytes received. Framed commands (0x10, LEN, command, data) and the single-byte commands A0, A5,
// A6, B1, B3, C4 and E3 are answered with ACK 0x06; data goes out only when polled (ENQ 0x05 for
// the last command's data, A8 for the MAG level, C5 for 126 bytes), computed anew on every poll
// from the device's registers and its sensor model. Nothing is sent unasked; anything else is
// dropped a byte at a time.
//
// The sensor model passes a full run of either series by default. The paper in the validator is
// set by the test (SetPaper) or, with paper_follows_commands, implied by the commands:
// A1, A7, C4, CB, CF white; A2, CD black; A3, C2 none; AA by its first data byte; A9, C9 UV;
// C5 the MAG test board.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace standin {

enum class Paper : std::uint8_t { kNone, kWhite, kBlack, kUv, kMagBoard };

// One sensor fault per failure message of the adjustment steps.
enum class SensorFault : std::uint8_t {
  kNone,
  kAmpOffset,      // channel 0's dark level never comes down        " OFFSET Error (6-A)"
  kGainOver,       // channel 3 stays over range                      " GAIN Error 'OVER 4.3v' (4-A)"
  kGainUp,         // channel 5 does not rise with its gain           " GAIN UP TEST ERROR (4-A)"
  kGainMax,        // channel 7 needs a gain above 10                 " GAIN MAX LIMIT OVER ERROR ( - )"
  kBarGainMax,     // the bar needs a gain above 28                   " BAR GAIN MAX LIMIT OVER ERROR ( - )"
  kWhiteDa,        // channel 2 never settles                          " ADJUSTMENT ERROR (4-B) "
  kWhiteDaWindow,  // channel 4 settles at D/A 130                    " ADJUSTMENT ERROR (4-B) "
  kSecondGroup,    // SecondGroup too bright with paper               " GAIN Error (4-E)"
  kBarOffset,      // the bar's dark level never comes down           " OFFSET Error (6-B)"
  kBarDa,          // the bar settles at D/A 130                      " ADJUSTMENT ERROR (4-B)"
  kBlackLevel,     // channel 20 reads 77 on black paper              " BLACK LEVEL Error (4-C)"
  kUvOffset,       // UV dark level never comes down                  " OFFSET Error (6-C)"
  kUvGainOver,     // UV stays over range                             " GAIN Error 'OVER 4.3v' (4-A)"
  kUvGainUp,       // UV falls as its gain rises                      " GAIN UP TEST ERROR (4-E)"
  kUvGainMax,      // UV needs a gain above 28                        " UV GAIN MAX LIMIT OVER ERROR ( - )"
  kUvDa,           // UV never settles                                " ADJUSTMENT ERROR (4-B)"
  kAdLevel,        // SecondGroup 0 cannot reach its level            " A/D DATA LEVEL Error (-)"
  kSensorDa,       // width reads 26 without paper                    " PBin/WIDTH D/A Error ( - )"
  kSensorLevel,  // front reads 102 without paper                   " FRONT/BACK/PBin/WIDTH LEVEL Error (4-G)"
  kMagLevel,     // the MAG level is 154                            " Adjustment Error (MAG)"
  kMagUnder,     // the index-7 mean is 56                          " Adjustment Error under0.74v(MAG)"
  kMagGain,      // the index-3 mean drops                          " Adjustment Error (MAG GAIN)"
  kDownBarGainMax,  // the down bar needs a gain above 28              " DOWN BAR GAIN MAX LIMIT OVER ERROR (
                    // - )"
  kDownBarOffset,   // the down bar's dark level never comes down      " OFFSET Error (6-B)"
  kDownBarDa,       // the down bar settles at D/A 130                 " ADJUSTMENT ERROR (4-B)"
  kDownBarBlack,    // the down bar's second black measurement is 52   " DOWN BAR BLAK LEVEL Error (4-C)"
  kMotorSpeed,      // the motor runs at 201                           " Motor Speed Error ( - )"
  kSolenoidOn,      // the solenoid never reports on                   " Solenoid ON Error "
  kSolenoidOff,     // the solenoid never reports off                  " Solenoid OFF Error "
  kPbUnit,          // the PB unit never reports on                    " PB unit Error "
  kDip,             // the first DIP pattern reads 0x54                " DIPSW ON/OFF Error "
};

// The `use`-th time (from 1) a command arrives, and the `times - 1` uses after it, its ACK is
// missing (silent) or the byte 0x15.
struct AckFault {
  std::uint8_t command = 0;
  int use = 1;
  int times = 1;
  bool silent = true;
};

// The polls that follow the `use`-th arrival of a command get a short (one byte less), long
// (three bytes more) or no reply.
enum class ReplyFaultKind : std::uint8_t { kShort, kLong, kMissing };
struct ReplyFault {
  std::uint8_t command = 0;
  int use = 1;
  ReplyFaultKind kind = ReplyFaultKind::kMissing;
};

struct AdjustModel {
  // Service mode 6 (a ZAV-4x, 265-byte image) or 2 (a ZAV-3x, 254 bytes).
  static AdjustModel ForMode(int service_mode);

  std::size_t image_length = 265;
  std::string model_id = "ZAV400";
  std::string date = "250101";
  std::string manufacture_no = "250100000001";
  std::array<std::uint8_t, 12> tail{'M', '4', '0', '0'};
  std::uint8_t dip_byte_override = 0;  // 0: the DIP switches follow the three patterns in turn
  bool use_dip_override = false;
  std::vector<std::uint16_t> motor_speeds{230, 210, 195, 186, 182, 181, 180};  // last repeats
  std::uint8_t motor_pwm = 12;
  std::array<std::uint8_t, 8> mag_levels{20, 26, 32, 38, 44, 50, 56, 62};  // per gain index
  std::array<std::uint8_t, 8> stored_mag_means{};  // what an earlier adjustment left in the EEPROM
  // How far below 204 the width and PB-in sensors read on white paper at D/A 204 (the verify step
  // lowers the D/A values by as much).
  int sensor_shortfall = 0;
  int bar_dark = 0;
  int white_da_bias = 0;    // channel 0 reads its target plus this after A1
  int width_no_paper = -1;  // the width sensor without paper (-1: from its D/A)
  int second_level = -1;    // SecondGroup 0 as A3 measures it (-1: from its gain)
  int uv_flat = -1;         // UV as C9 measures it, whatever its gain (-1: from its gain)
  std::map<std::size_t, double>
      white_bases;  // counts per gain step on white paper at D/A 100  // the bar's dark level before its
                    // offset (30 takes the black step through its offset and bar D/A phases)
  bool paper_follows_commands = true;
  SensorFault fault = SensorFault::kNone;
  std::vector<AckFault> ack_faults;
  std::vector<ReplyFault> reply_faults;
  std::set<std::uint8_t> ng;  // A0, B1, B2 or B3 answered "NG"
};

class AdjustDialect {
 public:
  explicit AdjustDialect(AdjustModel model = AdjustModel::ForMode(6));

  // Bytes received in, bytes to send out.
  std::vector<std::uint8_t> Feed(std::span<const std::uint8_t> bytes);

  void SetPaper(Paper paper) { paper_ = paper; }
  Paper CurrentPaper() const { return paper_; }
  AdjustModel& Model() { return model_; }

  bool HasPartial() const { return !pending_.empty(); }
  void DropPartial() { pending_.clear(); }

  // What arrived: each complete command or poll, whole.
  const std::vector<std::vector<std::uint8_t>>& Received() const { return received_; }
  std::vector<std::uint8_t> Commands() const;  // the command byte of each, in order
  std::size_t BytesIn() const { return bytes_in_; }
  std::size_t BytesOut() const { return bytes_out_; }
  const std::vector<std::uint8_t>& Eeprom() const { return eeprom_; }
  std::uint8_t WidthDa() const { return width_da_; }
  std::uint8_t PbinDa() const { return pbin_da_; }

 private:
  std::vector<std::uint8_t> Handle(std::span<const std::uint8_t> request);
  std::vector<std::uint8_t> Command(std::uint8_t command, std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> PollReply(std::uint8_t poll);
  std::vector<std::uint8_t> EnqReply();
  void ImplyPaper(std::uint8_t command, std::span<const std::uint8_t> data);
  void AutoDa();
  void StoreRegisters();

  // The sensor model.
  int Dark(std::size_t channel) const;
  double Base(std::size_t channel) const;
  int Reading(std::size_t channel) const;
  int SecondReading(std::size_t index) const;
  std::array<int, 4> Sensors() const;
  int UvReading() const;
  int DownBarReading() const;
  int MagLevel();
  int ForcedDa(std::size_t channel) const;
  double Unit(std::size_t channel) const;
  std::vector<std::uint8_t> Channels51() const;

  AdjustModel model_;
  Paper paper_ = Paper::kNone;
  std::vector<std::uint8_t> pending_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<int> uses_ = std::vector<int>(256, 0);
  std::uint8_t last_command_ = 0;
  std::vector<std::uint8_t> last_data_;
  int last_use_ = 0;
  bool status_sent_ = false;  // after B1: the status went out, the image follows

  std::array<std::uint8_t, 51> da_{};
  std::array<std::uint8_t, 51> gains_{};
  std::array<std::uint8_t, 24> second_gains_{};
  std::array<std::uint8_t, 24> second_levels_{};
  std::array<std::uint8_t, 50> black_{};
  std::array<std::uint8_t, 6> offsets_{};
  std::uint8_t width_da_ = 204;
  std::uint8_t pbin_da_ = 204;
  std::uint8_t down_bar_da_ = 0;
  std::uint8_t down_bar_gain_ = 0;
  std::uint8_t down_bar_offset_ = 0;
  std::uint8_t mag_index_ = 0;
  int mag_samples_ = 0;
  bool solenoid_ = false;
  bool pb_unit_ = false;
  std::size_t speed_reading_ = 0;
  std::size_t dip_reading_ = 0;
  int down_bar_measures_ = 0;
  bool auto_da_ = false;  // the D/A values are those A1 chose
  std::size_t bytes_in_ = 0;
  std::size_t bytes_out_ = 0;
  std::vector<std::uint8_t> eeprom_;
};

}  // namespace standin
