-- Tasks whose readiness may have changed since the scheduler last applied its
-- readiness rule to them, so the rule reads only these and not every planned
-- and ready task of the run. Kept by triggers, whoever writes the tasks and
-- edges: a task enters the queue when it is created or moved into "planned"
-- or "ready" from another status, when an edge of it is added or removed,
-- and when a task it depends on becomes or stops being "done" (or is
-- removed). The rule empties a run's queue after applying itself to it. The
-- rule itself is stated once, in dirigo/store/readiness.h.
CREATE TABLE IF NOT EXISTS task_readiness_queue (
  run_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  PRIMARY KEY (run_id, task_id)
) WITHOUT ROWID;

CREATE INDEX IF NOT EXISTS idx_task_dependencies_depends_on ON task_dependencies(run_id, depends_on_task_id, task_id);

CREATE TRIGGER IF NOT EXISTS trg_task_readiness_task_added AFTER INSERT ON tasks
WHEN NEW.status IN ('planned', 'ready')
BEGIN
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id) VALUES (NEW.run_id, NEW.task_id);
END;

CREATE TRIGGER IF NOT EXISTS trg_task_readiness_task_status AFTER UPDATE OF status ON tasks
WHEN NEW.status IS NOT OLD.status
BEGIN
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id)
    SELECT NEW.run_id, NEW.task_id
    WHERE NEW.status IN ('planned', 'ready') AND OLD.status NOT IN ('planned', 'ready');
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id)
    SELECT d.run_id, d.task_id FROM task_dependencies d
    WHERE (OLD.status = 'done') <> (NEW.status = 'done') AND d.run_id = NEW.run_id
      AND d.depends_on_task_id = NEW.task_id;
END;

CREATE TRIGGER IF NOT EXISTS trg_task_readiness_task_removed AFTER DELETE ON tasks
BEGIN
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id)
    SELECT d.run_id, d.task_id FROM task_dependencies d
    WHERE d.run_id = OLD.run_id AND d.depends_on_task_id = OLD.task_id;
END;

CREATE TRIGGER IF NOT EXISTS trg_task_readiness_edge_added AFTER INSERT ON task_dependencies
BEGIN
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id) VALUES (NEW.run_id, NEW.task_id);
END;

CREATE TRIGGER IF NOT EXISTS trg_task_readiness_edge_removed AFTER DELETE ON task_dependencies
BEGIN
  INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id) VALUES (OLD.run_id, OLD.task_id);
END;

-- A file made before the queue: every task the rule may move is queued once.
INSERT OR IGNORE INTO task_readiness_queue (run_id, task_id)
  SELECT run_id, task_id FROM tasks WHERE status IN ('planned', 'ready');
