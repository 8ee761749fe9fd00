/*
 * Simulates a USB device in memory, with planned failures and a record of what the driver did. A
 * pipe passes each bulk transfer to the shared State, which hands OUT data to the simulated
 * function and queues its replies; IN transfers wait in order until a reply is there. Completion
 * routines run on the calling thread with the device mutex held, often before the issuing call
 * returns. State keeps the open transfers and pipes until they are closed or the device is
 * destroyed.
 */
#include "platform/ce/usb_simulated.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ce/kernel.h"

namespace platform::ce {

namespace {

// One issued transfer with its caller's routine and buffer. It belongs to State::transfers and
// lives until CloseTransfer or the device's destructor deletes it.
class SimTransfer final : public UsbTransferObject {
 public:
  SimTransfer(TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length, void* buffer, BYTE endpoint)
      : done_(done), parameter_(parameter), flags_(flags), length_(length), buffer_(buffer), endpoint_(endpoint) {}

  bool IsComplete() override { return complete_; }
  // Before completion this reports 0 bytes and no error, so IsComplete must be asked to tell a
  // running transfer from an empty finished one. Either pointer may be null.
  bool Status(DWORD* bytes, DWORD* usb_error) override {
    if (bytes != nullptr) *bytes = bytes_;
    if (usb_error != nullptr) *usb_error = error_;
    return true;
  }

  // Called with the device locked, so a completion never races the transfer's close.
  void Complete(DWORD bytes, DWORD error) {
    // The results are set before the routine runs, because it may ask for them at once. It must
    // not call back into the device: the mutex held here is not recursive.
    bytes_ = bytes;
    error_ = error;
    complete_ = true;
    if (done_ != nullptr) done_(parameter_);
  }

  // One reply fills one transfer and is never split. With length 64, a reply of 10 bytes gives 10
  // bytes and an underrun error, or no error if short transfers are allowed; a reply of 65 gives 0
  // bytes and an overrun, and nothing is copied.
  void CompleteWithReply(const std::vector<std::uint8_t>& reply) {
    if (reply.size() > length_) return Complete(0, kUsbDataOverrun);
    if (!reply.empty()) std::memcpy(buffer_, reply.data(), reply.size());
    const bool short_reply = reply.size() < length_;
    Complete(static_cast<DWORD>(reply.size()),
             short_reply && (flags_ & kUsbShortTransferOk) == 0 ? kUsbDataUnderrun : kUsbNoError);
  }

  DWORD length() const { return length_; }
  const void* buffer() const { return buffer_; }
  BYTE endpoint() const { return endpoint_; }

 private:
  TransferNotifyRoutine done_;
  void* parameter_;
  DWORD flags_;
  DWORD length_;
  void* buffer_;
  BYTE endpoint_;
  bool complete_ = false;
  DWORD bytes_ = 0;
  DWORD error_ = 0;
};

// Shares ownership of State, so the state outlives the pipe. The methods are defined further down
// because they need State's members.
class SimPipe final : public UsbPipeObject {
 public:
  SimPipe(std::shared_ptr<SimulatedUsbDevice::State> state, UsbEndpointDescriptor endpoint)
      : state_(std::move(state)), endpoint_(endpoint) {}
  UsbTransferObject* IssueBulk(TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length,
                               void* buffer) override;
  bool Reset() override;

 private:
  std::shared_ptr<SimulatedUsbDevice::State> state_;
  UsbEndpointDescriptor endpoint_;
};

}  // namespace

struct SimulatedUsbDevice::State {
  mutable std::mutex mutex;
  std::shared_ptr<SimulatedFunction> function;
  std::vector<std::vector<UsbEndpoint>> endpoints;
  std::vector<UsbInterface> interfaces;
  UsbConfiguration configuration;
  UsbDeviceInfo info;
  bool fail_set_interface = false;
  bool fail_open_pipe = false;
  bool default_pipe_halted = false;
  // A failure waiting for its transfer: skip is the number of transfers on the endpoint that still
  // pass before it strikes.
  struct PlannedFault {
    TransferFault fault;
    unsigned skip;
  };
  std::map<BYTE, PlannedFault> faults;
  // Replies that no IN transfer has taken yet, oldest first. They are not sorted by endpoint: the
  // oldest waiting IN transfer of any pipe gets the next one.
  std::deque<std::vector<std::uint8_t>> replies;
  // Does not own its entries; each is also in transfers, so closing a transfer has to remove it
  // from both.
  std::vector<SimTransfer*> pending_in;
  std::vector<SimTransfer*> transfers;
  std::vector<SimPipe*> pipes;
  SimulatedRecord record;

  // Strikes once and is then forgotten. With skip 2, two transfers pass while the count falls to
  // 0, the third gets the fault, and the fourth is normal again.
  TransferFault take_fault(BYTE endpoint) {
    const auto it = faults.find(endpoint);
    if (it == faults.end()) return TransferFault::kNone;
    if (it->second.skip > 0) {
      --it->second.skip;
      return TransferFault::kNone;
    }
    const auto fault = it->second.fault;
    faults.erase(it);
    return fault;
  }

