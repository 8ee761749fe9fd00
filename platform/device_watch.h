#pragma once
// Tells a port search when trying again is worth it: something changed in the device folder (a
// link added, replaced or removed) or directly under /dev (a device node that appears or goes).
// A device folder that does not exist yet is watched from its nearest existing parent, and its
// appearance counts as a change. Without inotify, wait() is a plain bounded pause.
//
// Threads: wait() from one thread at a time; the watch's own thread reads the kernel's events.
#include <filesystem>
#include <memory>
#include <stop_token>

#include "platform/clock.h"

namespace platform {

class DeviceWatch {
 public:
  explicit DeviceWatch(std::filesystem::path folder, std::filesystem::path dev = "/dev");
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Returns at once when something changed since the last wait (or since the watch began);
  // otherwise sleeps `limit` of the clock's time, ended early by a change or by `stop`. True when
  // a change ended it.
  bool wait(const Clock& clock, Clock::Duration limit, std::stop_token stop = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
