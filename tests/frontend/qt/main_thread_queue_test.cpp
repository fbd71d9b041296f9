#include "frontend/qt/main_thread_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Runs the event loop until `done` or a generous limit; the limit only stops a broken
// test from hanging.
template <typename F>
void processUntil(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(MainThreadQueue, TasksPostedBeforeAttachWaitAndThenRunInOrder) {
  mainThreadQueue queue;
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) queue.post([&ran, i] { ran.push_back(i); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the loop is attached";

  queue.attach();
  queue.post([&ran] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty()) << "post never runs a task itself";
  processUntil([&] { return ran.size() == 4; });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST(MainThreadQueue, PostsFromWorkersRunOnTheMainThreadInPostingOrder) {
  mainThreadQueue queue;
  queue.attach();
  const auto mainThread = std::this_thread::get_id();
  std::mutex mu;
  std::vector<int> posted;  // the order the posts happened in, guarded by mu
  std::vector<int> ran;     // main thread only
  bool offMain = false;

  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        const int id = w * 1000 + i;
        // Record and post under one lock so `posted` is the queue's order.
        std::lock_guard lock(mu);
        posted.push_back(id);
        queue.post([&, id] {
          if (std::this_thread::get_id() != mainThread) offMain = true;
          ran.push_back(id);
        });
      }
    });
  }
  for (auto& t : workers) t.join();
  processUntil([&] { return ran.size() == 200; });
  EXPECT_FALSE(offMain);
  EXPECT_EQ(ran, posted);
}

TEST(MainThreadQueue, ATaskPostedByARunningTaskRunsAfterTheOnesAlreadyWaiting) {
  mainThreadQueue queue;
  queue.attach();
  std::vector<char> ran;
  queue.post([&] {
    ran.push_back('a');
    queue.post([&] { ran.push_back('c'); });
  });
  queue.post([&] { ran.push_back('b'); });
  processUntil([&] { return ran.size() == 3; });
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace qv
