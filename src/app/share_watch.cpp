#include "app/share_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "posix/fd.h"
#include "session/mail_status.h"

namespace app {
namespace {

// How long the end waits for a look under way before leaving it be.
constexpr std::chrono::seconds kEndWait{2};
// A message between the watch and its look process: a 4-byte length, then
// the bytes; more than this is refused.
constexpr std::uint32_t kMaxMessage = 16u << 20;

// Reads exactly size bytes; false at the end or on an error.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool Send(int fd, const std::string& bytes) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::string framed(reinterpret_cast<const char*>(&size), sizeof size);
  framed += bytes;
  return posix::SendAll(fd, framed.data(), framed.size()) == 0;
}

std::optional<std::string> Receive(int fd) {
  std::uint32_t size = 0;
  if (!ReadAll(fd, &size, sizeof size) || size > kMaxMessage) return std::nullopt;
  std::string bytes(size, '\0');
  if (!ReadAll(fd, bytes.data(), size)) return std::nullopt;
  return bytes;
}

// Fields in the machine's own byte order: both ends are this program.
template <class T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void PutText(std::string& out, const std::string& text) {
  Put(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  template <class T>
  bool Get(T& value) {
    if (bytes_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool GetText(std::string& text) {
    std::uint32_t size = 0;
    if (!Get(size) || bytes_.size() - at_ < size) return false;
    text.assign(bytes_, at_, size);
    at_ += size;
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// The look process: a copy of this program made before any look, which
// does the looks on the share and answers them, so that a share that stops
// answering holds only this process in the kernel, never the window's.
[[noreturn]] void LookProcess(int fd, net::NetWareClient& client) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) ::signal(signal_number, SIG_DFL);
  // Nothing of the program's open files: an inherited mailbox descriptor
  // would keep its lock after the program closed it.
  ::close_range(3, static_cast<unsigned>(fd) - 1, 0);
  ::close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the program, once the share lets it go
  for (;;) {
    const std::optional<std::string> request = Receive(fd);
    if (!request) ::_exit(0);
    Reader in(*request);
    unsigned looks = 0;
    std::string mail_dir;
    if (!in.Get(looks) || !in.GetText(mail_dir)) ::_exit(1);
    std::string reply;
    std::vector<net::BroadcastMessage> broadcasts;
    if ((looks & ShareWatch::kBroadcasts) != 0) broadcasts = client.TakeBroadcastMessages();
    // Every look tries the directory: that is how a share that is gone is seen.
    const std::optional<int> waiting = session::CountIncomingMail(client, mail_dir);
    Put(reply, static_cast<std::int32_t>(waiting ? *waiting : -1));
    Put(reply, static_cast<std::uint32_t>(broadcasts.size()));
    for (const net::BroadcastMessage& message : broadcasts) {
      PutText(reply, message.server_name);
      Put(reply, message.connection);
      PutText(reply, message.text);
    }
    if (!Send(fd, reply)) ::_exit(0);
  }
}

// The reply into the look; false when it cannot be read.
bool ReadReply(const std::string& bytes, ShareLook& look) {
  Reader in(bytes);
  std::int32_t waiting = -1;
  std::uint32_t count = 0;
  if (!in.Get(waiting) || !in.Get(count)) return false;
  if (waiting >= 0) look.waiting = waiting;
  for (std::uint32_t i = 0; i < count; ++i) {
    net::BroadcastMessage message;
    if (!in.GetText(message.server_name) || !in.Get(message.connection) || !in.GetText(message.text)) return false;
    look.broadcasts.push_back(std::move(message));
  }
  return true;
}

}  // namespace

// What the window's thread and the watch's thread share, under the mutex.
struct ShareWatch::Shared {
  std::mutex mutex;
  std::condition_variable wake;   // something asked, or the end
  std::condition_variable quiet;  // a look has finished
  unsigned wanted = 0;
  std::uint64_t wanted_generation = 0;
  bool busy = false;
  bool stopping = false;
  std::uint64_t posted = 0;    // results sent back so far
  std::uint64_t asked = 0;     // asks so far
  std::uint64_t finished = 0;  // the asks the last finished look answered
  std::optional<int> last_waiting;
  ShareWatch* receiver = nullptr;  // null once the watch is gone
  std::string mail_dir;
  std::unique_ptr<net::NetWareClient> client;
  std::thread thread;
  int socket = -1;  // to the look process; -1 before it is made or once it is gone
  pid_t child = -1;
};

ShareWatch::ShareWatch(std::unique_ptr<net::NetWareClient> client) : shared_(std::make_shared<Shared>()) {
  shared_->client = std::move(client);
  shared_->receiver = this;
  no_answer_.setSingleShot(true);
  no_answer_.setInterval(kNoAnswerMilliseconds);
  connect(&no_answer_, &QTimer::timeout, this, [this] { SetReachable(false); });
}

ShareWatch::~ShareWatch() {
  Stop();
  std::unique_lock lock(shared_->mutex);
  if (shared_->child > 0) {
    // Ends the look process, or lets it end once the share answers.
    ::kill(shared_->child, SIGKILL);
    if (!shared_->busy) ::waitpid(shared_->child, nullptr, 0);
    shared_->child = -1;
  }
  if (shared_->socket >= 0) ::shutdown(shared_->socket, SHUT_RDWR);
  if (!shared_->thread.joinable()) return;
  // A look that still waits on the share keeps its own share of the state.
  if (shared_->quiet.wait_for(lock, kEndWait, [this] { return !shared_->busy; })) {
    lock.unlock();
    shared_->thread.join();
  } else {
    shared_->thread.detach();
  }
}

void ShareWatch::SetMailDir(const std::string& mail_dir) {
  std::lock_guard lock(shared_->mutex);
  shared_->mail_dir = mail_dir;
}

void ShareWatch::Ask(unsigned looks) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->wanted |= looks;
    shared_->wanted_generation = generation_;
    ++shared_->asked;
    if (shared_->socket < 0) StartLookProcess();
    if (!shared_->thread.joinable()) {
      // Made at the first look, not at start.
      shared_->thread = std::thread(&ShareWatch::Work, shared_);
    }
  }
  shared_->wake.notify_one();
  if (!no_answer_.isActive()) no_answer_.start();
}

ShareWatch::Count ShareWatch::CountNow(std::chrono::milliseconds limit) {
  // Counts still on their way are older than this one.
  NewGeneration();
  Ask(kCount);
  std::unique_lock lock(shared_->mutex);
  const std::uint64_t mine = shared_->asked;
  if (!shared_->quiet.wait_for(lock, limit, [&] { return shared_->stopping || shared_->finished >= mine; }) ||
      shared_->stopping) {
    return {};  // shown when it comes back
  }
  shown_through_ = shared_->finished;
  return {true, shared_->last_waiting};
}

// Forked from the window's thread between its events, while no other
// thread of the program is inside the client (the watch's thread waits for
// work or for a reply); the child runs plain code only, no Qt.
void ShareWatch::StartLookProcess() {
  if (shared_->child > 0) {
    ::kill(shared_->child, SIGKILL);
    ::waitpid(shared_->child, nullptr, WNOHANG);  // a child held by the share is reaped by init later
    shared_->child = -1;
  }
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    LookProcess(ends[1], *shared_->client);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return;
  }
  shared_->socket = ends[0];
  shared_->child = child;
}

