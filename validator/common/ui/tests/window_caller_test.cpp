/*
 * Tests how calls from worker threads reach the thread of a window, for which a plain QObject made
 * in the test's own thread stands in. Queued calls run only when that thread serves events, so
 * each test decides with processEvents or qWaitFor when they may run, and can look at the state
 * before that. The application object that this needs comes from the included test environment.
 */
#include "validator/common/ui/window_caller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "validator/common/ui/testing/qt_application.h"

namespace zav::ui {
namespace {

using namespace std::chrono_literals;

TEST(WindowCaller, PostedCallsRunOnTheWindowThreadInOrder) {
  QObject window;
  WindowCaller caller(&window);
  std::vector<int> order;
  std::vector<QThread*> threads;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      caller.Post([&order, &threads, i] {
        order.push_back(i);
        threads.push_back(QThread::currentThread());
      });
  });
  // The worker has ended before the vectors are read, and the calls that fill them run later on
  // this thread, so they need no lock.
  worker.join();
  EXPECT_TRUE(order.empty()) << "a posted call ran before the window thread took it";
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (QThread* thread : threads) EXPECT_EQ(thread, window.thread());
}

TEST(WindowCaller, RunOnTheWindowThreadIsImmediate) {
  QObject window;
  WindowCaller caller(&window);
  bool ran = false;
  caller.Run([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(WindowCaller, BlockingCallWaitsForTheWindowThread) {
  QObject window;
  WindowCaller caller(&window);
  std::atomic<bool> ran{false};
  std::atomic<QThread*> ran_on{nullptr};
  auto result = std::async(std::launch::async, [&] {
    return caller.RunBlocking([&] {
      ran_on = QThread::currentThread();
      ran = true;
    });
  });
  // This thread serves no events during the wait, so the call cannot have run and the worker must
  // still be blocked.
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  // Serves events between its looks at the result. A plain wait here would hold up the very thread
  // that has to run the call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, 5000));
  EXPECT_TRUE(result.get());
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on.load(), window.thread());
}

TEST(WindowCaller, CloseReleasesAWaitingWorkerAndDropsItsCall) {
  QObject window;
  WindowCaller caller(&window);
  std::atomic<bool> ran{false};
  auto result = std::async(std::launch::async, [&] { return caller.RunBlocking([&] { ran = true; }); });
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  // The window thread does not serve events here: it closes, as a window does before it stops
  // its worker. The worker must come back without the window's help.
  caller.Close();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(result.get());
  // The dropped call is still in the event queue; this delivers it, to show that it does nothing
  // after Close().
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(WindowCaller, NothingRunsAfterClose) {
  QObject window;
  WindowCaller caller(&window);
  int runs = 0;
  // Queued while the caller is still open, so it is the check at delivery, not the one in Post,
  // that must drop it.
  std::thread([&] { caller.Post([&] { ++runs; }); }).join();
  caller.Close();
  std::thread([&] {
    caller.Post([&] { ++runs; });
    EXPECT_FALSE(caller.RunBlocking([&] { ++runs; }));
  }).join();
  caller.Run([&] { ++runs; });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace zav::ui
