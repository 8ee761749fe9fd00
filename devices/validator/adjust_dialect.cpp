/*
 * Simulates the validator's side of the adjustment dialogue. Feed cuts the byte stream into
 * requests, and Handle records each one and sends it to Command or PollReply. Command changes the
 * registers and gives the ACK, and remembers the command in last_command_, from which a later ENQ
 * picks the data to send. Replies are computed from the registers, the paper and the model's
 * fault, so a reading depends on the commands that came before it. Some polls also save their
 * readings for StoreRegisters, so A2 and A3 have to be polled before B2 if their values are to
 * reach the EEPROM image.
 */
#include "devices/validator/adjust_dialect.h"

#include <algorithm>
#include <cmath>

#include "devices/validator/control_bytes.h"

namespace standin {
namespace {

constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kMagLevelPoll = 0xA8;
constexpr std::uint8_t kMagPreparePoll = 0xC5;
constexpr std::uint8_t kReadEeprom = 0xB1;

// Commands that come without a frame. The polls ENQ, A8 and C5 must stay out of this list, since
// Handle tells a poll from a command by its absence here.
constexpr std::uint8_t kSingleCommands[] = {0xA0, 0xA5, 0xA6, 0xB1, 0xB3, 0xC4, 0xE3};

bool IsSingle(std::uint8_t byte) {
  return std::find(std::begin(kSingleCommands), std::end(kSingleCommands), byte) != std::end(kSingleCommands);
}

int WhiteTarget(std::size_t channel) {
  if (channel < 20) return 102;
  if (channel < 48) return 178;
  return 204;
}

// Cuts the fraction off, so callers that want the nearest value round first. Levels such as 1000,
// used for a dark level that never comes down, end up as 255.
std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

constexpr double kBlackFactor = 0.05;
constexpr double kUvBase = 15.7;
constexpr double kSecondBase = 15.0;
// The same (204 + 3) / 7 that Base gives for a channel with target 204, about 29.57.
constexpr double kDownBarBase = 207.0 / 7;
constexpr int kUvDark = 30;

}  // namespace

// Any mode other than 2 gets the defaults of the struct. Assigning four characters to tail sets
// its other eight bytes to zero.
AdjustModel AdjustModel::ForMode(int service_mode) {
  AdjustModel model;
  if (service_mode == 2) {
    model.image_length = 254;
    model.model_id = "ZAV300";
    model.tail = {'M', '3', '0', '5'};
  }
  return model;
}

// The image has 265 bytes in either mode; image_length only limits what B1 sends. The texts and
// the tail fill bytes 0 to 35 and the stored MAG means start at 242; the rest stays zero until B2.
// A text longer than its field is cut, a shorter one leaves zeros.
AdjustDialect::AdjustDialect(AdjustModel model) : model_(std::move(model)) {
  eeprom_.assign(265, 0);
  const auto put = [this](std::size_t at, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i) {
      eeprom_[at + i] = static_cast<std::uint8_t>(text[i]);
    }
  };
  put(0, model_.model_id, 6);
  put(6, model_.date, 6);
  put(12, model_.manufacture_no, 12);
  std::copy(model_.tail.begin(), model_.tail.end(), eeprom_.begin() + 24);
  std::copy(model_.stored_mag_means.begin(), model_.stored_mag_means.end(), eeprom_.begin() + 242);
}

std::vector<std::uint8_t> AdjustDialect::Commands() const {
  std::vector<std::uint8_t> commands;
  for (const auto& request : received_) {
    commands.push_back(request[0] == kFrameStart && request.size() > 2 ? request[2] : request[0]);
  }
  return commands;
}

