/*
 * Reports changes in a device folder and under /dev by means of inotify. A reader thread turns
 * each batch of events into the flag `changed` and a stop request to the current sleeper; wait()
 * consumes the flag, or sleeps until that request, the caller's stop or the limit. The mutex
 * guards the flag, the current waiter and the watch numbers, which both threads use.
 */
#include "platform/device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fd_wait.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kDevEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;

}  // namespace

struct DeviceWatch::Impl {
  Impl(std::filesystem::path watched_folder, const std::filesystem::path& dev)
      : folder(std::move(watched_folder)), inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // No reader thread starts then, which is how wait() knows that it can only sleep.
    if (!inotify.valid()) return;
    ::inotify_add_watch(inotify.get(), dev.c_str(), kDevEvents);
    const std::lock_guard lock(mutex);
    ArmFolder();
    reader = std::thread([this] { Read(); });
  }

  // The reader uses the other members, so it must have ended before they go. The quit event stays
  // signalled, so it also stops a reader that is not waiting at this moment.
  ~Impl() {
    if (reader.joinable()) {
      quit.signal();
      reader.join();
    }
  }

  // Watches the folder, or while it is missing its nearest existing parent. Called with the lock.
  void ArmFolder() {
    if (folder_watch >= 0) return;
    folder_watch = ::inotify_add_watch(inotify.get(), folder.c_str(), kFolderEvents);
    if (folder_watch >= 0) {
      if (parent_watch >= 0) {
        changed = true;  // it may have been filled before the watch began
        ::inotify_rm_watch(inotify.get(), parent_watch);
        parent_watch = -1;
      }
      return;
    }
    // With only /a present, a missing folder /a/b/c tries /a/b and then watches /a. The creation
    // of /a/b counts as a change, and the next wait() tries the folder again.
    for (std::filesystem::path parent = folder.parent_path(); !parent.empty();
         parent = parent.parent_path()) {
      const int watch = ::inotify_add_watch(inotify.get(), parent.c_str(), kParentEvents);
      if (watch >= 0) {
        parent_watch = watch;
        return;
      }
      // The parent of "/" is "/" itself, so the loop would not end without this.
      if (parent == parent.root_path()) return;
    }
  }

  // The reader thread: every batch of events is one change.
  void Read() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const FdWaitResult woke = wait_fd(inotify.get(), POLLIN, quit.fd(), Deadline::never());
      if (woke.result != FdReady::ready) return;
      std::vector<int> ended;     // watches whose folder went
      bool changed_here = false;  // a watch removed on purpose (IN_IGNORED alone) is no change
      for (;;) {
        const ssize_t got = ::read(inotify.get(), buffer.data(), buffer.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ended.push_back(event->wd);
          if (event->mask != IN_IGNORED) changed_here = true;
          // Events differ in length: a fixed header, then `len` bytes of name.
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      const std::lock_guard lock(mutex);
      for (const int watch : ended) {
        // A watch follows the folder and not its path. Dropping the number makes the next
        // ArmFolder() start from the path again.
        if (watch == folder_watch) folder_watch = -1;
      }
      if (!changed_here) continue;
      changed = true;
      // When nobody sleeps this wakes no one, and the flag alone carries the change to the next
      // wait().
      waiter.request_stop();
    }
  }

  const std::filesystem::path folder;
  UniqueFd inotify;
  WakeEvent quit;
  std::mutex mutex;
  int folder_watch = -1;
  int parent_watch = -1;
  bool changed = false;
  std::stop_source waiter;
  std::thread reader;  // last: uses everything above
};

DeviceWatch::DeviceWatch(std::filesystem::path folder, std::filesystem::path dev)
    : impl_(std::make_unique<Impl>(std::move(folder), dev)) {}

DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::wait(const Clock& clock, Clock::Duration limit, std::stop_token stop) {
  Impl& impl = *impl_;
  std::stop_source waiter;
  {
    const std::lock_guard lock(impl.mutex);
    if (impl.reader.joinable()) impl.ArmFolder();
    if (impl.changed) {
      impl.changed = false;
      return true;
    }
    // Registered under the same lock as the test of the flag, so a change is either seen above or
    // ends the sleep below.
    impl.waiter = waiter;
  }
  {
    // The clock takes one token, so the caller's stop is passed on to the source that the reader
    // also uses.
    const std::stop_callback forward(stop, [&waiter] { waiter.request_stop(); });
    clock.sleep_for(limit, waiter.get_token());
  }
  const std::lock_guard lock(impl.mutex);
  impl.waiter = std::stop_source(std::nostopstate);
  const bool changed = impl.changed;
  impl.changed = false;
  return changed;
}

}  // namespace platform
