// A throwaway PostgreSQL server for tests: Debian's server programs
// (initdb, pg_ctl) start a cluster in a temporary folder, listening on a Unix
// socket in that folder only, on first use; it is stopped and removed when
// the test process exits. As root (the server refuses to run as root) the
// cluster belongs to the "postgres" account, through runuser.
#pragma once

#include <string>

namespace core::testing {

class PgCluster {
 public:
  // The cluster of this test process, started on first use; nullptr, with
  // the reason in *why, when it cannot start (no server programs, say).
  static PgCluster* Shared(std::string* why);
  // A new empty database on the cluster: its connection URI.
  std::string NewDatabase();
  // The URI of a database with this name (which need not exist).
  std::string Uri(const std::string& database) const;

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

 private:
  PgCluster() = default;
  bool Start(std::string* why);
  std::string dir_;     // data directory and socket directory
  std::string bindir_;  // where initdb and pg_ctl are
  bool as_postgres_ = false;
  int databases_ = 0;
};

}  // namespace core::testing