// Bytes of an unfinished frame wait in pending_ for the next call. LEN counts the command and its
// data: 10 02 A1 is still one byte short, because the frame needs 2 + 2 bytes.
std::vector<std::uint8_t> AdjustDialect::Feed(std::span<const std::uint8_t> bytes) {
  bytes_in_ += bytes.size();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::uint8_t first = pending_[at];
    std::size_t length = 0;
    if (first == kFrameStart) {
      if (pending_.size() - at < 2) break;
      const std::size_t count = pending_[at + 1];
      // A frame without a command can't be handled, and Handle relies on request[2] being there.
      // Only the start byte is skipped; the bytes after it are looked at afresh.
      if (count == 0) {
        ++at;
        continue;
      }
      if (pending_.size() - at < 2 + count) break;
      length = 2 + count;
    } else if (IsSingle(first) || first == kEnq || first == kMagLevelPoll || first == kMagPreparePoll) {
      length = 1;
    } else {
      ++at;  // not a request: dropped
      continue;
    }
    // The span points into pending_, so nothing called from here may change that vector. The used
    // bytes are erased once, after the loop.
    const std::vector<std::uint8_t> reply = Handle(std::span(pending_).subspan(at, length));
    out.insert(out.end(), reply.begin(), reply.end());
    at += length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  bytes_out_ += out.size();
  return out;
}

// A single byte that isn't a command must be a poll, because Feed lets nothing else through. A
// framed request has at least three bytes, so its data may be empty but its command exists.
std::vector<std::uint8_t> AdjustDialect::Handle(std::span<const std::uint8_t> request) {
  received_.emplace_back(request.begin(), request.end());
  if (request.size() == 1 && !IsSingle(request[0])) return PollReply(request[0]);
  const bool framed = request[0] == kFrameStart;
  const std::uint8_t command = framed ? request[2] : request[0];
  const std::span<const std::uint8_t> data = framed ? request.subspan(3) : request.subspan(1);
  return Command(command, data);
}

std::vector<std::uint8_t> AdjustDialect::Command(std::uint8_t command, std::span<const std::uint8_t> data) {
  const int use = ++uses_[command];
  last_command_ = command;
  last_data_.assign(data.begin(), data.end());
  last_use_ = use;
  // A new command starts its polls over, so each B1 answers with the status first and the image
  // after it.
  status_sent_ = false;
  // Has to come before the switch: A1 and A9 choose D/A values from the light that the new paper
  // gives.
  if (model_.paper_follows_commands) ImplyPaper(command, data);
  const bool ng = model_.ng.count(command) != 0;
  // Data bytes that didn't arrive count as 0.
  const auto byte = [&data](std::size_t i) { return i < data.size() ? data[i] : std::uint8_t{0}; };
  switch (command) {
    case 0xA1:
      AutoDa();
      auto_da_ = true;
      break;
    case 0xA5: ++mag_samples_; break;
    case 0xA9: {
      const double unit = Unit(49);
      // Aims the UV channel at 204. With gain register 9 a step is worth 1.57 counts, and with a
      // dark level of 30 the D/A becomes 174 / 1.57, rounded to 111, which reads 174 + 30 = 204.
      // Without light the old value stays.
      if (unit > 0) da_[49] = Clamp(std::round((204 - Dark(49)) / unit));
      break;
    }
    case 0xAA:
      // Byte 0 tells ImplyPaper whether paper is in, so the two D/A values start at byte 1 here
      // but at byte 0 in CA.
      width_da_ = byte(1);
      pbin_da_ = byte(2);
      break;
    case 0xB2:
      // The 36 bytes are the image's head, up to the end of the tail; the registers go in behind
      // them. When the command is marked NG the image stays as it was.
      if (!ng && data.size() == 36) {
        std::copy(data.begin(), data.end(), eeprom_.begin());
        StoreRegisters();
      }
      break;
    case 0xB3:
      if (!ng) std::fill(eeprom_.begin(), eeprom_.end(), std::uint8_t{0});
      break;
    case 0xC0:
      // The values now come from the host, so white_da_bias no longer applies to channel 0.
      // Channels beyond the end of the data keep their values.
      auto_da_ = false;
      for (std::size_t c = 0; c < 51 && c < data.size(); ++c) da_[c] = data[c];
      break;
    case 0xC1:
      for (std::size_t c = 0; c < 50 && c < data.size(); ++c) gains_[c] = data[c];
      break;
    case 0xC2:
      for (std::size_t i = 0; i < 24 && i < data.size(); ++i) second_gains_[i] = data[i];
      break;
    case 0xC7:
      for (std::size_t i = 0; i < 6 && i < data.size(); ++i) offsets_[i] = data[i];
      break;
    // The index selects one of eight MAG levels, so it is held at 7.
    case 0xC8: mag_index_ = static_cast<std::uint8_t>(std::min<int>(byte(0), 7)); break;
    case 0xCA:
      width_da_ = byte(0);
      pbin_da_ = byte(1);
      break;
    case 0xCB: down_bar_da_ = byte(0); break;
    case 0xCC: down_bar_offset_ = byte(0); break;
    case 0xCD: ++down_bar_measures_; break;
    case 0xCE: down_bar_gain_ = byte(0); break;
    case 0xCF: {
      const double base = model_.fault == SensorFault::kDownBarGainMax ? kDownBarBase / 6 : kDownBarBase;
      const double unit = base * (down_bar_gain_ + 1) / 100;
      // With gain register 6 a step is worth 2.07 counts, and 204 / 2.07 rounds to 99. The gain is
      // at least 1, so unit is never zero.
      down_bar_da_ = model_.fault == SensorFault::kDownBarDa ? 130 : Clamp(std::round(204 / unit));
      break;
    }
    case 0xD3:
      if (byte(0) == 0x35) {
        const bool on = byte(1) == 1;
        // Each solenoid fault blocks one direction only, so the state sticks at what it was
        // before.
        if (on && model_.fault != SensorFault::kSolenoidOn) solenoid_ = true;
        if (!on && model_.fault != SensorFault::kSolenoidOff) solenoid_ = false;
      } else if (byte(0) == 0x36) {
        pb_unit_ = byte(1) == 1 && model_.fault != SensorFault::kPbUnit;
      }
      break;
    case 0xD4: ++speed_reading_; break;
    case 0xE5: ++dip_reading_; break;
    default: break;
  }
  // Runs after the switch, so a command whose ACK is withheld or replaced has still taken effect.
  // With use 2 and times 2 the second and third arrivals are hit. The first matching entry
  // decides.
  for (const AckFault& fault : model_.ack_faults) {
    if (fault.command == command && use >= fault.use && use < fault.use + fault.times) {
      return fault.silent ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{kNak};
    }
  }
  return {kAck};
}

