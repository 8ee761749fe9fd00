/*
 * Runs the serial link to the printer: opens the port, sends one request per tick and sorts the
 * answers into status, inventory or flush. A tick first reads the answer to the previous request,
 * then Polling sends the pending request, or the status request if none waits. state_.last_kind
 * carries the kind of the last request over to ReceiveAnswer, which needs it to judge the answer's
 * length. A whole job bypasses the ticks: ServeBurst sends its lines by the clock while
 * burst_running_ holds tick back. Init must succeed before Polling sends.
 */
#include "printer/editor/zym_link.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "printer/core/format_text.h"
#include "printer/editor/logged.h"
#include "printer/editor/status_texts.h"

namespace zav::printer::editor {

namespace {
constexpr std::uint8_t kEnq = 0x05;
// Answers of this many bytes or more are not decoded: 99 still passes.
constexpr std::size_t kTooLargeAnswer = 100;
constexpr auto kBurstGap = std::chrono::milliseconds(20);
constexpr char kTooLarge[] = "The Current Item is Too Large. Limit is 2000 Characters in a single line!";

// The span points into the text without copying it, so the text must outlive its use.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

// The length runs to the first zero byte, so a command holding one is cut there: "AB", a zero and
// "CD" give length 2. A command of kSize bytes or more leaves the buffer empty and returns false.
bool CommandLineBuffer::Set(std::string_view command) {
  bytes.fill(0);
  length = 0;
  if (command.size() >= kSize) return false;
  std::copy(command.begin(), command.end(), bytes.begin());
  length = static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
  return true;
}

std::string OutputCaption(std::size_t position, std::size_t count) {
  return " Current Output To Printer " + std::to_string(position) + " of " + std::to_string(count) + " ";
}

// Looks for the flush answer at each offset, since other bytes may precede it. The loop bound
// keeps p[10], the furthest byte read, inside the data. The two bytes after the 0x02 vary and are
// handed out through answer_bytes, which may be null.
bool CkString4Flush(std::span<const std::uint8_t> data, std::array<std::uint8_t, 2>* answer_bytes) {
  if (data.size() < 24) return false;
  for (std::size_t i = 0; i + 12 < data.size(); ++i) {
    const auto* p = data.data() + i;
    if (p[0] == 0x02 && p[3] == 'S' && p[4] == 0xC0 && p[5] == 0x80 && p[6] == 0x80 && p[7] == '0' &&
        p[8] == '0' && p[9] == '0' && p[10] == '0') {
      if (answer_bytes) *answer_bytes = {p[1], p[2]};
      return true;
    }
  }
  return false;
}

// A port is listed if it can be opened at this moment, and is closed again at once; one that
// another program holds is therefore left out. If the opener throws, the ports found so far are
// still returned.
std::vector<std::string> FindZymAvailCommPorts(const platform::SerialOpener& opener,
                                               ExceptionLog* exceptions) {
  std::vector<std::string> ports;
  RunLogged(exceptions, "FindZYMAvailCommPorts", [&] {
    for (int n = 1; n <= 255 && ports.size() < kMaxPortsListed; ++n) {
      const auto name = "COM" + std::to_string(n);
      auto opened = opener(name);
      if (!opened.channel) continue;
      opened.channel->close();
      ports.push_back(name);
    }
  });
  return ports;
}

ZymLink::ZymLink(const platform::Clock& clock, platform::SerialOpener opener, EventSink events,
                 Workspace& workspace, EditorState& editor)
    : clock_(clock),
      opener_(std::move(opener)),
      events_(std::move(events)),
      workspace_(workspace),
      editor_(editor) {}

// Besides the request itself, this sets the answer length that ReceiveAnswer accepts as a status:
// 29 for "^Se|^" and ENQ, 25 for "^S|^". Another text leaves the earlier length in force.
void ZymLink::ChooseStatusRequest(std::string_view row) {
  if (row == kEnqRow) {
    state_.status_request = {kEnq};
  } else {
    const auto text = row.substr(0, 100);
    state_.status_request.assign(text.begin(), text.end());
  }
  RunLogged(exceptions_, "SetupResponseSize", [this] {
    const std::string_view request(reinterpret_cast<const char*>(state_.status_request.data()),
                                   state_.status_request.size());
    if (request == "^Se|^" || request == "\x05")
      state_.expected_length = 29;
    else if (request == "^S|^")
      state_.expected_length = 25;
  });
}

// The order matters: the writer was built on *state_.port, so it has to go before the port object
// does.
void ZymLink::Close() {
  if (state_.port) state_.port->close();  // wakes a write in progress
  state_.writer.reset();
  state_.port.reset();
}

// Without a writer there is nothing to wait for, which counts as written.
bool ZymLink::WaitWritten(std::chrono::milliseconds limit) {
  return !state_.writer || state_.writer->WaitIdle(limit);
}

// Forgets the port name as well. Close itself must keep it, because InitPort calls Close and then
// opens the port by that name.
void ZymLink::CloseFromBack() {
  Close();
  state_.port_name.clear();
  state_.ready = false;
}

bool ZymLink::Init() {
  bool ready = false;
  // The success event is sent after state_ has taken the port, so an exception there would leave
  // an open, ready port behind a false result; closing here prevents that.
  if (!RunLogged(exceptions_, "InitZYMCommPort", [&] { ready = InitPort(); })) {
    Close();
    state_.ready = false;
  }
  return ready;
}

// The port stays in a local until its settings and timeouts are accepted, so a failed step closes
// it and leaves state_ without a port. The port calls return an error value, true meaning failure.
bool ZymLink::InitPort() {
  state_.ready = false;
  state_.flushed = false;
  Close();
  const auto& name = state_.port_name;
  auto opened = opener_(name);
  if (!opened.channel) {
    events_(FormatText("ZYM: (1)Cannot Open File Handle to %s!", name.c_str()), 2);
    return false;
  }
  auto port = std::move(opened.channel);
  platform::LineSettings settings;
  // The current settings are read first so that fields not set below keep their values.
  if (port->get_line_settings(settings)) {
    events_(FormatText("ZYM: %s (2)Cannot Get Comm Port State!", name.c_str()), 2);
    port->close();
    return false;
  }
  settings.baud = state_.baud;
  settings.byte_size = 8;
  settings.parity = platform::Parity::none;
  settings.stop_bits = platform::StopBits::one;
  settings.rts_cts = false;
  settings.xon_xoff = false;
  settings.xon_xoff_input = true;
  if (port->set_line_settings(settings)) {
    events_(FormatText("ZYM: %s (3)Cannot Set Comm Port State!", name.c_str()), 2);
    port->close();
    return false;
  }
  // By the Windows timeout rules, the largest interval with zero totals makes a read return at
  // once with what has arrived, so a tick does not wait for the printer.
  if (port->set_timeouts({platform::kMaxDword, 0, 0, 0, 0})) {
    events_(FormatText("ZYM: %s (4)Cannot SetupComm!", name.c_str()), 2);
    port->close();
    return false;
  }
  // ReceiveAnswer reads up to kMaxRead bytes straight into this buffer, so it must not be smaller.
  input_.assign(kMaxRead + 11, 0);
  port->purge(platform::kPurgeAll);
  state_.port = std::move(port);
  state_.writer = std::make_unique<platform::SerialWriteQueue>(*state_.port);
  state_.ready = true;
  events_(FormatText("ZYM: %s Initialized OK!!!", name.c_str()), 1);
  return true;
}

void ZymLink::tick() {
  // A whole job goes out as one block: a tick that falls inside it neither reads nor polls.
  if (!state_.polling || burst_running_) return;
  // Reading comes before sending because SendRequest overwrites last_kind, which still describes
  // the request that this answer belongs to.
  RecvData();
  Polling();
}

// A block the queue refuses sets tx_full_, which the next ReceiveAnswer turns into one count,
// however many blocks were refused in between. The recorder gets the block either way.
void ZymLink::Send(std::span<const std::uint8_t> block) {
  if (!state_.writer) return;
  if (!state_.writer->Post(block)) tx_full_ = true;
  if (recorder_) recorder_(true, block);
}

std::string ZymLink::JobCaption(std::size_t position) const { return OutputCaption(position, cursor_.count); }

// index counts from 0 and shown_position from 1. Both callers turn away lines of kSize bytes or
// more first, so the result of Set is not needed here.
void ZymLink::SendJobLine(std::size_t index, std::size_t shown_position) {
  const auto& line = workspace_.lines()[index];
  buffer_.Set(line);
  cursor_.count = workspace_.size();
  if (print_log_) {
    print_log_->SetLogCaption(JobCaption(shown_position));
    print_log_->AppendLog(line);
  }
  Send(buffer_.command());
}

// There is one slot, and the newest request takes it. A job line displaced by another kind is
// remembered in job_resumes_: with kJobLine pending, Queue(kInventory) makes the next Polling send
// the inventory request and then put kJobLine back, with cursor_.position untouched. A new job
// request drops that memory.
void ZymLink::Queue(RequestKind kind) {
  const bool job = kind == RequestKind::kJobLine || kind == RequestKind::kWholeJob;
  if (job)
    job_resumes_ = false;
  else if (request_.pending && request_.kind == RequestKind::kJobLine)
    job_resumes_ = true;
  request_ = {true, kind};
}

// A pending request of another kind, such as a reset, survives the cancel, but no job line follows
// it.
void ZymLink::CancelJob() {
  job_resumes_ = false;
  burst_running_ = false;
  if (request_.pending && (request_.kind == RequestKind::kJobLine || request_.kind == RequestKind::kWholeJob))
    request_.pending = false;
}

void ZymLink::Polling() {
  if (!state_.ready || !state_.port) return;
  RunLogged(exceptions_, "ZYMPolling", [this] {
    if (request_.pending && request_.kind != RequestKind::kJobLine && job_resumes_) {
      SendRequest();
      job_resumes_ = false;
      request_ = {true, RequestKind::kJobLine};
      return;
    }
    SendRequest();
  });
}

// Sends one request and records its kind in last_kind. The slot is emptied first, so a request
// goes out once unless its case fills the slot again, as kJobLine does while lines remain.
void ZymLink::SendRequest() {
  if (!request_.pending) {
    state_.last_kind = RequestKind::kStatus;
    Send(state_.status_request);
    return;
  }
  request_.pending = false;
  switch (request_.kind) {
    case RequestKind::kReset:
      state_.last_kind = RequestKind::kReset;
      Send(AsBytes("^r|^"));
      // Clearing inventory_shown makes DecodeStatus ask for the inventory again after the next
      // good status.
      state_.inventory_shown = false;
      if (status_view_) status_view_->ClearStatusInformation();
      return;
    case RequestKind::kInventory:
      state_.last_kind = RequestKind::kInventory;
      state_.inventory_displayed = false;
      Send(AsBytes(editor_.preferences.condensed_inventory ? "^l|Ic|^" : "^l|I|^"));
      return;
    case RequestKind::kCommand:
      state_.last_kind = RequestKind::kCommand;
      Send(buffer_.command());
      return;
    case RequestKind::kJobLine: {
      state_.last_kind = RequestKind::kJobLine;
      cursor_.count = workspace_.size();
      if (cursor_.position >= cursor_.count) {
        cursor_.position = 0;  // the lines ran out under the job: it ends
        return;
      }
      // The job ends at a line that does not fit the buffer; the lines before it have already gone
      // out.
      if (workspace_.lines()[cursor_.position].size() >= CommandLineBuffer::kSize) {
        cursor_.position = 0;
        if (message_) message_(kTooLarge);
        return;
      }
      // The position moves on before the send, so it doubles as the caption's count from 1: the
      // first line has index 0 and shows 1.
      const auto index = cursor_.position++;
      SendJobLine(index, cursor_.position);
      // With three lines, the third send brings the position to 3, which resets it to 0 and leaves
      // the slot empty; before that, the slot is filled again for the next tick.
      if (cursor_.count != 0 && cursor_.position >= cursor_.count)
        cursor_.position = 0;
      else
        request_ = {true, RequestKind::kJobLine};
      return;
    }
    case RequestKind::kWholeJob:
      state_.last_kind = RequestKind::kWholeJob;
      cursor_.position = 0;
      burst_next_ = 0;
      burst_running_ = true;
      // Due now, so the call below sends the first line at once.
      burst_due_ = clock_.now();
      ServeBurst();
      return;
    default:
      state_.last_kind = RequestKind::kStatus;
      Send(state_.status_request);
      return;
  }
}

// Returns whether the job is still running. An exception ends the job, so the failing line is not
// tried again at the next call.
bool ZymLink::ServeBurst() {
  if (!RunLogged(exceptions_, "ZYMPolling", [this] { ServeBurstLines(); })) {
    burst_running_ = false;
    cursor_.position = 0;
  }
  return burst_running_;
}

// One line when it is due; the next one 20 ms after it, however late the timer came, so that the
// lines never crowd together after a stall.
void ZymLink::ServeBurstLines() {
  const auto now = clock_.now();
  if (!burst_running_ || now < burst_due_) return;
  // The job ends one due call after its last line: with three lines, the fourth due call finds
  // burst_next_ at 3 and stops, which keeps tick held back for at least 20 ms after the last send.
  // A closed port or a shortened workspace ends it here too.
  if (!state_.port || burst_next_ >= workspace_.size()) {
    burst_running_ = false;
    cursor_.position = 0;
    return;
  }
  if (workspace_.lines()[burst_next_].size() >= CommandLineBuffer::kSize) {
    burst_running_ = false;
    cursor_.position = 0;
    if (message_) message_(kTooLarge);
    return;
  }
  SendJobLine(burst_next_, burst_next_ + 1);
  ++burst_next_;
  // Counted from now and not from burst_due_: a line due at 100 ms but sent at 175 makes the next
  // one due at 195.
  burst_due_ = now + kBurstGap;
}

void ZymLink::PostRepeatedEvent(const std::string& text) { events_(text, 2); }

void ZymLink::RecvData() {
  if (!state_.port) return;
  RunLogged(exceptions_, "ZYMRecvData", [this] { ReceiveAnswer(); });
}

// Sorts what has arrived, and the order of the tests decides. The flush pattern comes first
// because such an answer can also have the expected status length; then come short reads,
// inventory and status. What fits none of these is reported and dropped.
void ZymLink::ReceiveAnswer() {
  auto& s = state_;
  platform::CommStatus status;
  if (s.port->clear_comm_error(&status)) {
    s.status_valid = false;
    return;
  }
  if (status.errors & platform::kCommErrorBreak) ++s.counters.brk;
  if (status.errors & platform::kCommErrorFrame) ++s.counters.frame;
  if (status.errors & platform::kCommErrorRxOver) ++s.counters.rx_overrun;
  // The exchange clears the flag, so a full queue is not counted again at the next tick.
  if (std::exchange(tx_full_, false)) ++s.counters.tx_full;
  if (status.errors & platform::kCommErrorOverrun) ++s.counters.overrun;
  if (status.errors & platform::kCommErrorRxParity) ++s.counters.rx_parity;
  // Silence changes only the answering lamp's state; the last status stays valid.
  if (status.in_queue == 0) {
    s.answering = false;
    return;
  }
  s.answering = true;
  const std::size_t wanted = std::min<std::size_t>(status.in_queue, kMaxRead);
  const auto result = s.port->read(std::span(input_.data(), wanted));
  s.bytes_read = result.count;
  const std::span<const std::uint8_t> data(input_.data(), s.bytes_read);
  if (s.bytes_read && recorder_) recorder_(false, data);
  if (CkString4Flush(data, &s.flushed_bytes)) {
    s.flushed = true;
    s.inventory_shown = false;
    UpdatePrinterStatus();
    PostRepeatedEvent("ZYM: Printer Is Flushed!");
    return;
  }
  if (s.bytes_read < wanted || s.bytes_read == 0) {
    s.inventory_shown = false;
    s.status_valid = false;
    PostRepeatedEvent(FormatText("ZYM: Tried to Read %d bytes, Got %d bytes !", static_cast<int>(wanted),
                                 static_cast<int>(s.bytes_read)));
    return;
  }
  // Inventory text is told from a status by its length alone: with 29 expected, an answer of 29
  // bytes after an inventory request goes on to the status branch below.
  if (s.bytes_read != s.expected_length && s.last_kind == RequestKind::kInventory) {
    s.status_valid = true;
    s.inventory_text.assign(
        data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kInventoryTextLimit)));
    if (status_view_) status_view_->SetMemo(s.inventory_text);
    s.inventory_shown = true;
    return;
  }
  // The answer to a reset is taken at whatever length it has; DecodeStatus then checks what it can
  // use.
  if (s.bytes_read == s.expected_length || s.last_kind == RequestKind::kReset) {
    s.status_valid = true;
    s.flushed = false;
    UpdatePrinterStatus();
    return;
  }
  events_(FormatText("ZYM:Recv Data Ignored. Response Size Incorrect! Expected %d Got %d !",
                     static_cast<int>(s.expected_length), static_cast<int>(s.bytes_read)),
          1);
  // Dropping inventory_shown makes the next good status ask for the inventory again.
  s.status_valid = false;
  s.inventory_shown = false;
}

