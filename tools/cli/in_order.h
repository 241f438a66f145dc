#pragma once
// Work on many items spread over a few threads, with the results taken in
// item order on the calling thread: the archive commands read, unscramble
// and convert entries side by side and still print or write them in order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrel_cli {

// How many threads work beside the caller's own: a few, since the caller
// works too and also spends its time on what they make.
inline unsigned WorkerThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1; }

// make_work() gives each thread its own work (a reader of its own, say),
// this one's included; work(i) runs once for each i in [0, count), on this
// thread and `threads` others, never more than `ahead` items past the oldest
// one not yet taken (so that memory stays bounded); take(i) runs on this
// thread, in order, as soon as item i is done, and while it waits this
// thread does items itself. take returning false stops: no item starts
// after that, and those running finish before this returns. work(i) must
// touch only what item i owns and what no thread changes.
template <class MakeWork, class Take>
void InOrder(std::size_t count, unsigned threads, std::size_t ahead, const MakeWork& make_work, const Take& take) {
  std::mutex mutex;
  std::condition_variable ready;  // the item the caller waits for is done
  std::condition_variable room;   // an item was taken, or the end
  std::vector<char> done(count, 0);
  std::size_t next = 0;   // the next item to start
  std::size_t taken = 0;  // items taken so far
  bool stop = false;
  ahead = std::max<std::size_t>(ahead, 1);
  const auto may_start = [&] { return !stop && next < count && next < taken + ahead; };
  const auto finished = [&](std::size_t i) {
    done[i] = 1;
    if (i == taken) ready.notify_one();
  };
  std::vector<std::jthread> pool;
  const std::size_t others = std::min<std::size_t>(threads, count > 0 ? count - 1 : 0);
  pool.reserve(others);
  for (std::size_t t = 0; t < others; ++t) {
    // A thread the system will not make (a limit on processes) leaves its
    // share to the others: this thread works on items too.
    try {
      pool.emplace_back([&, work = make_work()]() mutable {
        std::unique_lock lock(mutex);
        for (;;) {
          room.wait(lock, [&] { return stop || next >= count || may_start(); });
          if (!may_start()) return;
          const std::size_t i = next++;
          lock.unlock();
          work(i);
          lock.lock();
          finished(i);
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  auto own = make_work();
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex);
      while (done[i] == 0) {
        if (may_start()) {
          const std::size_t j = next++;
          lock.unlock();
          own(j);
          lock.lock();
          done[j] = 1;
          continue;
        }
        ready.wait(lock);
      }
    }
    const bool more = take(i);
    const std::lock_guard lock(mutex);
    taken = i + 1;
    stop = !more;
    room.notify_all();
    if (stop) break;
  }
  {
    const std::lock_guard lock(mutex);
    stop = true;
    room.notify_all();
  }
  pool.clear();  // joined here, before the state they use goes
}

}  // namespace kestrel_cli