// Commands that aren't listed, such as C0 and C1, leave the paper as it is, so their readings
// depend on the command before. A C5 without a frame is a poll and is dealt with in PollReply.
void AdjustDialect::ImplyPaper(std::uint8_t command, std::span<const std::uint8_t> data) {
  switch (command) {
    case 0xA1:
    case 0xA7:
    case 0xC4:
    case 0xCB:
    case 0xCF: paper_ = Paper::kWhite; break;
    case 0xA2:
    case 0xCD: paper_ = Paper::kBlack; break;
    case 0xA3:
    case 0xC2: paper_ = Paper::kNone; break;
    case 0xAA: paper_ = !data.empty() && data[0] == 1 ? Paper::kNone : Paper::kWhite; break;
    case 0xA9:
    case 0xC9: paper_ = Paper::kUv; break;
    case 0xC5: paper_ = Paper::kMagBoard; break;
    default: break;
  }
}

// An ENQ is matched against reply faults by the last command and its use, so repeating the ENQ
// meets the same fault again. A8 and C5 count their own arrivals and leave last_command_ alone, so
// an ENQ after them still answers for the earlier command.
std::vector<std::uint8_t> AdjustDialect::PollReply(std::uint8_t poll) {
  std::vector<std::uint8_t> reply;
  std::uint8_t faulted = last_command_;
  int use = last_use_;
  if (poll == kEnq) {
    reply = EnqReply();
  } else {
    use = ++uses_[poll];
    faulted = poll;
    if (model_.paper_follows_commands && poll == kMagPreparePoll) paper_ = Paper::kMagBoard;
    if (poll == kMagLevelPoll) reply = {static_cast<std::uint8_t>(MagLevel())};
    if (poll == kMagPreparePoll) reply.assign(126, 0x40);
  }
  for (const ReplyFault& fault : model_.reply_faults) {
    // An empty reply is skipped, which also keeps pop_back off an empty vector when several faults
    // match.
    if (fault.command != faulted || fault.use != use || reply.empty()) continue;
    switch (fault.kind) {
      case ReplyFaultKind::kShort: reply.pop_back(); break;
      case ReplyFaultKind::kLong: reply.insert(reply.end(), {0xEE, 0xEE, 0xEE}); break;
      case ReplyFaultKind::kMissing: reply.clear(); break;
    }
  }
  return reply;
}

