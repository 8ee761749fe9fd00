#pragma once
// Brings calls from worker threads to a window's thread. A worker never touches a widget: it posts
// a call (queued, in order), or waits for one that must block it, such as a message box. At close
// the window calls Close() before it stops its worker, so a worker that waits for a blocking call
// is released at once and the window never waits for a worker that waits for the window.
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zav::ui {

class WindowCaller {
 public:
  explicit WindowCaller(QObject* window);
  ~WindowCaller();
  WindowCaller(const WindowCaller&) = delete;
  WindowCaller& operator=(const WindowCaller&) = delete;

  bool OnWindowThread() const;

  // Queues the call for the window's thread, behind the calls posted before it. The call must own
  // what it uses. Dropped after Close().
  void Post(std::function<void()> call);
  // Runs the call on the window's thread now, or queues it when called from another thread.
  void Run(std::function<void()> call);
  // Runs the call on the window's thread and waits until it has returned. Returns false, without
  // waiting any longer, when the window closes first; the call is then dropped if it has not
  // started. The call must own what it uses.
  bool RunBlocking(std::function<void()> call);

  // From now on nothing more runs; a caller waiting in RunBlocking returns at once.
  void Close();
  bool Closing() const;
  // How many callers wait in RunBlocking now.
  int Waiting() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;
    int waiting = 0;
  };

  QPointer<QObject> window_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zav::ui
