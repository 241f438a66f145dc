#pragma once
// Work on many items spread over a few threads, with the results taken in
// item order on the calling thread: the archive commands read, unscramble
// and convert entries side by side and still print or write them in order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel_cli {

// How many threads work for the caller: a few, since the calling thread
// also spends its time writing what they make.
inline unsigned WorkerThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// make_work() is called here once for each thread and gives it its own
// work (a reader of its own, say); that work(i) runs for each i in
// [0, count) on `threads` threads, never more than `ahead` items past the
// oldest one not yet taken (so that memory stays bounded); take(i) runs on
// this thread, in order, as soon as item i is done. take returning false
// stops: no item starts after that, and those running finish before this
// returns. work(i) must touch only what item i owns and what no thread
// changes.
template <class MakeWork, class Take>
void InOrder(std::size_t count, unsigned threads, std::size_t ahead, const MakeWork& make_work, const Take& take) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(count, 0);
  std::size_t next = 0;   // the next item to start
  std::size_t taken = 0;  // items taken so far
  bool stop = false;
  ahead = std::max<std::size_t>(ahead, 1);
  const auto run = [&](auto& work) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
      if (stop || next >= count) return;
      const std::size_t i = next++;
      lock.unlock();
      work(i);
      lock.lock();
      done[i] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), count);
  pool.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) pool.emplace_back([&run, work = make_work()]() mutable { run(work); });
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[i] != 0; });
    }
    const bool more = take(i);
    const std::lock_guard lock(mutex);
    taken = i + 1;
    stop = !more;
    changed.notify_all();
    if (stop) break;
  }
  {
    const std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  }
  pool.clear();  // joined here, before the state they use goes
}

}  // namespace kestrel_cli