// Before the first command last_command_ is 0, which falls to the default and sends nothing, as do
// commands that have no data.
std::vector<std::uint8_t> AdjustDialect::EnqReply() {
  const auto status = [this] {
    const bool ng = model_.ng.count(last_command_) != 0;
    return ng ? std::vector<std::uint8_t>{'N', 'G'} : std::vector<std::uint8_t>{'O', 'K'};
  };
  const auto with_second = [this] {
    std::vector<std::uint8_t> reply = Channels51();
    for (std::size_t i = 0; i < 24; ++i) reply.push_back(Clamp(SecondReading(i)));
    return reply;
  };
  const auto sensors = [this] {
    std::vector<std::uint8_t> reply;
    for (int value : Sensors()) reply.push_back(Clamp(value));
    return reply;
  };
  switch (last_command_) {
    case 0xA0:
    case 0xB2:
    case 0xB3: return status();
    case kReadEeprom:
      if (!status_sent_) {
        status_sent_ = true;
        return status();
      }
      return std::vector<std::uint8_t>(
          eeprom_.begin(),
          eeprom_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(model_.image_length, 265)));
    case 0xA1: {
      std::vector<std::uint8_t> reply = Channels51();
      // 51 readings followed by 51 D/A values, 102 bytes in all.
      reply.insert(reply.end(), da_.begin(), da_.end());
      return reply;
    }
    case 0xA2: {
      std::vector<std::uint8_t> reply = Channels51();
      reply.resize(50);
      // Kept for StoreRegisters. The readings are taken at the poll, not when A2 arrives.
      std::copy(reply.begin(), reply.end(), black_.begin());
      return reply;
    }
    case 0xA3: {
      std::vector<std::uint8_t> reply;
      for (std::size_t i = 0; i < 24; ++i) reply.push_back(Clamp(SecondReading(i)));
      if (model_.second_level >= 0) reply[0] = Clamp(model_.second_level);
      std::copy(reply.begin(), reply.end(), second_levels_.begin());
      return reply;
    }
    case 0xA7: return sensors();
    case 0xA9: return {Clamp(UvReading()), da_[49]};
    case 0xAA: {
      std::vector<std::uint8_t> reply = sensors();
      reply.push_back(0);
      return reply;
    }
    case 0xC0:
    case 0xC1:
    case 0xC7: return Channels51();
    case 0xC2: {
      std::vector<std::uint8_t> reply;
      for (std::size_t i = 0; i < 24; ++i) reply.push_back(Clamp(SecondReading(i)));
      return reply;
    }
    case 0xC4:
    case 0xC9: return with_second();
    case 0xCD: {
      std::vector<std::uint8_t> reply = Channels51();
      reply.push_back(Clamp(DownBarReading()));
      return reply;
    }
    case 0xCE: return {Clamp(DownBarReading())};
    case 0xCF: return {Clamp(DownBarReading()), down_bar_da_};
    case 0xD3:
      if (!last_data_.empty() && last_data_[0] == 0x35) return {static_cast<std::uint8_t>(solenoid_)};
      if (!last_data_.empty() && last_data_[0] == 0x36) return {static_cast<std::uint8_t>(pb_unit_)};
      return {};
    case 0xD4: {
      const auto& speeds = model_.motor_speeds;
      std::uint16_t speed = 201;
      if (model_.fault != SensorFault::kMotorSpeed && !speeds.empty()) {
        // D4 counts the readings, not the poll, so repeated ENQs give the same speed. With the
        // default list the first D4 gives 230, and the seventh and later ones 180.
        const std::size_t reading = speed_reading_ > 0 ? speed_reading_ - 1 : 0;
        speed = speeds[std::min(reading, speeds.size() - 1)];
      }
      // The speed goes out low byte first: 180 is sent as B4 00.
      return {static_cast<std::uint8_t>(speed & 0xFF), static_cast<std::uint8_t>(speed >> 8),
              model_.motor_pwm};
    }
    case 0xE5: {
      static constexpr std::uint8_t kPatterns[] = {0x55, 0xAA, 0x00};
      if (model_.use_dip_override) return {model_.dip_byte_override};
      // The first E5 makes this (1 + 2) % 3 = 0, so the patterns run 55, AA, 00 and then start
      // again.
      const std::size_t index = (dip_reading_ + 2) % 3;
      if (model_.fault == SensorFault::kDip && index == 0) return {0x54};
      return {kPatterns[index]};
    }
    default: return {};
  }
}

