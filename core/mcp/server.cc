#include "core/mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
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
  bool Has(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    return running_.count(key) > 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return running_.size();
  }
  std::shared_ptr<CancelToken> Start(const std::string& key) {
    auto token = std::make_shared<CancelToken>();
    std::lock_guard<std::mutex> lock(mu_);
    running_[key] = Entry{token, false};
    return token;
  }
  // Whether the call is to be answered (the client has not cancelled it).
  bool Answerable(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = running_.find(key);
    return it != running_.end() && !it->second.cancelled_by_client;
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
  };
  std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, Entry> running_;
};

}  // namespace

void Serve(Protocol& protocol, const CallFunc& call, int in_fd, int out_fd, const ServeLimits& limits) {
  std::signal(SIGPIPE, SIG_IGN);  // a client gone away is a failed write, not a signal
  LineWriter out(out_fd);
  LineReader in(in_fd, limits.max_line_bytes);
  Calls calls;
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
      case Action::kNone:
        break;
      case Action::kReply:
        out.Write(a.reply);
        break;
      case Action::kCancel:
        calls.Cancel(a.key);
        break;
      case Action::kCall: {
        if (calls.Has(a.key)) {
          out.Write(ErrorReply(a.id, -32600, "request id " + a.key + " is already in use by a call in progress"));
          break;
        }
        if (calls.Count() >= limits.max_calls) {
          out.Write(protocol.BusyReply(a.id, limits.max_calls));
          break;
        }
        std::shared_ptr<CancelToken> token = calls.Start(a.key);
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
        // No exception leaves the server: a thread that cannot start is
        // reported like a full server.
        try {
          std::thread(std::move(run)).detach();
        } catch (const std::system_error&) {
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
