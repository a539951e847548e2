-- A run's tasks in the order boards show them (oldest first, ties by id), so
-- that one page of a large run is read without sorting the whole run.
CREATE INDEX IF NOT EXISTS idx_tasks_run_created ON tasks(run_id, created_at, task_id);