// ---------------------------------------------------------------------------------------------
// The sensor model

int AdjustDialect::Dark(std::size_t channel) const {
  // A dark level falls as its offset register rises. Channel 0 starts at 18 and loses 10 per step,
  // so register 1 leaves 8 and register 2 leaves 0. The offset faults return a fixed level that no
  // register can lower.
  const SensorFault fault = model_.fault;
  switch (channel) {
    case 0: return fault == SensorFault::kAmpOffset ? 255 : std::max(0, 18 - 10 * offsets_[5]);
    case 1: return std::max(0, 4 - 10 * offsets_[2]);
    case 10: return std::max(0, 4 - 10 * offsets_[4]);
    case 11: return std::max(0, 4 - 10 * offsets_[3]);
    case 48: {
      int dark = model_.bar_dark;
      if (fault == SensorFault::kBarGainMax || fault == SensorFault::kBarDa) dark = std::max(dark, 30);
      if (fault == SensorFault::kBarOffset) return 1000;
      return std::max(0, dark - offsets_[1]);
    }
    case 49: return fault == SensorFault::kUvOffset ? 1000 : std::max(0, kUvDark - offsets_[0]);
    default: return 0;
  }
}

// Counts per gain step at D/A 100 on white paper. The default puts a channel 3 counts above its
// target at gain 7: for target 102 it is 105 / 7 = 15, and 15 * 7 = 105. The two gain faults come
// before white_bases and so override it.
double AdjustDialect::Base(std::size_t channel) const {
  if (model_.fault == SensorFault::kGainMax && channel == 7) return 5;
  if (model_.fault == SensorFault::kBarGainMax && channel == 48) return 5.1;
  if (const auto found = model_.white_bases.find(channel); found != model_.white_bases.end()) {
    return found->second;
  }
  return (WhiteTarget(channel) + 3) / 7.0;
}

// Counts per D/A step of a channel on the paper in the validator.
double AdjustDialect::Unit(std::size_t channel) const {
  // The register counts from 0, so register 0 still means a gain of 1. With no paper or the MAG
  // board the unit is 0, and callers must check that before they divide by it.
  const double gain = gains_[channel] + 1;
  switch (paper_) {
    case Paper::kWhite: return Base(channel) * gain / 100;
    case Paper::kBlack: return kBlackFactor * Base(channel) * gain / 100;
    case Paper::kUv:
      if (channel == 49) {
        return (model_.fault == SensorFault::kUvGainMax ? 3.0 : kUvBase) * gain / 100;
      }
      return 0.2 * Base(channel) * gain / 100;
    default: return 0;
  }
}

// The D/A value that a fault makes a channel settle at, or -1 when the channel is free.
int AdjustDialect::ForcedDa(std::size_t channel) const {
  if (model_.fault == SensorFault::kWhiteDaWindow && channel == 4) return 130;
  if (model_.fault == SensorFault::kBarDa && channel == 48) return 130;
  return -1;
}

