// EEPROM read, write, clear and change data; the manufacture number and the adjustment log.
#include <algorithm>

#include "validator/adjust/core/adjust_run.h"

namespace zav::adjust {

// Moves the EEPROM record between the validator and values_.image, and takes the manufacture
// number and the log line from it. A read passes through ReadEepromImage, which replaces the image
// as a whole, and LoadEepromImage then refreshes the page and the serial edit. An EEPROM write
// sends just the 36-byte identity, built from the number and tail of the image in memory, so a
// read has to come first. Adjustment values travel separately, through SendChangedData. Failures
// come back as step results, with the message shown either here or by the caller.
StepResult AdjustRun::LoadEepromImage(ReadFailure failure) {
  const StepResult read = ReadEepromImage(failure);
  // Only a communication error stops the load. A kReadNg read still fills the page and returns
  // kContinue; image_read_ok_ keeps the difference.
  if (read == step::kCommError) return step::kCommError;
  Show(Display::kEeprom);
  // The EEPROM page's manufacture number is also the one the "Serial #" field shows.
  manufacture_edit_ = FieldText(values_.image.manufacture_no);
  view_.SetManufactureNoText(manufacture_edit_);
  return step::kContinue;
}

StepResult AdjustRun::ReadEepromImage(ReadFailure failure) {
  const auto fail = [&] { return failure == ReadFailure::kReport ? ShowCommError() : step::kCommError; };
  if (link_.SendByteAck(cmd::kReadEeprom) != 1) return fail();
  const ServiceLink::Status status = link_.QueryStatus();
  if (status == ServiceLink::Status::kNone) return fail();
  const bool ng = status == ServiceLink::Status::kNg;

  std::size_t length = 0;
  for (int attempt = 0; attempt < kAttempts && length == 0; ++attempt) {
    if (attempt > 0) link_.Bel();
    // A series with two record formats accepts either length, and the length that arrived is kept
    // in image_length_.
    if (series_.alt_image_length != 0) {
      length = link_.QueryReplyEither(series_.image_length, series_.alt_image_length);
    } else if (link_.QueryReply(series_.image_length)) {
      length = series_.image_length;
    }
  }
  // No reply and a reply that cannot be decoded end alike, and values_.image is still the old one
  // at that point.
  const std::optional<EepromImage> read = length ? DecodeEepromImage(link_.Reply()) : std::nullopt;
  if (!read) return fail();

  EepromImage image = *read;
  // The motor readings are not part of the EEPROM record, so they are carried over or the new
  // image would reset them to 0.
  image.motor_speed = values_.image.motor_speed;
  image.motor_pwm = values_.image.motor_pwm;
  if (run_mode_ == RunMode::kNormal) {
    // The operator's number replaces the stored one in memory, so the next identity write is built
    // with it.
    if (change_serial_) SetField(image.manufacture_no, manufacture_edit_.substr(0, 12));
  } else if (ng) {
    SetField(image.manufacture_no, std::string(12, '-'));
  }
  // The mark goes into the last tail character in every run mode, and BuildIdentity later starts
  // from this tail.
  if (ng) image.tail[11] = 'E';
  values_.image = image;
  image_read_ok_ = !ng;
  image_length_ = length;
  return ng ? step::kReadNg : step::kContinue;
}

StepResult AdjustRun::ConfirmEepromWrite() {
  // Only the modes other than kNormal ask first; a normal run writes at once and shows no success
  // box.
  if (run_mode_ != RunMode::kNormal) {
    ShowStatus(Colour::kWindowText, " EEPROM WRITE ?");
    view_.Beep(BeepKind::kPlain);
    if (WaitOkCancel() == step::kCancelled) return step::kCancelled;
  }
  const StepResult written = WriteEepromIdentity();
  // The log records validators whose identity the device took.
  if (written == step::kContinue && run_mode_ == RunMode::kNormal && checker_mode_ == 0) AppendLog();
  if (written == step::kCommError) return ShowCommError();
  if (written == step::kWriteNg) {
    ShowStatus(Colour::kRed, " STATUS: EEPROM Write Error");
    ShowFailedBox();
    return step::kWriteNg;
  }
  if (run_mode_ != RunMode::kNormal) {
    ShowStatus(Colour::kWindowText, " EEPROM ACCESS OK!!");
    ShowFailedBox();
  }
  return step::kWritten;
}

StepResult AdjustRun::WriteEepromIdentity() {
  const Identity identity = BuildIdentity(series_, values_.image, CurrentWriter(), model_family_, today_());
  // The image takes the new model id, date and tail before anything is sent, so it holds them even
  // when the write then fails.
  ApplyIdentity(values_.image, identity);
  if (link_.SendFrameAck(encode::WriteIdentity(identity)) != 1) return step::kCommError;
  // The acknowledgement covers only the frame; the status tells whether the write itself worked.
  // No status counts as a communication error.
  switch (link_.QueryStatus()) {
    case ServiceLink::Status::kOk: return step::kContinue;
    case ServiceLink::Status::kNg: return step::kWriteNg;
    default: return step::kCommError;
  }
}

void AdjustRun::AppendLog() {
  // A failed read-back has its own message and box, and no other.
  if (LoadEepromImage(ReadFailure::kQuiet) != step::kContinue) {
    ShowStatus(Colour::kRed, " EEPROM READ Error ( - )");
    ShowFailedBox();
  } else {
    switch (AppendAdjustmentLog(ResolveIgnoringCase(root_, series_.log_path), FormatLogLine(values_.image))) {
      case LogWrite::kOk: break;
      case LogWrite::kCannotOpen:
        ShowStatus(Colour::kRed, " Cannot Open File ( - )");
        ShowFailedBox();
        break;
      case LogWrite::kWriteFailed:
        ShowStatus(Colour::kRed, " STATUS: Full Floppy Disk. Please Change Floppy Disk.( - )");
        ShowFailedBox();
        break;
    }
  }
  // The read-back put the image's number into the edit; this puts the counter's number back unless
  // the lock is set, whether or not the log line was written.
  FormatManufactureNo(false);
}

StepResult AdjustRun::ClearEeprom() {
  ShowStatus(Colour::kWindowText, " EEPROM CLEAR ?");
  view_.Beep(BeepKind::kPlain);
  if (WaitOkCancel() == step::kCancelled) return step::kCancelled;
  if (link_.SendByteAck(cmd::kClearEeprom) != 1) return ShowCommError();
  StepResult result = step::kCommError;
  switch (link_.QueryStatus()) {
    // The image is read again after the clear, so memory and page show the cleared record.
    case ServiceLink::Status::kOk: result = LoadEepromImage(); break;
    case ServiceLink::Status::kNg: result = step::kWriteNg; break;
    default: return ShowCommError();
  }
  if (result == step::kWriteNg) {
    ShowStatus(Colour::kRed, " STATUS: EEPROM Write Error");
    ShowFailedBox();
  } else if (result == step::kContinue) {
    ShowStatus(Colour::kWindowText, " EEPROM CLEAR OK!!");
    ShowFailedBox();
  }
  return result;
}

void AdjustRun::WriteEepromButton() {
  // The identity is built from the image's number and tail, so a failed read must not lead on to a
  // write.
  if (LoadEepromImage() != step::kContinue) return;
  ConfirmEepromWrite();
  Show(Display::kEeprom);
}

void AdjustRun::EnterChangeData() {
  LoadEepromImage();
  GotoPage(0);
  Show(Display::kWhite);
  Show(Display::kNoPaper);
  Show(Display::kBlack);
  Show(Display::kUv);
  ShowStatus(Colour::kWindowText, " STATUS:  Input new data and Push Send Button");
  start_caption_ = "SEND";
  view_.SetStartCaption(start_caption_);
}

// The grids edit the in-memory image directly; SEND writes it back frame by frame.
void AdjustRun::SendChangedData() {
  const EepromImage& image = values_.image;
  // The first frame that fails ends the sequence; the values sent before it stay with the
  // validator.
  if (link_.SendFrameAck(encode::SetGains(image.gains)) != 1) return;
  if (link_.SendFrameAck(encode::SetSecondGains(image.second_gains)) != 1) return;
  if (link_.SendFrameAck(encode::SetDa(image.da)) != 1) return;
  if (!SendAmpOffsets()) return;
  SendCaValues();
}

void AdjustRun::FormatManufactureNo(bool show) {
  if (show) view_.EditManufactureNo(counter_);
  // The adjust:: prefix is needed because the method of the same name hides the free function.
  // Year 24, month 3 and counter 17 give 240300000017, exactly the 12 characters of the field.
  const std::string number = adjust::FormatManufactureNo(counter_.year, counter_.month, counter_.counter);
  // The lock keeps a log line's refresh from replacing what the operator set; a number confirmed
  // in the dialog always reaches the edit.
  if (show || !manufacture_lock_) {
    manufacture_edit_ = number;
    view_.SetManufactureNoText(number);
  }
}

void AdjustRun::ReadCounter() {
  const CivilDate today = today_();
  counter_.year = today.year % 100;
  counter_.month = today.month;
  counter_.counter = ReadCounterFile(ResolveIgnoringCase(root_, series_.counter_path));
}

}  // namespace zav::adjust
