#include "core/testing/pg_cluster.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "core/db/db.h"
#include "core/subprocess.h"

namespace core::testing {
namespace {

// The newest installed server's programs, or "".
std::string FindBinDir() {
  std::error_code ec;
  std::string best;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    std::string bin = e.path().string() + "/bin";
    if (std::filesystem::exists(bin + "/pg_ctl") && bin > best) best = bin;
  }
  return best;
}

}  // namespace

PgCluster* PgCluster::Shared(std::string* why) {
  static std::unique_ptr<PgCluster> cluster;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto c = std::unique_ptr<PgCluster>(new PgCluster());
    if (c->Start(&failure)) cluster = std::move(c);
  }
  if (!cluster) *why = failure;
  return cluster.get();
}

bool PgCluster::Start(std::string* why) {
  bindir_ = FindBinDir();
  if (bindir_.empty()) {
    *why = "no PostgreSQL server programs under /usr/lib/postgresql (Debian package postgresql)";
    return false;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "pg-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    *why = "mkdtemp failed";
    return false;
  }
  dir_ = tmpl;
  as_postgres_ = geteuid() == 0;
  std::vector<std::string> prefix;
  if (as_postgres_) {
    struct passwd* pw = getpwnam("postgres");
    if (!pw) {
      *why = "running as root and there is no postgres account";
      return false;
    }
    if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      *why = "chown " + dir_ + " failed";
      return false;
    }
    prefix = {"runuser", "-u", "postgres", "--"};
  }
  auto run = [&](std::vector<std::string> args) -> bool {
    args.insert(args.begin(), prefix.begin(), prefix.end());
    auto r = RunProcess(args, ProcessOptions());
    if (!r.ok() || r->exit_code != 0) {
      *why = args[prefix.size()] + " failed: " + (r.ok() ? r->err + r->out : r.status().message());
      return false;
    }
    return true;
  };
  std::string data = dir_ + "/data";
  if (!run({bindir_ + "/initdb", "-D", data, "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8",
            "--no-sync"})) {
    return false;
  }
  if (!run({bindir_ + "/pg_ctl", "-D", data, "-l", dir_ + "/server.log", "-w", "-o",
            "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c max_connections=200", "start"})) {
    return false;
  }
  StartWatchdog(prefix);
  return true;
}

// A process of its own session waits on a pipe only this process writes to;
// when this process ends by any means (an abort, a signal, a test runner's
// timeout), the pipe closes and the watchdog stops the server and removes
// the folder. After a normal exit it finds both gone and does nothing.
void PgCluster::StartWatchdog(const std::vector<std::string>& prefix) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string stop;
  for (const std::string& p : prefix) stop += p + " ";
  stop += bindir_ + "/pg_ctl -D '" + dir_ + "/data' -m immediate -w stop";
  std::string script = "read _; [ -d '" + dir_ + "/data' ] && { " + stop + "; rm -rf '" + dir_ + "'; }";
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setsid();
    dup2(fds[0], 0);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return;
  }
  watchdog_pipe_ = fds[1];  // held open (close-on-exec) until this process ends
}

PgCluster::~PgCluster() {
  std::vector<std::string> args;
  if (as_postgres_) args = {"runuser", "-u", "postgres", "--"};
  args.insert(args.end(), {bindir_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
  (void)RunProcess(args, ProcessOptions());
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::Uri(const std::string& database) const {
  return "postgresql://postgres@/" + database + "?host=" + dir_;
}

std::string PgCluster::NewDatabase() {
  std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  auto admin = Db::Open(Uri("postgres"), DbOpenOptions());
  // Text is kept as the bytes given, as SQLite keeps it (see the README on
  // a team database's encoding).
  if (admin.ok()) {
    (void)(*admin)->Exec("CREATE DATABASE " + name +
                         " ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  }
  return Uri(name);
}

}  // namespace core::testing