// May return more than 255; Channels51 clamps it. Channel 50 has registers but reads 0.
int AdjustDialect::Reading(std::size_t channel) const {
  if (channel >= 50) return 0;
  const SensorFault fault = model_.fault;
  if (paper_ == Paper::kWhite) {
    // The faked readings need a D/A above 0, so with the light at 0 the plain dark level still
    // shows.
    if (fault == SensorFault::kGainOver && channel == 3 && da_[3] > 0) return 255;
    // At the forced D/A the channel reads exactly its target, so the level looks right and only
    // the D/A value gives the fault away.
    if (ForcedDa(channel) >= 0 && da_[channel] == ForcedDa(channel)) return WhiteTarget(channel);
    if (fault == SensorFault::kGainUp && channel == 5 && da_[5] > 0) return 60;
    if (channel == 0 && auto_da_ && model_.white_da_bias != 0) {
      return WhiteTarget(0) + model_.white_da_bias;
    }
  }
  if (paper_ == Paper::kBlack && fault == SensorFault::kBlackLevel && channel == 20) return 77;
  if (channel == 49 && paper_ == Paper::kUv) return UvReading();
  return static_cast<int>(Unit(channel) * da_[channel]) + Dark(channel);
}

int AdjustDialect::UvReading() const {
  if (paper_ != Paper::kUv) return static_cast<int>(Unit(49) * da_[49]) + Dark(49);
  if (model_.fault == SensorFault::kUvGainOver && da_[49] > 0) return 255;
  // Falls as the gain rises: register 10 reads 190, register 20 reads 180.
  if (model_.fault == SensorFault::kUvGainUp && da_[49] > 0) return 200 - gains_[49];
  if (model_.fault == SensorFault::kUvDa && last_command_ == 0xA9) return 150;
  if (model_.uv_flat >= 0 && last_command_ == 0xC9) return model_.uv_flat;
  return static_cast<int>(Unit(49) * da_[49]) + Dark(49);
}

int AdjustDialect::SecondReading(std::size_t index) const {
  // The 24 values are 20 channels with a gain of their own and then the four sensors.
  if (index >= 20) return Sensors()[index - 20];
  double factor = 0;
  switch (paper_) {
    case Paper::kNone:
    case Paper::kMagBoard: factor = 1; break;
    case Paper::kWhite: factor = model_.fault == SensorFault::kSecondGroup ? 0.9 : 0.3; break;
    case Paper::kUv: factor = 0.3; break;
    case Paper::kBlack: factor = kBlackFactor; break;
  }
  const double base = model_.fault == SensorFault::kAdLevel && index == 0 ? 3 : kSecondBase;
  // With gain register 5 this is 15 * 6 = 90 without paper and 27 with white paper.
  return static_cast<int>(base * (second_gains_[index] + 1) * factor);
}

// The front sensor comes first, then width and PB-in. Without paper a lower D/A raises the level
// by a quarter of the change: 204 gives 10, 104 gives 35.
std::array<int, 4> AdjustDialect::Sensors() const {
  if (paper_ == Paper::kNone || paper_ == Paper::kMagBoard) {
    return {model_.fault == SensorFault::kSensorLevel ? 102 : 40,
            model_.fault == SensorFault::kSensorDa ? 26
            : model_.width_no_paper >= 0           ? model_.width_no_paper
                                                   : 10 + (204 - width_da_) / 4,
            10 + (204 - pbin_da_) / 4, 30};
  }
  // On paper each D/A step down adds one count, so a shortfall of 10 reads 194 at D/A 204 and is
  // made good at D/A 194.
  const int at_204 = 204 - model_.sensor_shortfall;
  return {230, at_204 + (204 - width_da_), at_204 + (204 - pbin_da_), 230};
}