void ZymLink::UpdatePrinterStatus() {
  RunLogged(exceptions_, "UpdateZYMEditorPrinterStatus", [this] { DecodeStatus(); });
}

// Works with or without a status window: the view calls are guarded, while answer_, system_error
// and the inventory request are handled either way, since the lamps and the polling depend on
// them.
void ZymLink::DecodeStatus() {
  auto& s = state_;
  if (status_view_) {
    auto& v = *status_view_;
    const auto& c = s.counters;
    v.SetMessage("");
    v.SetSecondText("");
    v.SetUartErrors("");
    v.SetGroupCaption(FormatText(" %s Printer Status ", s.port_name.c_str()));
    // The fixed text takes 62 characters and six 32-bit numbers at most 66, so 160 bytes hold the
    // line.
    char uart[160];
    std::snprintf(uart, sizeof uart,
                  "Break->%d  Frame->%d  RxOverrun->%d  TxFull->%d  Overrun->%d  RxParity->%d", c.brk,
                  c.frame, c.rx_overrun, c.tx_full, c.overrun, c.rx_parity);
    v.SetUartErrors(uart);
  }
  // The first match wins, so a flushed printer is reported as such even if the status is also
  // invalid. Stopping here leaves system_error and the decoded bytes at their last values.
  const char* stop = nullptr;
  if (s.flushed)
    stop = "Printer is Flushed! No Status Data!";
  else if (!s.status_valid)
    stop = "No Printer Found. Status NOT Current!!!";
  else if (s.bytes_read == 0)
    stop = "Printer is NOT Flushed! No Status Data!";
  else if (s.bytes_read >= kTooLargeAnswer)
    stop = "Status String is Too Large!";
  if (stop) {
    if (status_view_) {
      status_view_->SetMessage(stop);
      status_view_->ClearStatusInformation();
    }
    return;
  }
  const std::span<const std::uint8_t> data(input_.data(), s.bytes_read);
  answer_.text.assign(data.begin(), data.end());
  // The five status bytes sit at offsets 15, 17, 19, 21 and 23, hence the need for more than 23
  // bytes. An answer of another form leaves the earlier bytes in place.
  if (data.size() > 23 && data[0] == '*' && data[1] == 'S') {
    for (std::size_t i = 0; i < 5; ++i) answer_.bytes[i] = data[15 + 2 * i];
  }
  // This bit makes LampTick blink the lamps through their transparent flag.
  s.system_error = (answer_.bytes[0] & 0x10) != 0;
  if (status_view_) {
    // The copy into a string supplies the ending zero that %s needs; the shown text stops at the
    // first zero byte in the data.
    status_view_->SetMessage(FormatText("Raw Data: %s", std::string(data.begin(), data.end()).c_str()));
    for (int b = 0; b < 5; ++b) {
      // Each byte has its own guard, so a failure in one still lets the others be shown.
      RunLogged(exceptions_, "UpdateZYMByte" + std::to_string(b + 1), [&] {
        const auto texts = DecodeStatusByte(b, answer_.bytes[static_cast<std::size_t>(b)]);
        for (std::size_t row = 0; row < texts.size(); ++row)
          status_view_->SetBitText(b, static_cast<int>(row), texts[row]);
      });
    }
    bool has_job = false;
    const auto job = JobText(data, s.system_error, has_job);
    if (has_job) status_view_->SetJobText(job);
  }
  answer_.previous = answer_.bytes;
  // The memo is written once per inventory request, as sending that request clears
  // inventory_displayed.
  if (s.inventory_shown && !s.inventory_displayed) {
    if (status_view_) status_view_->SetMemo(s.inventory_text);
    s.inventory_displayed = true;
  }
  // Asked for only when the slot is free, so a waiting command or job line is not displaced.
  if (!s.inventory_shown && !request_.pending) Queue(RequestKind::kInventory);
}

