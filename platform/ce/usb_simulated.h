#pragma once
// A simulated USB device behind the USB function table, for tests and the demo. Its function (what
// it answers) plugs in through SimulatedFunction: bytes of bulk OUT transfers go in, and each reply
// it queues completes one bulk IN transfer (short when the reply is shorter than asked). An IN
// transfer with no reply queued waits for one; it never completes when none comes, so the caller's
// time-out runs. Faults are switched per transfer; the recovery calls are recorded.
// Threads: every call from any thread. A function's Receive runs with the device locked; it must
// not call the device.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/ce/usb_functions.h"

namespace platform::ce {

class SimulatedFunction {
 public:
  virtual ~SimulatedFunction() = default;
  // Bytes of one OUT transfer; returns the replies it causes, each one IN transfer.
  virtual std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t> bytes) = 0;
};

struct SimulatedInterface {
  BYTE number = 0;
  BYTE alternate = 0;
  BYTE interface_class = 0;
  BYTE interface_subclass = 0;
  BYTE interface_protocol = 0;
  std::vector<UsbEndpointDescriptor> endpoints;
};

// Communication interface 2/2/1 (interrupt IN 0x83) and data interface 10/0/0 (bulk IN 0x81,
// bulk OUT 0x02).
SimulatedInterface CommunicationInterface(BYTE number = 0);
SimulatedInterface DataInterface(BYTE number = 1);

enum class TransferFault : std::uint8_t {
  kNone,
  kNotIssued,     // the issue call fails (last error 31)
  kStall,         // completes with USB error 4, no bytes
  kNoCompletion,  // never completes until closed
  kError,         // completes with USB error 5 (not responding)
};

struct FeatureRequest {
  DWORD flags = 0;
  WORD feature = 0;
  BYTE index = 0;
  bool set = false;
  bool operator==(const FeatureRequest&) const = default;
};

struct SimulatedRecord {
  std::vector<DWORD> out_lengths;        // each completed OUT transfer's length
  std::vector<DWORD> in_lengths;         // each IN transfer's requested length
  std::vector<BYTE> pipe_resets;         // endpoint addresses of ResetPipe
  std::vector<FeatureRequest> features;  // ClearFeature / SetFeature requests
  unsigned default_pipe_resets = 0;
  std::vector<BYTE> opened_pipes;        // endpoint addresses of OpenPipe, in order
  std::vector<BYTE> interfaces_set;      // interface numbers of SetInterface
  unsigned cancelled_transfers = 0;
  int open_pipes = 0;                    // pipes open now
  int open_transfers = 0;                // transfers not yet closed
};

class SimulatedUsbDevice final : public UsbDeviceBackend {
 public:
  SimulatedUsbDevice(WORD vendor, WORD product, std::vector<SimulatedInterface> interfaces,
                     std::shared_ptr<SimulatedFunction> function);
  ~SimulatedUsbDevice() override;

  void FailSetInterface(bool fail);
  void FailOpenPipe(bool fail);
  // A transfer on the endpoint (0x81, 0x02, ...) gets fault: the next one, or the one after `skip`
  // more.
  void FailTransfer(BYTE endpoint, TransferFault fault, unsigned skip = 0);
  void SetDefaultPipeHalted(bool halted);
  SimulatedRecord Record() const;

  const UsbDeviceInfo* Info() override;
  UsbTransferObject* SetInterface(TransferNotifyRoutine done, void* parameter, DWORD flags, BYTE number,
                                  BYTE alternate) override;
  UsbPipeObject* OpenPipe(const UsbEndpointDescriptor& endpoint) override;
  void ClosePipe(UsbPipeObject* pipe) override;
  void CloseTransfer(UsbTransferObject* transfer) override;
  bool IsDefaultPipeHalted(bool* halted) override;
  bool ResetDefaultPipe() override;
  UsbTransferObject* Feature(TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature, BYTE index,
                             bool set) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::ce
