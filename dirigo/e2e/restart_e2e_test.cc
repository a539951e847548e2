// A PostgreSQL server that restarts, or a link that goes silent, under the
// programs: waiters (`inbox watch`, `inbox wait-reply`, `dirigo wait` and
// the dashboard's stream) reconnect and deliver what was written after the
// restart, each once; a command issued during the outage succeeds once the
// server is back; a wait on a silent link ends by its deadline plus a
// second; racing workers lose and double nothing across a restart.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/db/db.h"
#include "core/strutil.h"
#include "core/testing/pg_cluster.h"
#include "core/testing/test_support.h"

namespace {

using core::testing::ParseJson;
using core::testing::ProgramPath;
using core::testing::RunResult;
using Clock = std::chrono::steady_clock;

// Prepends the program's path and `--db db` to args, so each call runs as `program --db db
// args...` and returns what core::testing::Run reports.
RunResult Program(const std::string& program, const std::string& db, std::vector<std::string> args) {
  args.insert(args.begin(), {ProgramPath(program), "--db", db});
  return core::testing::Run(args);
}

// Runs one program on a background thread.
class Background {
 public:
  // The thread starts in the initializer list. Members are built in declaration order, so
  // started_, elapsed_ and result_ exist before the lambda writes them because thread_ is declared
  // last. Moving thread_ above them would let the thread touch unconstructed fields.
  Background(const std::string& program, const std::string& db, std::vector<std::string> args)
      : thread_([this, program, db, args] {
          result_ = Program(program, db, args);
          elapsed_ = Clock::now() - started_;
        }) {}
  // Joining here keeps the thread from writing result_ and elapsed_ into a destroyed object when a
  // test ends early without calling Wait.
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  // The first call joins, and later calls return the stored result. The join is also what makes
  // reading result_ from the test thread well ordered with the thread's write.
  const RunResult& Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }
  // Time from construction to the program's exit. It holds zero until the thread finishes, so it
  // is read only after Wait.
  double seconds() const { return std::chrono::duration<double>(elapsed_).count(); }

 private:
  Clock::time_point started_ = Clock::now();
  Clock::duration elapsed_{};
  RunResult result_;
  std::thread thread_;
};

// The event cursor as text, 0 on an empty events table thanks to COALESCE. Waiters started "after"
// it see only events written later.
std::string MaxEvent(const std::string& db) {
  return core::testing::QueryScalar(db, "SELECT COALESCE(MAX(event_id), 0) FROM events");
}

// `dirigo serve` on a free port, and a reader of its event stream that
// collects everything it is sent.
class Dashboard {
 public:
  explicit Dashboard(const std::string& db) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::string program = ProgramPath("dirigo");
      execl(program.c_str(), program.c_str(), "--db", db.c_str(), "serve", "--listen", "127.0.0.1:0",
            static_cast<char*>(nullptr));
      // Reached only if execl failed; _exit leaves the test's atexit handlers and gtest state in
      // the child untouched.
      _exit(127);
    }
    // The parent closes its write end so that read sees end of file if the child dies before
    // printing a line, instead of blocking forever.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m, std::regex(":(\\d+)/"))) port_ = std::stoi(m[1]);
  }
  ~Dashboard() {
    // stop_ is set before the join; the reader checks it at least every 100 ms (its poll timeout),
    // so the join cannot hang on a silent stream.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

  // Opens the stream after cursor and reads it on a thread.
  void Follow(int64_t cursor) {
    // This request has no `Connection: close`, so the server keeps the stream open. `after=cursor`
    // asks only for events past the cursor.
    int fd = Connect();
    std::string req = "GET /api/stream?after=" + std::to_string(cursor) +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    // Raw bytes, HTTP headers included, are appended under mu_. A read of 0 or an error (server
    // closed or killed) ends the thread and closes the socket.
    reader_ = std::thread([this, fd] {
      char buf[4096];
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mu_);
        stream_.append(buf, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  // Returns a copy under the lock, so callers can parse it while the reader goes on appending.
  std::string stream() {
    std::lock_guard<std::mutex> lock(mu_);
    return stream_;
  }
  // The status code of a GET of path.
  int Get(const std::string& path) {
    // `Connection: close` makes the server end the reply, so the read loop ends at end of file.
    // The status comes from the first line, or -1 if that line does not match.
    int fd = Connect();
    std::string req =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    close(fd);
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("^HTTP/1.1 (\\d+)"))) return std::stoi(m[1]);
    return -1;
  }

 private:
  // A failed connect is recorded as a non-fatal test failure, but the descriptor is still returned
  // and used.
  int Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string stream_;
  std::thread reader_;
};

// The ids of the stream's events, in the order sent.
std::vector<std::string> StreamIds(const std::string& stream) {
  std::vector<std::string> ids;
  // One event id either after a newline or at the very start of the text. The two alternatives
  // fill different groups, so the loop below takes whichever matched. Example: "id: 7\n…\n\nid:
  // 9\n" gives {"7","9"}.
  std::regex id("\nid: (\\d+)\n|^id: (\\d+)\n");
  for (auto it = std::sregex_iterator(stream.begin(), stream.end(), id); it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  return ids;
}

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The tests below stop, start and restart this cluster. When none can be started, the test is
    // skipped with the reason.
    cluster_ = core::testing::PgCluster::StartOwn(&why);
    if (!cluster_) GTEST_SKIP() << "PostgreSQL variant skipped: " << why;
    db_ = cluster_->NewDatabase();
  }
  std::unique_ptr<core::testing::PgCluster> cluster_;
  std::string db_;
};