std::string ZymLink::PollingText() const {
  return (!state_.polling || !state_.port) ? " Not Polling, "
                                           : FormatText(" Polling %s: ", state_.port_name.c_str());
}

std::string ZymLink::AnswerText() const { return state_.answering ? " Answering, " : " No Answer, "; }

std::string ZymLink::LampHint() const {
  return " " + PollingText() + AnswerText() + " Click To Display Printer Status!";
}

// The hint is refreshed even while the editor is inactive; the lamps are not. Lamps 0 and 1
// alternate while polling, so shown[0] goes true, false, true from tick to tick with shown[1] its
// opposite, and they rest at true and false otherwise. Lamps 2 and 3 show answering or not.
void LampTick(const ZymLink& link, bool editor_active, StatusLamps& lamps) {
  lamps.hint = link.LampHint();
  if (!editor_active) return;
  const auto& s = link.state();
  lamps.transparent = s.system_error ? !lamps.transparent : true;
  if (!s.polling || !s.port) {
    lamps.shown[0] = true;
    lamps.shown[1] = false;
  } else {
    lamps.shown[0] = !lamps.shown[0];
    lamps.shown[1] = !lamps.shown[0];
  }
  lamps.shown[2] = s.answering;
  lamps.shown[3] = !s.answering;
}

// The preferences are stored before the request is queued, because SendRequest picks the condensed
// or full inventory command from them when it sends. The caption changes only once a file is
// loaded.
void ApplyPreferences(EditorState& editor, ZymLink& link, const EditorPreferences& preferences,
                      bool inventory_choice_changed) {
  editor.preferences = preferences;
  if (editor.file_loaded) editor.caption = LoadedCaption(editor);
  if (!inventory_choice_changed) return;
  link.state().inventory_shown = false;
  link.Queue(RequestKind::kInventory);
}

}  // namespace zav::printer::editor
