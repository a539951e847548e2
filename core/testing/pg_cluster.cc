#include "core/testing/pg_cluster.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  return Run({bindir_ + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8",
              "--locale=C.UTF-8", "--no-sync"},
             why);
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

PgCluster::~PgCluster() {
  std::string why;
  if (!dir_.empty() && running_) (void)Stop(&why);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::Uri(const std::string& database) const {
  return "postgresql://postgres@/" + database + "?host=" + dir_;
}

std::string PgCluster::NewDatabase() {
  std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  auto admin = Db::Open(Uri("postgres"), DbOpenOptions());
  if (admin.ok()) (void)(*admin)->Exec("CREATE DATABASE " + name);
  return Uri(name);
}

}  // namespace core::testing