TEST_F(RestartTest, WaitersAndTheDashboardDeliverWhatIsWrittenAfterARestartOnce) {
  ASSERT_EQ(Program("dirigo", db_, {"run", "init", "--run", "r1", "--goal", "g"}).code, 0);
  RunResult sent = Program("inbox", db_, {"--json", "send", "--from", "leader", "--to", "w", "--subject", "s"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  std::string thread = sent.Json()["data"]["thread"]["thread_id"].text();
  // Taken after the run and the first thread exist, so only what is written from here on is
  // expected by the waiters and the stream.
  std::string cursor = MaxEvent(db_);

  Dashboard dashboard(db_);
  ASSERT_GT(dashboard.port(), 0);
  dashboard.Follow(std::stoll(cursor));
  Background watch("inbox", db_,
                   {"--json", "watch", "--agent", "w2", "--after-event", cursor, "--timeout-seconds", "30"});
  Background reply("inbox", db_, {"--json", "wait-reply", "--thread", thread, "--timeout-seconds", "30"});
  Background leader(
      "dirigo", db_,
      {"--json", "wait", "--run", "r1", "--after-event", cursor, "--for", "task_added", "--timeout-seconds", "30"});
  // 700 ms gives the stream and the three waiters time to connect and start waiting before the
  // server goes down. Without it they might only start after the restart and test nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  std::string why;
  ASSERT_TRUE(cluster_->Stop(&why)) << why;
  // A command issued while the server is down waits for it within its busy
  // timeout.
  Background during("dirigo", db_, {"task", "add", "--run", "r1", "--task", "T1", "--title", "t"});
  // The command starts while the server is down and must still be waiting when the server returns
  // three seconds later.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(cluster_->Start(&why)) << why;
  const RunResult& added = during.Wait();
  EXPECT_EQ(added.code, 0) << added.err;
  // Written after the restart: a message to w2 for `watch` and a reply on the thread for
  // `wait-reply`. The task added during the outage is what the leader's wait expects.
  EXPECT_EQ(Program("inbox", db_, {"send", "--from", "leader", "--to", "w2", "--subject", "after"}).code, 0);
  EXPECT_EQ(
      Program("inbox", db_, {"reply", "--from", "leader", "--to", "w", "--thread", thread, "--summary", "a"}).code, 0);

  const RunResult& w = watch.Wait();
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(w.Json()["data"]["event"]["summary"].text(), "after") << w.out;
  const RunResult& r = reply.Wait();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["data"]["message"]["summary"].text(), "a") << r.out;
  const RunResult& l = leader.Wait();
  ASSERT_EQ(l.code, 0) << l.err;
  EXPECT_EQ(l.Json()["data"]["events"][0]["task_id"].text(), "T1") << l.out;

  // The stream: every event after the cursor, each once, in order.
  // (A restart may skip ids: the server logs its sequences ahead.)
  std::vector<std::string> want;
  // The expected ids come from the database, not from a count of events, because sequence values
  // after a restart need not be consecutive.
  for (const auto& row :
       core::testing::QueryRows(db_, "SELECT event_id FROM events WHERE event_id > ? ORDER BY event_id", {cursor})) {
    want.push_back(row[0]);
  }
  ASSERT_EQ(want.size(), 4u);  // task added and ready, the new thread, the reply
  // Delivery on the stream is asynchronous, so it is polled for up to 10 s before the final
  // comparison.
  auto until = Clock::now() + std::chrono::seconds(10);
  while (StreamIds(dashboard.stream()) != want && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(StreamIds(dashboard.stream()), want) << dashboard.stream();
  // Pages are served again on the new connection.
  EXPECT_EQ(dashboard.Get("/runs/r1"), 200);
}

// A relay between a client and the server's socket that can go silent:
// it then keeps every connection open and passes nothing, as a cut network
// does.
class SilentRelay {
 public:
  // Listens on dir/.s.PGSQL.5432, the socket file that libpq opens under a host directory for the
  // default port. Any stale file is unlinked first so bind succeeds.
  SilentRelay(const std::string& dir, const std::string& server_dir) : dir_(dir), server_dir_(server_dir) {
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = Address(dir_);
    unlink(a.sun_path);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 16), 0);
    thread_ = std::thread([this] { Loop(); });
  }
  // Loop never closes a socket, so connections stay open even when they fall out of the peer map.
  // Every descriptor is closed here, after the loop has stopped.
  ~SilentRelay() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
    close(listener_);
  }
  void GoSilent() { silent_ = true; }

 private:
  static sockaddr_un Address(const std::string& dir) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = dir + "/.s.PGSQL.5432";
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
  }
  // Every 50 ms it polls the listener and every mapped socket. A new client gets its own
  // connection to the real server, mapped both ways. Data read from one side goes to its peer. On
  // end of file or an error, both entries are dropped.
  void Loop() {
    std::map<int, int> peer;
    while (!stop_) {
      std::vector<pollfd> ps{{listener_, POLLIN, 0}};
      for (auto& [fd, other] : peer) ps.push_back({fd, POLLIN, 0});
      if (poll(ps.data(), ps.size(), 50) <= 0) continue;
      if (ps[0].revents & POLLIN) {
        int client = accept(listener_, nullptr, nullptr);
        int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = Address(server_dir_);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          peer[client] = server;
          peer[server] = client;
          fds_.push_back(client);
          fds_.push_back(server);
        }
      }
      // Index 0 is the listener. ps was built before any accept in this round, so a freshly mapped
      // pair is first polled in the next round.
      for (size_t i = 1; i < ps.size(); ++i) {
        if (!(ps[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[8192];
        ssize_t n = read(ps[i].fd, buf, sizeof buf);
        if (n <= 0) {
          // The peer's entry is erased before this fd's own. Erasing in the other order would make
          // peer[fd] insert a new entry and erase the wrong key.
          peer.erase(peer[ps[i].fd]);
          peer.erase(ps[i].fd);
          continue;
        }
        // When silent, bytes are still read but dropped, so both ends see an open, idle connection
        // rather than a closed one.
        if (!silent_) (void)!write(peer[ps[i].fd], buf, static_cast<size_t>(n));
      }
    }
  }
  std::string dir_, server_dir_;
  int listener_ = -1;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false}, silent_{false};
  std::thread thread_;
};

