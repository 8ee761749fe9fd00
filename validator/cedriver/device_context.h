#pragma once
// The device context of one attached validator, and the table of live contexts through which
// every entry point checks the context it is handed.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ce/kernel.h"
#include "platform/ce/usb_functions.h"

namespace zav::cedriver {

using platform::ce::BYTE;
using platform::ce::DWORD;
using platform::ce::WORD;

inline constexpr DWORD kSignature = 0x50425355;  // "USBP"
inline constexpr BYTE kFlagOpen = 0x01;
inline constexpr BYTE kFlagDetached = 0x02;

struct PipeSlot {
  platform::ce::UsbPipe pipe = nullptr;
  BYTE endpoint = 0;
  std::unique_ptr<platform::ce::Event> event;
};

struct UsbDeviceContext {
  DWORD signature = 0;
  std::mutex lock;
  std::u16string active_key;
  std::u16string port_value_name;  // at most 14 characters
  platform::ce::HANDLE stream_device = nullptr;
  platform::ce::UsbHandle usb_device = nullptr;
  const platform::ce::UsbFuncs* functions = nullptr;
  BYTE interface_number = 0;
  BYTE alternate_setting = 0;
  WORD configuration_index = 0;
  PipeSlot bulk_out;
  PipeSlot bulk_in;
  PipeSlot interrupt_in;
  std::unique_ptr<platform::ce::Event> control_event;
  std::unique_ptr<platform::ce::Event> close_event;
  BYTE flags = 0;
  std::array<DWORD, 5> timeouts{};
  DWORD id = 0;  // the "ClientInfo" of its active key
};

// Registers a new context and gives it its id.
void AddLiveContext(UsbDeviceContext* context);
void RemoveLiveContext(UsbDeviceContext* context);
// The live context with the id, else nullptr.
UsbDeviceContext* ContextById(DWORD id);
// The handle as a context when it is a live one carrying the signature, else nullptr.
UsbDeviceContext* ValidContext(std::uintptr_t handle);

}  // namespace zav::cedriver
