/*
 * Carries calls to the window's thread through Qt's queued events, and lets a worker wait for one
 * of them. The mutex, the closing flag and the condition variable lie in a shared block that each
 * queued call also holds, so a call delivered after the WindowCaller is gone can still read the
 * flag. The flag is tested when a call is queued and again when it is delivered, and it is never
 * reset.
 */
#include "validator/common/ui/window_caller.h"

#include <QThread>

namespace zav::ui {

WindowCaller::WindowCaller(QObject* window) : window_(window) {}

WindowCaller::~WindowCaller() { Close(); }

bool WindowCaller::OnWindowThread() const { return window_ && QThread::currentThread() == window_->thread(); }

void WindowCaller::Post(std::function<void()> call) {
  if (Closing() || !window_) return;
  QMetaObject::invokeMethod(
      window_.data(),
      [shared = shared_, call = std::move(call)] {
        {
          // The lock ends before the call runs: the mutex is not recursive, and the call may
          // itself use Post or Close.
          std::lock_guard lock(shared->mutex);
          if (shared->closing) return;
        }
        call();
      },
      Qt::QueuedConnection);
}

void WindowCaller::Run(std::function<void()> call) {
  if (OnWindowThread()) {
    if (!Closing()) call();
    return;
  }
  Post(std::move(call));
}

bool WindowCaller::RunBlocking(std::function<void()> call) {
  if (OnWindowThread()) {
    if (Closing()) return false;
    call();
    return true;
  }
  if (!window_) return false;
  struct Done {
    bool value = false;
  };
  // Shared with the queued call, because after Close() the worker may return while that call is
  // still queued or running.
  auto done = std::make_shared<Done>();
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closing) return false;
  }
  QMetaObject::invokeMethod(
      window_.data(),
      [shared = shared_, done, call = std::move(call)] {
        {
          std::lock_guard lock(shared->mutex);
          if (shared->closing) return;
        }
        call();
        {
          std::lock_guard lock(shared->mutex);
          done->value = true;
        }
        shared->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(shared_->mutex);
  // Both flags change under this mutex, so a change made just before the wait is seen and no
  // wake-up is lost.
  shared_->changed.wait(lock, [&] { return done->value || shared_->closing; });
  return done->value;
}

void WindowCaller::Close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->changed.notify_all();
}

bool WindowCaller::Closing() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closing;
}

}  // namespace zav::ui
