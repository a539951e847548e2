// A throwaway PostgreSQL server for tests: Debian's server programs
// (initdb, pg_ctl) start a cluster in a temporary folder, listening on a Unix
// socket in that folder only, on first use; it is stopped and removed when
// the test process exits, and by a watchdog process when the test process
// dies without exiting (aborted, killed on a timeout). As root (the server
// refuses to run as root) the cluster belongs to the "postgres" account,
// through runuser.
#pragma once

#include <string>
#include <vector>

namespace core::testing {

class PgCluster {
 public:
  // The cluster of this test process, started on first use; nullptr, with
  // the reason in *why, when it cannot start (no server programs, say).
  static PgCluster* Shared(std::string* why);
  // A new empty database on the cluster, encoding SQL_ASCII (text stored as
  // given, as in SQLite): its connection URI.
  std::string NewDatabase();
  // The URI of a database with this name (which need not exist).
  std::string Uri(const std::string& database) const;

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

 private:
  PgCluster() = default;
  bool Start(std::string* why);
  void StartWatchdog(const std::vector<std::string>& prefix);
  std::string dir_;     // data directory and socket directory
  std::string bindir_;  // where initdb and pg_ctl are
  bool as_postgres_ = false;
  int databases_ = 0;
  int watchdog_pipe_ = -1;
};

}  // namespace core::testing
