#pragma once
// Waits for something the event loop brings about (a D-Bus reply, a timer).

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace testing_support {

// True once `done` holds, processing events meanwhile; false after 8 s.
inline bool Eventually(const std::function<bool()>& done) {
  QDeadlineTimer deadline(8000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace testing_support
