#include "core/mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/cancel.h"
#include "core/mcp/line_reader.h"

namespace core::mcp {
namespace {

// Writes whole lines; once a write fails every later one is dropped.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void Write(const std::string& message) {
    std::string line = message + "\n";
    std::lock_guard<std::mutex> lock(mu_);
    size_t off = 0;
    while (!broken_ && off < line.size()) {
      ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        broken_ = true;
      }
    }
  }
  bool broken() {
    std::lock_guard<std::mutex> lock(mu_);
    return broken_;
  }

 private:
  int fd_;
  std::mutex mu_;
  bool broken_ = false;
};

// The calls in flight, by request id.
class Calls {
 public:
  enum class Start { kStarted, kDuplicate, kFull };
  // Registers a call under key with a fresh token in *token, unless a call
  // of that id is in flight or max are.
  Start Begin(const std::string& key, size_t max, const json::Value& progress_token,
              std::shared_ptr<CancelToken>* token) {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_.count(key)) return Start::kDuplicate;
    if (running_.size() >= max) return Start::kFull;
    *token = std::make_shared<CancelToken>();
    running_[key] = Entry{*token, false, false, progress_token, 0};
    return Start::kStarted;
  }
  // The call has its outcome: no progress is reported for it any more.
  // Whether it is to be answered (the client has not cancelled it).
  bool Answerable(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = running_.find(key);
    if (it == running_.end()) return false;
    it->second.finished = true;
    return !it->second.cancelled_by_client;
  }
  // Sends each running call that asked for progress its next notification.
  void ReportProgress(LineWriter& out) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [key, entry] : running_) {
      if (entry.progress_token.is_null() || entry.finished || entry.cancelled_by_client) continue;
      out.Write(ProgressNotification(entry.progress_token, ++entry.progress, "still running"));
    }
  }
  // Ends a call. The last thing a call's thread does with the server: once
  // the last call has ended, Serve returns.
  void Finish(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    running_.erase(key);
    idle_.notify_all();
  }
  // The client gave up on the call: stop it, and send it no reply.
  void Cancel(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = running_.find(key);
    if (it == running_.end()) return;
    it->second.cancelled_by_client = true;
    it->second.token->Cancel();
  }
  // Input ended: waits stop at once (and are answered as timed out), other
  // calls run to their end; returns when none is left.
  void StopAndWait() {
    std::unique_lock<std::mutex> lock(mu_);
    for (auto& [key, entry] : running_) entry.token->Cancel();
    idle_.wait(lock, [this] { return running_.empty(); });
  }

 private:
  struct Entry {
    std::shared_ptr<CancelToken> token;
    bool cancelled_by_client = false;
    bool finished = false;
    json::Value progress_token;
    int64_t progress = 0;
  };
  std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, Entry> running_;
};

// A thread that reports the progress of running calls at an interval until
// it is destroyed.
class ProgressTicker {
 public:
  ProgressTicker(Calls& calls, LineWriter& out, std::chrono::milliseconds every)
      : thread_([this, &calls, &out, every] {
          std::unique_lock<std::mutex> lock(mu_);
          while (!cv_.wait_for(lock, every, [this] { return stop_; })) {
            lock.unlock();
            calls.ReportProgress(out);
            lock.lock();
          }
        }) {}
  ~ProgressTicker() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

// Threads that run calls: started as calls need them, kept for the next
// ones (a thread and its allocator arena cost more to set up than a call).
class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // Runs job on an idle thread, or on a new one; false when none can start.
  bool Run(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(job));
    if (threads_.size() - busy_ >= jobs_.size()) {
      cv_.notify_one();
      return true;
    }
    try {
      threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;
    }
    return true;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_++;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      busy_--;
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t busy_ = 0;
  bool stop_ = false;
};

}  // namespace

void Serve(Protocol& protocol, const CallFunc& call, int in_fd, int out_fd, const ServeLimits& limits) {
  std::signal(SIGPIPE, SIG_IGN);  // a client gone away is a failed write, not a signal
  LineWriter out(out_fd);
  LineReader in(in_fd, limits.max_line_bytes);
  Calls calls;
  ProgressTicker ticker(calls, out, limits.progress_every);
  Workers workers;  // declared last: its threads are joined before the rest goes
  std::string line;
  while (!out.broken()) {
    LineReader::Read r = in.Next(&line);
    if (r == LineReader::Read::kEnd) break;
    if (r == LineReader::Read::kTooLong) {
      out.Write(protocol.TooLongReply(limits.max_line_bytes));
      continue;
    }
    Action a = protocol.Handle(line);
    switch (a.kind) {
      case Action::kNone: break;
      case Action::kReply: out.Write(a.reply); break;
      case Action::kCancel: calls.Cancel(a.key); break;
      case Action::kCall: {
        std::shared_ptr<CancelToken> token;
        Calls::Start started = calls.Begin(a.key, limits.max_calls, a.progress_token, &token);
        if (started == Calls::Start::kDuplicate) {
          out.Write(ErrorReply(a.id, -32600, "request id " + a.key + " is already in use by a call in progress"));
          break;
        }
        if (started == Calls::Start::kFull) {
          out.Write(protocol.BusyReply(a.id, limits.max_calls));
          break;
        }
        std::string key = a.key;
        json::Value id = a.id;
        auto run = [&protocol, &call, &out, &calls, token, a = std::move(a)] {
          CallOutcome outcome;
          {
            ScopedCancelToken scope(token.get());
            outcome = call(*a.tool, a.args);
          }
          if (calls.Answerable(a.key)) out.Write(protocol.CallReply(a.id, a.modern, outcome));
          calls.Finish(a.key);
        };
        if (!workers.Run(std::move(run))) {  // no thread could start: as busy as it gets
          calls.Finish(key);
          out.Write(protocol.BusyReply(id, limits.max_calls));
        }
        break;
      }
    }
  }
  calls.StopAndWait();
}

}  // namespace core::mcp
