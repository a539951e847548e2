// End-to-end fixture for the scheduler's control and reconcile tests: a run
// r1 whose tasks default to worker "w", analysis dispatch, and workers
// played through the built inbox.
#pragma once

#include <string>
#include <vector>

#include "dirigo/e2e/harness.h"

namespace dirigo::testing {

class RunTest : public DirigoTest {
 protected:
  void SetUp() override {
    DirigoTest::SetUp();
    Ok({"run", "init", "--run", "r1", "--goal", "g"});
  }
  void AddTask(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"task", "add",     "--run",       "r1",           "--task",
                                     id,     "--title", "Title " + id, "--default-to", "w"};
    args.insert(args.end(), extra.begin(), extra.end());
    Ok(args);
  }
  // The thread of the task's latest attempt.
  std::string Thread(const std::string& id) {
    return One("SELECT thread_id FROM task_attempts WHERE task_id = '" + id + "' ORDER BY attempt_no DESC");
  }
  // Dispatches in analysis mode and returns the thread id.
  std::string Dispatch(const std::string& id) {
    Ok({"dispatch", "--run", "r1", "--task", id, "--execution-mode", "analysis"});
    return Thread(id);
  }
  CmdResult Inbox(std::vector<std::string> args) {
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  }
  void Worker(std::vector<std::string> args) {
    CmdResult r = Inbox(args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
};

}  // namespace dirigo::testing
