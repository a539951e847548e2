#include "core/testing/pg_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    cluster = StartOwn(&failure);
  }
  if (!cluster) *why = failure;
  return cluster.get();
}

std::unique_ptr<PgCluster> PgCluster::StartOwn(std::string* why, int max_connections) {
  auto c = std::unique_ptr<PgCluster>(new PgCluster());
  c->max_connections_ = max_connections;
  // A cluster whose set-up failed halfway is removed by its destructor.
  if (!c->Init(why) || !c->Start(why)) return nullptr;
  return c;
}

bool PgCluster::Run(std::vector<std::string> args, std::string* why) const {
  if (as_postgres_) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
  auto r = RunProcess(args, ProcessOptions());
  if (!r.ok() || r->exit_code != 0) {
    *why = args[as_postgres_ ? 4 : 0] + " failed: " + (r.ok() ? r->err + r->out : r.status().message());
    return false;
  }
  return true;
}

bool PgCluster::Init(std::string* why) {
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
  }
  if (!Run({bindir_ + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8",
            "--locale=C.UTF-8", "--no-sync"},
           why)) {
    return false;
  }
  StartWatchdog();
  return true;
}

bool PgCluster::Start(std::string* why) {
  if (running_) return true;
  running_ = Run({bindir_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-o",
                  "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c max_connections=" +
                      std::to_string(max_connections_) + " -c superuser_reserved_connections=0",
                  "start"},
                 why);
  return running_;
}

bool PgCluster::Stop(std::string* why) {
  if (!running_) return true;
  if (!Run({bindir_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, why)) return false;
  running_ = false;
  return true;
}

namespace {

// Runs argv to its end; only async-signal-safe calls, for use after fork.
void RunAndWait(char* const* argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  if (pid > 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

// A process of its own session waits on a pipe only this process writes to;
// when this process ends by any means (an abort, a signal, a test runner's
// timeout), the pipe closes and the watchdog stops the server and removes
// the folder. After a normal exit the folder is gone: pg_ctl finds no
// cluster and rm finds nothing.
void PgCluster::StartWatchdog() {
  std::vector<std::string> stop = {bindir_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"};
  if (as_postgres_) stop.insert(stop.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  std::vector<std::string> remove = {"/bin/rm", "-rf", "--", dir_};
  // Argument vectors built before fork: the child may only make
  // async-signal-safe calls.
  auto argv_of = [](std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
  };
  std::vector<char*> stop_argv = argv_of(stop);
  std::vector<char*> remove_argv = argv_of(remove);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    close(fds[1]);
    char byte;
    while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    RunAndWait(stop_argv.data());
    RunAndWait(remove_argv.data());
    _exit(0);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return;
  }
  watchdog_pipe_ = fds[1];  // held open (close-on-exec) until this process ends
}

PgCluster::~PgCluster() {
  std::string why;
  if (!dir_.empty() && running_) (void)Stop(&why);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  if (watchdog_pipe_ >= 0) close(watchdog_pipe_);  // the watchdog finds nothing left and ends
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
