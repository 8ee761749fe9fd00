// The first step of a run: motor speed, wide solenoid, PB unit and DIP switches.
#include <cstdlib>

#include "validator/adjust/core/adjust_run.h"

namespace zav::adjust {
namespace {

// The last reading is judged against these limits, ends included: a speed of 140 or 200 and a PWM
// of 16 still pass.
constexpr int kSpeedMin = 140;
constexpr int kSpeedMax = 200;
constexpr int kPwmMax = 16;
constexpr int kStableSpread = 10;
constexpr int kStableReadings = 5;
constexpr int kSpeedReadings = 51;

}  // namespace

// Returns the same code as a lost link, so the caller can't tell a failed check from a
// communication error by the result; only the status text differs.
StepResult AdjustRun::CheckFailed(const std::string& message) {
  ShowStatus(Colour::kRed, message);
  ShowFailedBox();
  return step::kCommError;
}

StepResult AdjustRun::RunMotorSpeedTest() {
  ShowStatus(Colour::kBlue, StepText(1, "Motor Speed Test"));
  if (link_.SendFrameAck(encode::SampleAll()) != 1 || link_.SendFrameAck(encode::Motor(true)) != 1) {
    return ShowCommError();
  }
  WaitSeconds(3);
  int stable = 0;
  int previous = -1;  // the first reading is never stable
  int speed = 0;
  int pwm = 0;
  for (int reading = 0; reading < kSpeedReadings && stable < kStableReadings; ++reading) {
    // Once the motor has been started, both ways out of the test send motor off and the stop
    // command, so a lost reply in mid-test doesn't return with the motor left on.
    if (link_.SendFrameAck(encode::MotorSpeed()) != 1 || !link_.QueryReply(3)) {
      link_.SendFrameAck(encode::Motor(false));
      link_.SendByteAck(cmd::kStopMeasure);
      return ShowCommError();
    }
    // The speed arrives low byte first: bytes 0x2C and 0x01 give 44 + 256 = 300.
    speed = link_.ReplyByte(0) | link_.ReplyByte(1) << 8;
    pwm = link_.ReplyByte(2);
    values_.image.motor_speed = static_cast<std::uint16_t>(speed);
    values_.image.motor_pwm = static_cast<std::uint8_t>(pwm);
    Show(Display::kMotor);
    // Counts steady readings in total, not in a row: a jump doesn't reset the count. After 170, a
    // reading of 175 counts and one of 180 doesn't, as the difference must be below 10. Five
    // steady readings end the loop, after the sixth reading at the earliest; otherwise it stops
    // after 51 and the last one is judged.
    if (previous >= 0 && speed < kSpeedMax && std::abs(speed - previous) < kStableSpread) ++stable;
    previous = speed;
  }
  link_.SendFrameAck(encode::Motor(false));
  link_.SendByteAck(cmd::kStopMeasure);
  if (speed < kSpeedMin || speed > kSpeedMax || pwm > kPwmMax) {
    return CheckFailed(" Motor Speed Error ( - )");
  }
  if (run_mode_ == RunMode::kNormal) {
    GotoPage(0);
    sub_state_ = 1;
  }
  return step::kContinue;
}

StepResult AdjustRun::RunSolenoidTest() {
  if (link_.SendFrameAck(encode::SolenoidPrepare()) != 1 || link_.SendFrameAck(encode::Solenoid(true)) != 1) {
    return ShowCommError();
  }
  // Up to two polls, a second apart, for the state the solenoid should report.
  const auto watch = [this](std::uint8_t wanted, bool& seen) {
    // False means that a poll got no reply; true means that the device answered, and `seen` tells
    // whether it reported the wanted state. The second poll is skipped once the state was seen.
    for (int poll = 0; poll < 2 && !seen; ++poll) {
      WaitSeconds(1);
      if (!link_.QueryReply(1)) return false;
      seen = link_.ReplyByte(0) == wanted;
    }
    return true;
  };
  bool seen_on = false;
  bool seen_off = false;
  bool answered = watch(1, seen_on);
  if (answered) {
    link_.SendFrameAck(encode::Solenoid(false));
    answered = watch(0, seen_off);
  }
  // Sent before either outcome is reported, so measuring is also stopped after a lost reply.
  link_.SendByteAck(cmd::kStopMeasure);
  if (!answered) return ShowCommError();
  if (seen_on && seen_off) {
    GotoPage(0);
    sub_state_ = 1;
    return step::kContinue;
  }
  // When neither state was seen, the OFF message is the one shown.
  return CheckFailed(seen_off ? " Solenoid ON Error " : " Solenoid OFF Error ");
}

StepResult AdjustRun::RunPbUnitTest() {
  // The unit gets up to two polls, two seconds apart, to report 1, and is switched off again
  // before any result is returned.
  if (link_.SendFrameAck(encode::PbUnit(true)) != 1) return ShowCommError();
  bool on = false;
  for (int poll = 0; poll < 2 && !on; ++poll) {
    WaitSeconds(2);
    if (!link_.QueryReply(1)) {
      link_.SendFrameAck(encode::PbUnit(false));
      return ShowCommError();
    }
    on = link_.ReplyByte(0) == 1;
  }
  link_.SendFrameAck(encode::PbUnit(false));
  if (!on) return CheckFailed(" PB unit Error ");
  GotoPage(0);
  sub_state_ = 1;
  return step::kContinue;
}

StepResult AdjustRun::RunDipSwitchTest() {
  struct Pattern {
    const char* text;
    const char* caption;
    std::uint8_t expected;
  };
  // Bit 0 of the reply is SW-1 and a set bit means ON: switches 1, 3, 5 and 7 give 1 + 4 + 16 + 64
  // = 0x55.
  static const Pattern kPatterns[] = {
      {"Setting Switch (ON:SW-1,3,5,7 / OFF:SW-2,4,6,8) ", "DIPSW Test1", 0x55},
      {"Setting Switch (ON:SW-2,4,6,8 / OFF:SW-1,3,5,7) ", "DIPSW Test2", 0xAA},
      {"Setting Switch (All OFF) ", "DIPSW Test3", 0x00},
  };
  ShowStatus(Colour::kWindowText, " Setting of Dipsw");
  // Cleared and redrawn first, so passes from an earlier run don't show while the operator sets
  // the switches.
  values_.dip_passed = {};
  Show(Display::kMotor);
  for (std::size_t i = 0; i < 3; ++i) {
    view_.ShowBox(BoxIcon::kInformation, kPatterns[i].text, kPatterns[i].caption);
    if (link_.SendFrameAck(encode::ReadDip()) != 1 || !link_.QueryReply(1)) return ShowCommError();
    if (link_.ReplyByte(0) != kPatterns[i].expected) return CheckFailed(" DIPSW ON/OFF Error ");
    values_.dip_passed[i] = true;
    Show(Display::kMotor);
  }
  return step::kContinue;
}

}  // namespace zav::adjust
