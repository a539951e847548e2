// DirigoStore: the scheduler's operations over one open coordination
// database. Every operation runs in one transaction that is rolled back on
// any failure, and re-applies the derived state (readiness, run status) it
// depends on inside that transaction.
#pragma once

#include <string>
#include <vector>

#include "core/sqlite.h"
#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo {

struct CreateRunInput {
  std::string run_id;
  std::string goal;
  std::string summary;
};

struct AddTaskInput {
  std::string run_id;
  std::string task_id;
  std::string title;
  std::string summary;
  std::string default_to;
  std::string acceptance_json;
  std::string priority;
  std::string spec_file;
  std::string spec_sha;
  std::string spec_body;
  std::string check_profile;
  std::vector<std::string> required_checks;
  std::vector<std::string> allowed_paths;
  std::vector<std::string> blocked_paths;
  std::string metadata_json;
};

struct AddDependencyInput {
  std::string run_id;
  std::string task_id;
  std::string depends_on_task_id;
};

struct ListReadyInput {
  std::string run_id;
  int64_t limit = 0;
};

class DirigoStore {
 public:
  explicit DirigoStore(core::Db& db) : db_(db) {}

  core::Result<Run> CreateRun(const CreateRunInput& in);
  core::Result<Task> AddTask(const AddTaskInput& in);
  core::Result<TaskDependency> AddDependency(const AddDependencyInput& in);
  core::Result<std::vector<Task>> ListReadyTasks(const ListReadyInput& in);
  core::Result<RunOverview> GetRunOverview(const std::string& run_id);

  core::Db& db() { return db_; }

 private:
  core::Db& db_;
};

}  // namespace dirigo