  // The caller must hold the mutex. From here on the list owns the transfer.
  SimTransfer* track(SimTransfer* transfer) {
    transfers.push_back(transfer);
    record.open_transfers = static_cast<int>(transfers.size());
    return transfer;
  }

  void serve_pending() {
    while (!pending_in.empty() && !replies.empty()) {
      SimTransfer* transfer = pending_in.front();
      // Taken off the list before completing, so the finished transfer cannot be served twice.
      pending_in.erase(pending_in.begin());
      transfer->CompleteWithReply(replies.front());
      replies.pop_front();
    }
  }

  // Applies a fault to a new transfer; true when the transfer is settled by it.
  static bool apply(TransferFault fault, SimTransfer& transfer) {
    switch (fault) {
      case TransferFault::kStall: transfer.Complete(0, kUsbStallError); return true;
      case TransferFault::kError: transfer.Complete(0, kUsbNotResponding); return true;
      // Counts as settled although nothing completes: the transfer never joins pending_in, so it
      // stays running until it is closed.
      case TransferFault::kNoCompletion: return true;
      default: return false;
    }
  }

  UsbTransferObject* issue(const UsbEndpointDescriptor& endpoint, TransferNotifyRoutine done, void* parameter,
                           DWORD flags, DWORD length, void* buffer) {
    const std::lock_guard lock(mutex);
    const BYTE address = endpoint.bEndpointAddress;
    const auto fault = take_fault(address);
    if (fault == TransferFault::kNotIssued || (length > 0 && buffer == nullptr)) {
      SetLastError(kErrorGenFailure);
      return nullptr;
    }
    auto* transfer = track(new SimTransfer(done, parameter, flags, length, buffer, address));
    // The flags decide the direction, not bit 7 of the endpoint address.
    const bool in = (flags & kUsbInTransfer) != 0;
    if (in) record.in_lengths.push_back(length);
    // A faulted IN transfer has its length recorded already, while a faulted OUT transfer leaves
    // no length and its data never reaches the function.
    if (apply(fault, *transfer)) return transfer;
    if (in) {
      pending_in.push_back(transfer);
      serve_pending();
      return transfer;
    }
    record.out_lengths.push_back(length);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Runs with the device locked, so the function must return its replies rather than call back
    // into the device.
    for (auto& reply : function->Receive(std::span(bytes, length))) replies.push_back(std::move(reply));
    // The write completes before its replies are delivered, so the writer's routine runs ahead of
    // the reader's.
    transfer->Complete(length, kUsbNoError);
    serve_pending();
    return transfer;
  }

