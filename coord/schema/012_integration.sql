-- The integration branch of a run: where finished code work is merged, the
-- repository it lives in, the commit it started at, and the head whose
-- merges this database has recorded. After a crash the branch may be ahead
-- of that head; the next integrate records what it finds there.
CREATE TABLE IF NOT EXISTS run_integrations (
  run_id TEXT PRIMARY KEY,
  branch_name TEXT NOT NULL,
  repo_root TEXT NOT NULL,
  base_commit TEXT NOT NULL,
  head_commit TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

-- What the code of an attempt did beyond its workspace: the remote its branch
-- was pushed to for a worker on another machine, and its integration: status
-- empty while not integrated, integrated with the merge commit, or conflicted
-- with the paths and the integration head it conflicted with.
CREATE TABLE IF NOT EXISTS attempt_integrations (
  run_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  attempt_no INTEGER NOT NULL,
  remote_name TEXT NOT NULL DEFAULT '',
  remote_url TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  merge_commit TEXT NOT NULL DEFAULT '',
  onto_commit TEXT NOT NULL DEFAULT '',
  conflict_paths_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (run_id, task_id, attempt_no)
);
