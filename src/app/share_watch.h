#pragma once
// The window's timed looks at the share (the broadcasts waiting for this
// workstation, the count of the incoming files) off the window's thread, in
// a process of their own: a share that stops answering leaves the window
// answering, and since a thread held in the kernel by a share that does not
// answer keeps its whole process from ending, only that process is held. One look
// at a time: what is asked while a look waits on the share is done once,
// after it. Each result comes back on the window's thread with the
// generation it was asked in; a count asked before the window's state
// changed (a later count of its own) is dropped there.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/netware_client.h"

namespace app {

// What one look found.
struct ShareLook {
  std::uint64_t generation = 0;
  std::uint64_t sequence = 0;  // the last ask it answers
  // Taken from the server, so shown whatever the generation.
  std::vector<net::BroadcastMessage> broadcasts;
  // The count was asked for and is still current.
  bool counted = false;
  // The timed check asked for it (the blinking follows).
  bool timed = false;
  // The incoming files; none when the mail directory could not be read.
  std::optional<int> waiting;
};

class ShareWatch : public QObject {
  Q_OBJECT

 public:
  enum Looks : unsigned {
    kBroadcasts = 1,
    kCount = 2,       // the count for the status
    kTimedCheck = 4,  // the count of the mail-check tick
  };

  // A look still waiting this long counts as the server not answering.
  static constexpr int kNoAnswerMilliseconds = 10000;

  // The looks use this client alone, on the watch's thread.
  explicit ShareWatch(std::unique_ptr<net::NetWareClient> client);
  // A thread still waiting on the share is left to the process's end.
  ~ShareWatch() override;
  ShareWatch(const ShareWatch&) = delete;
  ShareWatch& operator=(const ShareWatch&) = delete;

  // Where the counts look (a DOS path, MailDir).
  void SetMailDir(const std::string& mail_dir);
  // Asks for looks (Looks ORed); what is already asked is not asked twice.
  void Ask(unsigned looks);
  // A count the window shows at once (a command's, a window event's): asked
  // of the watch's thread like any other, waited for at most `limit`.
  struct Count {
    bool answered = false;       // false: the share did not answer in time
    std::optional<int> waiting;  // none when the directory could not be read
  };
  Count CountNow(std::chrono::milliseconds limit);
  // A count asked before now is no longer wanted.
  void NewGeneration() { ++generation_; }
  std::uint64_t Generation() const { return generation_; }
  // No further looks.
  void Stop();

  // Nothing asked, nothing under way, nothing on its way back.
  bool Idle() const;
  // The mail directory could be read at the last look, and no look is overdue.
  bool Reachable() const { return reachable_; }

 signals:
  void Looked(const app::ShareLook& look);
  // Once each way.
  void ReachableChanged(bool reachable);

 private:
  struct Shared;
  static void Work(const std::shared_ptr<Shared>& shared);
  void StartLookProcess();
  void Arrived(ShareLook look, bool readable);
  void SetReachable(bool reachable);

  std::shared_ptr<Shared> shared_;
  std::uint64_t generation_ = 1;
  std::uint64_t delivered_ = 0;      // results handled here
  std::uint64_t shown_through_ = 0;  // looks whose count CountNow gave
  bool reachable_ = true;
  QTimer no_answer_;
};

}  // namespace app