  // For requests without data: the routine has already run when this returns. Planned faults do
  // not apply, and the caller must hold the mutex.
  UsbTransferObject* instant(TransferNotifyRoutine done, void* parameter) {
    auto* transfer = track(new SimTransfer(done, parameter, 0, 0, nullptr, 0));
    transfer->Complete(0, kUsbNoError);
    return transfer;
  }
};

UsbTransferObject* SimPipe::IssueBulk(TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length,
                                      void* buffer) {
  return state_->issue(endpoint_, done, parameter, flags, length, buffer);
}

bool SimPipe::Reset() {
  const std::lock_guard lock(state_->mutex);
  state_->record.pipe_resets.push_back(endpoint_.bEndpointAddress);
  return true;
}

SimulatedInterface CommunicationInterface(BYTE number) {
  // One interrupt endpoint: 0x83 is IN endpoint 3, with 16-byte packets and an interval of 10.
  return {number, 0, 2, 2, 1, {UsbEndpointDescriptor{7, 5, 0x83, 3, 16, 10}}};
}

SimulatedInterface DataInterface(BYTE number) {
  // Two bulk endpoints with 64-byte packets: 0x81 is IN endpoint 1 and 0x02 is OUT endpoint 2.
  return {number, 0, 10, 0, 0, {UsbEndpointDescriptor{7, 5, 0x81, 2, 64, 0}, UsbEndpointDescriptor{7, 5, 0x02, 2, 64, 0}}};
}

SimulatedUsbDevice::SimulatedUsbDevice(WORD vendor, WORD product, std::vector<SimulatedInterface> interfaces,
                                       std::shared_ptr<SimulatedFunction> function)
    : state_(std::make_shared<State>()) {
  state_->function = std::move(function);
  state_->endpoints.reserve(interfaces.size());
  for (const auto& spec : interfaces) {
    auto& endpoints = state_->endpoints.emplace_back();
    for (const auto& descriptor : spec.endpoints) endpoints.push_back(UsbEndpoint{sizeof(UsbEndpoint), descriptor});
    UsbInterface entry;
    entry.Descriptor.bInterfaceNumber = spec.number;
    entry.Descriptor.bAlternateSetting = spec.alternate;
    entry.Descriptor.bNumEndpoints = static_cast<BYTE>(endpoints.size());
    entry.Descriptor.bInterfaceClass = spec.interface_class;
    entry.Descriptor.bInterfaceSubClass = spec.interface_subclass;
    entry.Descriptor.bInterfaceProtocol = spec.interface_protocol;
    // Taken only after the last endpoint is added, since growing the vector could move its
    // storage. The interface array below follows the same rule.
    entry.lpEndpoints = endpoints.data();
    state_->interfaces.push_back(entry);
  }
  state_->configuration.dwNumInterfaces = static_cast<DWORD>(state_->interfaces.size());
  state_->configuration.lpInterfaces = state_->interfaces.data();
  state_->info.idVendor = vendor;
  state_->info.idProduct = product;
  // Points into State itself, so State must stay at one address; it is held by shared_ptr and not
  // copied.
  state_->info.lpActiveConfig = &state_->configuration;
}

SimulatedUsbDevice::~SimulatedUsbDevice() {
  // Deletes whatever the driver left open. Each pipe drops its share of State here, but the
  // device's own share keeps the locked mutex alive until the body ends.
  const std::lock_guard lock(state_->mutex);
  for (auto* transfer : state_->transfers) delete transfer;
  for (auto* pipe : state_->pipes) delete pipe;
}

void SimulatedUsbDevice::FailSetInterface(bool fail) {
  const std::lock_guard lock(state_->mutex);
  state_->fail_set_interface = fail;
}

void SimulatedUsbDevice::FailOpenPipe(bool fail) {
  const std::lock_guard lock(state_->mutex);
  state_->fail_open_pipe = fail;
}

void SimulatedUsbDevice::FailTransfer(BYTE endpoint, TransferFault fault, unsigned skip) {
  const std::lock_guard lock(state_->mutex);
  // Replaces any fault still planned for this endpoint.
  state_->faults[endpoint] = {fault, skip};
}

void SimulatedUsbDevice::SetDefaultPipeHalted(bool halted) {
  const std::lock_guard lock(state_->mutex);
  state_->default_pipe_halted = halted;
}

SimulatedRecord SimulatedUsbDevice::Record() const {
  const std::lock_guard lock(state_->mutex);
  return state_->record;
}

const UsbDeviceInfo* SimulatedUsbDevice::Info() { return &state_->info; }

UsbTransferObject* SimulatedUsbDevice::SetInterface(TransferNotifyRoutine done, void* parameter, DWORD /*flags*/,
                                                    BYTE number, BYTE /*alternate*/) {
  const std::lock_guard lock(state_->mutex);
  // Recorded before the failure check, so refused calls show up too; OpenPipe records only the
  // pipes it really opens.
  state_->record.interfaces_set.push_back(number);
  if (state_->fail_set_interface) {
    SetLastError(kErrorGenFailure);
    return nullptr;
  }
  return state_->instant(done, parameter);
}

UsbPipeObject* SimulatedUsbDevice::OpenPipe(const UsbEndpointDescriptor& endpoint) {
  const std::lock_guard lock(state_->mutex);
  if (state_->fail_open_pipe) {
    SetLastError(kErrorGenFailure);
    return nullptr;
  }
  state_->record.opened_pipes.push_back(endpoint.bEndpointAddress);
  auto* pipe = new SimPipe(state_, endpoint);
  state_->pipes.push_back(pipe);
  state_->record.open_pipes = static_cast<int>(state_->pipes.size());
  return pipe;
}

void SimulatedUsbDevice::ClosePipe(UsbPipeObject* pipe) {
  const std::lock_guard lock(state_->mutex);
  if (std::erase(state_->pipes, static_cast<SimPipe*>(pipe)) > 0) delete pipe;
  state_->record.open_pipes = static_cast<int>(state_->pipes.size());
}

void SimulatedUsbDevice::CloseTransfer(UsbTransferObject* transfer) {
  const std::lock_guard lock(state_->mutex);
  auto* sim = static_cast<SimTransfer*>(transfer);
  // Closing an unfinished transfer counts as a cancellation, and its completion routine is not
  // called.
  if (!sim->IsComplete()) ++state_->record.cancelled_transfers;
  // Must happen before the delete, or a later reply would be copied through a dangling pointer.
  std::erase(state_->pending_in, sim);
  if (std::erase(state_->transfers, sim) > 0) delete sim;
  state_->record.open_transfers = static_cast<int>(state_->transfers.size());
}

bool SimulatedUsbDevice::IsDefaultPipeHalted(bool* halted) {
  const std::lock_guard lock(state_->mutex);
  *halted = state_->default_pipe_halted;
  return true;
}

bool SimulatedUsbDevice::ResetDefaultPipe() {
  const std::lock_guard lock(state_->mutex);
  ++state_->record.default_pipe_resets;
  state_->default_pipe_halted = false;
  return true;
}

UsbTransferObject* SimulatedUsbDevice::Feature(TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature,
                                               BYTE index, bool set) {
  const std::lock_guard lock(state_->mutex);
  state_->record.features.push_back({flags, feature, index, set});
  return state_->instant(done, parameter);
}

}  // namespace platform::ce
