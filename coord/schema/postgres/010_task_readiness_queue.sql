-- The readiness queue of 010_task_readiness_queue.sql for PostgreSQL: the
-- same table, index and five triggers (same names, same rules), each trigger
-- running a function of its own. Created only when missing, as the rest of
-- the schema is. The rule the queue feeds is stated in
-- dirigo/store/readiness.h.
CREATE TABLE IF NOT EXISTS task_readiness_queue (
  run_id TEXT COLLATE "C" NOT NULL,
  task_id TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (run_id, task_id)
);

CREATE INDEX IF NOT EXISTS idx_task_dependencies_depends_on ON task_dependencies(run_id, depends_on_task_id, task_id);

CREATE OR REPLACE FUNCTION trg_task_readiness_task_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.status IN ('planned', 'ready') THEN
    INSERT INTO task_readiness_queue (run_id, task_id) VALUES (NEW.run_id, NEW.task_id) ON CONFLICT DO NOTHING;
  END IF;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION trg_task_readiness_task_status() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.status IS DISTINCT FROM OLD.status THEN
    INSERT INTO task_readiness_queue (run_id, task_id)
      SELECT NEW.run_id, NEW.task_id
      WHERE NEW.status IN ('planned', 'ready') AND OLD.status NOT IN ('planned', 'ready')
      ON CONFLICT DO NOTHING;
    INSERT INTO task_readiness_queue (run_id, task_id)
      SELECT d.run_id, d.task_id FROM task_dependencies d
      WHERE (OLD.status = 'done') <> (NEW.status = 'done') AND d.run_id = NEW.run_id
        AND d.depends_on_task_id = NEW.task_id
      ON CONFLICT DO NOTHING;
  END IF;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION trg_task_readiness_task_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO task_readiness_queue (run_id, task_id)
    SELECT d.run_id, d.task_id FROM task_dependencies d
    WHERE d.run_id = OLD.run_id AND d.depends_on_task_id = OLD.task_id
    ON CONFLICT DO NOTHING;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION trg_task_readiness_edge_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO task_readiness_queue (run_id, task_id) VALUES (NEW.run_id, NEW.task_id) ON CONFLICT DO NOTHING;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION trg_task_readiness_edge_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO task_readiness_queue (run_id, task_id) VALUES (OLD.run_id, OLD.task_id) ON CONFLICT DO NOTHING;
  RETURN NULL;
END $$;

CREATE OR REPLACE TRIGGER trg_task_readiness_task_added AFTER INSERT ON tasks
  FOR EACH ROW EXECUTE FUNCTION trg_task_readiness_task_added();
CREATE OR REPLACE TRIGGER trg_task_readiness_task_status AFTER UPDATE OF status ON tasks
  FOR EACH ROW EXECUTE FUNCTION trg_task_readiness_task_status();
CREATE OR REPLACE TRIGGER trg_task_readiness_task_removed AFTER DELETE ON tasks
  FOR EACH ROW EXECUTE FUNCTION trg_task_readiness_task_removed();
CREATE OR REPLACE TRIGGER trg_task_readiness_edge_added AFTER INSERT ON task_dependencies
  FOR EACH ROW EXECUTE FUNCTION trg_task_readiness_edge_added();
CREATE OR REPLACE TRIGGER trg_task_readiness_edge_removed AFTER DELETE ON task_dependencies
  FOR EACH ROW EXECUTE FUNCTION trg_task_readiness_edge_removed();

-- A database made before the queue: every task the rule may move is queued once.
INSERT INTO task_readiness_queue (run_id, task_id)
  SELECT run_id, task_id FROM tasks WHERE status IN ('planned', 'ready')
  ON CONFLICT DO NOTHING;
