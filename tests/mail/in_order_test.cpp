// kestrel-cli's work spread over threads and taken in order: every item
// once, in order, never further ahead than asked, and nothing started after
// a take says stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "in_order.h"

namespace {

struct Outcome {
  std::vector<std::size_t> taken;
  std::vector<int> runs;     // how often each item was worked on
  std::size_t furthest = 0;  // the furthest any item started past the oldest not taken
  std::size_t makes = 0;     // the works made, one a thread
};

Outcome RunInOrder(std::size_t count, unsigned threads, std::size_t ahead, std::size_t stop_at) {
  Outcome run;
  run.runs.assign(count, 0);
  std::mutex mutex;
  std::atomic<std::size_t> taken_so_far{0};
  kestrel_cli::InOrder(
      count, threads, ahead,
      [&] {
        ++run.makes;  // on the calling thread
        return [&](std::size_t i) {
          const std::lock_guard lock(mutex);
          ++run.runs[i];
          run.furthest = std::max(run.furthest, i - taken_so_far.load());
        };
      },
      [&](std::size_t i) {
        run.taken.push_back(i);
        taken_so_far = i + 1;
        return i != stop_at;
      });
  return run;
}

TEST(InOrder, EveryItemOnceInOrderAndNeverFurtherAheadThanAsked) {
  for (const std::size_t count : {0, 1, 5, 200}) {
    for (const unsigned threads : {0u, 1u, 3u}) {
      for (const std::size_t ahead : {1, 4, 64}) {
        SCOPED_TRACE(testing::Message() << count << " items, " << threads << " threads, " << ahead << " ahead");
        const Outcome run = RunInOrder(count, threads, ahead, count);
        ASSERT_EQ(run.taken.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(run.taken[i], i);
          EXPECT_EQ(run.runs[i], 1) << "item " << i;
        }
        EXPECT_LT(run.furthest, std::max<std::size_t>(ahead, 1));
        EXPECT_LE(run.makes, std::size_t{threads} + 1);
      }
    }
  }
}

TEST(InOrder, NothingStartsAfterATakeSaysStop) {
  for (const unsigned threads : {0u, 3u}) {
    const Outcome run = RunInOrder(200, threads, 8, 10);
    ASSERT_EQ(run.taken.size(), 11u) << threads;
    std::size_t started = 0;
    for (std::size_t i = 0; i < run.runs.size(); ++i) {
      EXPECT_LE(run.runs[i], 1) << i;
      if (run.runs[i] != 0) started = i + 1;
    }
    EXPECT_LE(started, 11u + 8u) << threads;  // at most the window past the last item taken
  }
}

}  // namespace
