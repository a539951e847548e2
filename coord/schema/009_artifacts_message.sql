-- Artifacts are loaded by message; without this index every load scans the table.
CREATE INDEX IF NOT EXISTS idx_artifacts_message ON artifacts(message_id, created_at);