int AdjustDialect::DownBarReading() const {
  const SensorFault fault = model_.fault;
  const double base = fault == SensorFault::kDownBarGainMax ? kDownBarBase / 6 : kDownBarBase;
  const double optical = base * (down_bar_gain_ + 1) * down_bar_da_ / 100;
  if (paper_ == Paper::kWhite) {
    if (fault == SensorFault::kDownBarDa && down_bar_da_ == 130) return 204;
    return static_cast<int>(optical);
  }
  if (paper_ == Paper::kBlack) {
    // CD counts the measurements, so the first one reads normally and the fault shows from the
    // second on.
    if (fault == SensorFault::kDownBarBlack && down_bar_measures_ >= 2) return 52;
    const int dark = fault == SensorFault::kDownBarOffset ? 1000 : 0;
    // Black paper returns a twentieth of the light: gain register 6 and D/A 99 give 204.93 on
    // white and 10 here. The fault's dark level of 1000 stays above 255 even with the offset
    // register at its maximum.
    return static_cast<int>(kBlackFactor * optical) + std::max(0, dark - down_bar_offset_);
  }
  return 0;
}

int AdjustDialect::MagLevel() {
  int level = model_.mag_levels[mag_index_];
  if (model_.fault == SensorFault::kMagLevel && mag_index_ == 0) return 154;
  if (model_.fault == SensorFault::kMagUnder && mag_index_ == 7) level = 56;
  if (model_.fault == SensorFault::kMagGain && mag_index_ == 3) level = 10;
  // Adds a small ripple: the sample count gives 0, 0, 1 in turn, so the level is one higher after
  // every third A5, starting with the second.
  return std::min(255, level + mag_samples_ % 3 / 2);
}

std::vector<std::uint8_t> AdjustDialect::Channels51() const {
  std::vector<std::uint8_t> readings;
  for (std::size_t c = 0; c < 51; ++c) readings.push_back(Clamp(Reading(c)));
  return readings;
}

// Sets each D/A so that its channel lands on its target. Channel 2 with gain register 6 has a unit
// of 1.05, so 102 / 1.05 rounds to 97 and reads 101. Channel 49 is left to A9.
void AdjustDialect::AutoDa() {
  for (std::size_t c = 0; c < 49; ++c) {
    const double unit = Unit(c);
    // No light on the channel: the old D/A stays, and the division below is avoided.
    if (unit <= 0) continue;
    const int forced = ForcedDa(c);
    int target = WhiteTarget(c);
    // The aim is 20 counts too high, so the same channel ends at D/A 116 and reads 121.
    if (model_.fault == SensorFault::kWhiteDa && c == 2) target += 20;
    da_[c] = forced >= 0 ? static_cast<std::uint8_t>(forced) : Clamp(std::round((target - Dark(c)) / unit));
  }
}

// The blocks lie end to end: D/A at 36, gains at 87, second levels at 138, second gains at 162,
// black at 186, offsets at 236, MAG levels at 242 and single registers from 250 to 257. A changed
// array size would shift or overlap them. A 254-byte image ends before the down bar's values.
void AdjustDialect::StoreRegisters() {
  auto at = eeprom_.begin();
  std::copy(da_.begin(), da_.end(), at + 36);
  std::copy(gains_.begin(), gains_.end(), at + 87);
  // Must follow the copy of the gains, since it takes the place of the 51st gain.
  eeprom_[87 + 50] = mag_index_;
  std::copy(second_levels_.begin(), second_levels_.end(), at + 138);
  std::copy(second_gains_.begin(), second_gains_.end(), at + 162);
  std::copy(black_.begin(), black_.end(), at + 186);
  std::copy(offsets_.begin(), offsets_.end(), at + 236);
  std::copy(model_.mag_levels.begin(), model_.mag_levels.end(), at + 242);
  eeprom_[250] = model_.motor_pwm;
  eeprom_[251] = static_cast<std::uint8_t>(model_.motor_speeds.empty() ? 0 : model_.motor_speeds.back());
  eeprom_[252] = width_da_;
  eeprom_[253] = pbin_da_;
  eeprom_[254] = down_bar_da_;
  eeprom_[255] = down_bar_gain_;
  // Measured at the moment of storing, so it depends on the paper that is in then.
  eeprom_[256] = black_.empty() ? 0 : static_cast<std::uint8_t>(DownBarReading());
  eeprom_[257] = down_bar_offset_;
}

}  // namespace standin