TEST_F(RestartTest, AWaitOnASilentLinkEndsByItsDeadlinePlusASecond) {
  RunResult sent = Program("inbox", db_, {"--json", "send", "--from", "leader", "--to", "w", "--subject", "s"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  std::string thread = sent.Json()["data"]["thread"]["thread_id"].text();
  core::testing::TempDir relay_dir("restart-relay");
  SilentRelay relay(relay_dir.path(), cluster_->socket_dir());
  // Keeps db_ up to "?host=" and points the host at the relay's directory, so this client reaches
  // the server only through the relay.
  std::string through = db_.substr(0, db_.find("?host=")) + "?host=" + relay_dir.path();

  Background waiting("inbox", through, {"--json", "wait-reply", "--thread", thread, "--timeout-seconds", "2"});
  // 400 ms lets the waiter connect and start waiting before the link goes quiet. Its deadline is 2
  // s, and the check below allows one second more.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  relay.GoSilent();
  const RunResult& r = waiting.Wait();
  EXPECT_LE(waiting.seconds(), 3.0) << r.out << r.err;
  EXPECT_EQ(r.code, 50) << r.out << r.err;
  EXPECT_NE(r.Json()["error"]["message"].text().find("lost"), std::string::npos) << r.out;
}

// Eight worker processes claim and finish sixteen threads while the server
// restarts once. A worker whose command lost its connection asks again, and
// learns from the database whether its first try had landed. Every thread
// ends done, claimed once, with one lease and one result.
TEST_F(RestartTest, EightRacingWorkersAcrossARestartDoubleAndLoseNothing) {
  constexpr int kThreads = 16;
  constexpr int kWorkers = 8;
  std::vector<std::string> ids;
  for (int i = 0; i < kThreads; i++) {
    RunResult s = Program(
        "inbox", db_, {"--json", "send", "--from", "leader", "--to", "pool", "--subject", "job " + std::to_string(i)});
    ASSERT_EQ(s.code, 0) << s.err;
    ids.push_back(s.Json()["data"]["thread"]["thread_id"].text());
  }
  auto scalar = [&](const std::string& sql, const std::string& param) {
    return core::testing::QueryScalar(db_, sql, {param});
  };

  std::mutex mu;
  std::map<std::string, int> wins;
  std::vector<std::string> unexpected;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; w++) {
    workers.emplace_back([&, w] {
      std::string agent = "worker-" + std::to_string(w);
      for (int k = 0; k < kThreads; k++) {
        // Each worker starts at offset 2*w, so the eight workers start at threads 0, 2, …, 14 and
        // each walks all sixteen. Worker 3, for example, tries 6 through 15, then 0 through 5, so
        // every thread is contended.
        const std::string& id = ids[(k + w * 2) % kThreads];
        RunResult c = Program("inbox", db_, {"claim", "--agent", agent, "--thread", id});
        // Recorded before the retries, because a claim whose connection dropped may still have
        // committed. Only in that case is the lease table consulted below.
        bool lost = c.code == 50;
        // Up to 20 more tries, 200 ms apart (about 4 s), cover the restart window.
        for (int again = 0; c.code == 50 && again < 20; again++) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          c = Program("inbox", db_, {"claim", "--agent", agent, "--thread", id});
        }
        // Ownership is either a clean success, or a lost first try and a lease that now names this
        // agent. For example, the first try commits, the link drops, and the retry is refused
        // because the lease exists, yet the lease shows this agent.
        bool mine = c.code == 0 || (lost && scalar("SELECT agent_id FROM leases WHERE thread_id = ?", id) == agent);
        // Exit 20 or 30 without ownership is taken as losing the race and is not counted. Any
        // other outcome is recorded as unexpected.
        if (!mine && (c.code == 20 || c.code == 30)) continue;
        if (!mine) {
          std::lock_guard<std::mutex> lock(mu);
          unexpected.push_back("claim: exit " + std::to_string(c.code) + " " + c.err);
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(mu);
          // Counts claims per thread across all workers. The checks below need exactly one per
          // thread.
          wins[id]++;
        }
        RunResult d = Program("inbox", db_, {"done", "--agent", agent, "--thread", id, "--summary", "ok"});
        bool done_lost = d.code == 50;
        for (int again = 0; d.code == 50 && again < 20; again++) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          d = Program("inbox", db_, {"done", "--agent", agent, "--thread", id, "--summary", "ok"});
        }
        // The same rule as for claims: a lost first try counts as landed if the thread already
        // reads done.
        bool landed =
            d.code == 0 || (done_lost && scalar("SELECT status FROM threads WHERE thread_id = ?", id) == "done");
        if (!landed) {
          std::lock_guard<std::mutex> lock(mu);
          unexpected.push_back("done: exit " + std::to_string(d.code) + " " + d.err);
        }
        // Each claimed thread this worker completed. The restart below waits for four of them.
        finished++;
      }
    });
  }
  // The restart, once a quarter of the work is through.
  auto until = Clock::now() + std::chrono::seconds(30);
  while (finished < kThreads / 4 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string why;
  EXPECT_TRUE(cluster_->Restart(&why)) << why;
  // All workers are joined before wins and unexpected are read, so no lock is needed below.
  for (auto& t : workers) t.join();

  EXPECT_TRUE(unexpected.empty()) << core::Join(unexpected, "\n");
  // Sixteen keys means every thread was won. One per key, checked next, means none was won twice.
  EXPECT_EQ(wins.size(), static_cast<size_t>(kThreads));
  for (const auto& [id, n] : wins) EXPECT_EQ(n, 1) << "winners on " << id;
  // The database must agree: each thread is done, with one lease row and one result message.
  for (const auto& id : ids) {
    EXPECT_EQ(scalar("SELECT status FROM threads WHERE thread_id = ?", id), "done") << id;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM leases WHERE thread_id = ?", id), "1") << id;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE thread_id = ? AND kind = 'result'", id), "1") << id;
  }
}

}  // namespace