void ShareWatch::Stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->receiver = nullptr;
    shared_->wanted = 0;
  }
  shared_->wake.notify_one();
  no_answer_.stop();
}

bool ShareWatch::Idle() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->wanted == 0 && !shared_->busy && shared_->posted == delivered_;
}

void ShareWatch::Work(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] { return shared->stopping || shared->wanted != 0; });
    if (shared->stopping) return;
    const unsigned looks = std::exchange(shared->wanted, 0u);
    ShareLook look;
    look.generation = shared->wanted_generation;
    look.counted = (looks & (kCount | kTimedCheck)) != 0;
    look.timed = (looks & kTimedCheck) != 0;
    look.sequence = shared->asked;
    const std::string mail_dir = shared->mail_dir;
    shared->busy = true;
    lock.unlock();

    const int fd = shared->socket;
    std::string request;
    Put(request, looks);
    PutText(request, mail_dir);
    std::optional<std::string> reply;
    // Waits in a read that ends with this process, whatever the share does.
    if (fd >= 0 && Send(fd, request)) reply = Receive(fd);

    lock.lock();
    if (!reply || !ReadReply(*reply, look)) {
      // The look process is gone: the next ask makes another.
      look = ShareLook{look.generation, look.sequence, {}, look.counted, look.timed, std::nullopt};
      if (shared->socket == fd && fd >= 0) {
        ::close(fd);
        shared->socket = -1;
      }
    }
    shared->busy = false;
    shared->finished = look.sequence;
    shared->last_waiting = look.waiting;
    shared->quiet.notify_all();
    if (shared->receiver != nullptr) {
      ++shared->posted;
      QMetaObject::invokeMethod(
          shared->receiver,
          [receiver = shared->receiver, look = std::move(look)]() mutable {
            const bool readable = look.waiting.has_value();
            receiver->Arrived(std::move(look), readable);
          },
          Qt::QueuedConnection);
    }
  }
}

void ShareWatch::Arrived(ShareLook look, bool readable) {
  {
    std::lock_guard lock(shared_->mutex);
    ++delivered_;
    no_answer_.stop();
    if (shared_->wanted != 0 || shared_->busy) no_answer_.start();
  }
  // A count asked before the window counted again itself is stale.
  if (look.generation != generation_) look.counted = false;
  // Shown already, unless the timed check's blinking waits for it.
  if (look.sequence <= shown_through_ && !look.timed) look.counted = false;
  SetReachable(readable);
  emit Looked(look);
}

void ShareWatch::SetReachable(bool reachable) {
  if (reachable == reachable_) return;
  reachable_ = reachable;
  emit ReachableChanged(reachable);
}

}  // namespace app
