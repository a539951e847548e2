// A throwaway PostgreSQL server for tests: Debian's server programs
// (initdb, pg_ctl) start a cluster in a temporary folder, listening on a Unix
// socket in that folder only; it is stopped and removed when its owner ends
// it (the shared cluster: when the test process exits), and by a watchdog
// process when the test process dies without exiting (aborted, killed on a
// timeout). As root (the server
// refuses to run as root) the cluster belongs to the "postgres" account,
// through runuser.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace core::testing {

class PgCluster {
 public:
  // The cluster of this test process, started on first use; nullptr, with
  // the reason in *why, when it cannot start (no server programs, say).
  static PgCluster* Shared(std::string* why);
  // A cluster of the caller's own, for tests that stop or restart the server
  // or need few connection slots (max_connections, none reserved for the
  // superuser); stopped and removed when the pointer ends. nullptr, with the
  // reason in *why, when it cannot start.
  static std::unique_ptr<PgCluster> StartOwn(std::string* why, int max_connections = 200);
  // A new empty database on the cluster, encoding SQL_ASCII (text stored as
  // given, as in SQLite): its connection URI.
  std::string NewDatabase();
  // The URI of a database with this name (which need not exist).
  std::string Uri(const std::string& database) const;
  // The folder the server's socket is in (the URI's host).
  const std::string& socket_dir() const { return dir_; }

  // Stops the server at once (clients are cut off); true when it stopped.
  bool Stop(std::string* why);
  // Starts the stopped server and waits until it accepts connections.
  bool Start(std::string* why);
  // Stops then starts.
  bool Restart(std::string* why) { return Stop(why) && Start(why); }

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

 private:
  PgCluster() = default;
  bool Init(std::string* why);
  bool Run(std::vector<std::string> args, std::string* why) const;
  void StartWatchdog();
  std::string dir_;     // data directory and socket directory
  std::string bindir_;  // where initdb and pg_ctl are
  bool as_postgres_ = false;
  int max_connections_ = 200;
  bool running_ = false;
  int databases_ = 0;
  int watchdog_pipe_ = -1;
};

}  // namespace core::testing
