/*
 * Defines the store's schema as SQL scripts and two name lists. kSchema creates repositories,
 * their entries, and the dependencies, aliases and events that hang off each entry; the links
 * table comes in two forms, with and without references. The SQLite search tables are FTS5 trigram
 * indexes over entry text and normalized aliases. They hold no text of their own and are kept in
 * step by triggers, and the update triggers fire only when an indexed column changes. PostgreSQL
 * gets pg_trgm GIN indexes instead. The creation scripts use IF NOT EXISTS throughout, so running
 * one again on an existing database changes nothing.
 */
#include "lorekeep/store/schema.h"

namespace lorekeep::store {

// Entries are unique per repository, kind, key and three scope columns. The scope columns are
// nullable, and SQLite treats NULLs as distinct in a UNIQUE index, so two unscoped entries with
// the same key would both be accepted; UpsertEntry's lookup with IS is what keeps one row. Each
// alias is unique per entry by its normalized form, so "Auth_Router" and "auth router" cannot both
// belong to one entry. Every timestamp is a TEXT column.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS repos (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL UNIQUE,
  vcs TEXT NOT NULL DEFAULT 'git',
  default_branch TEXT,
  last_seen_branch TEXT,
  last_seen_commit TEXT,
  last_sync_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS knowledge_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  detail_md TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  confidence REAL NOT NULL DEFAULT 0.7,
  scope_branch TEXT,
  scope_module TEXT,
  scope_path_prefix TEXT,
  source_path TEXT,
  source_line INTEGER,
  verified_at TEXT,
  verified_on_commit TEXT,
  last_checked_at TEXT,
  last_checked_commit TEXT,
  stale_reason TEXT,
  superseded_by INTEGER REFERENCES knowledge_entries(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(repo_id, kind, key, scope_branch, scope_module, scope_path_prefix)
);

CREATE TABLE IF NOT EXISTS knowledge_dependencies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES knowledge_entries(id) ON DELETE CASCADE,
  dep_type TEXT NOT NULL,
  locator TEXT NOT NULL,
  is_hard INTEGER NOT NULL DEFAULT 1,
  baseline_hash TEXT,
  note TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_knowledge_dependencies_entry_id
  ON knowledge_dependencies(entry_id);
CREATE INDEX IF NOT EXISTS idx_knowledge_dependencies_locator
  ON knowledge_dependencies(dep_type, locator);

CREATE TABLE IF NOT EXISTS knowledge_aliases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES knowledge_entries(id) ON DELETE CASCADE,
  alias TEXT NOT NULL,
  normalized_alias TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(entry_id, normalized_alias)
);
CREATE INDEX IF NOT EXISTS idx_knowledge_aliases_normalized
  ON knowledge_aliases(normalized_alias);


CREATE TABLE IF NOT EXISTS knowledge_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES knowledge_entries(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  from_status TEXT,
  to_status TEXT,
  reason TEXT,
  evidence TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_knowledge_events_entry_id_created_at
  ON knowledge_events(entry_id, created_at);
)sql";

// A link is stored as given: link checks no entry. SQLite checks references
// only on the connections of the commands that start state, which never
// write links; a server checks them always, so its table declares none.
const char kLinksSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS knowledge_links (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_entry_id INTEGER NOT NULL REFERENCES knowledge_entries(id) ON DELETE CASCADE,
  to_entry_id INTEGER NOT NULL REFERENCES knowledge_entries(id) ON DELETE CASCADE,
  relation TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_knowledge_links_from ON knowledge_links(from_entry_id);
CREATE INDEX IF NOT EXISTS idx_knowledge_links_to ON knowledge_links(to_entry_id);
)sql";
// Same columns and indexes as kLinksSchema, without the REFERENCES clauses. A link to a missing
// entry is therefore stored, and removing an entry cascades to none of its links.
const char kServerLinksSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS knowledge_links (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_entry_id INTEGER NOT NULL,
  to_entry_id INTEGER NOT NULL,
  relation TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_knowledge_links_from ON knowledge_links(from_entry_id);
CREATE INDEX IF NOT EXISTS idx_knowledge_links_to ON knowledge_links(to_entry_id);
)sql";

// Each table comes after every table it references. Repos come before entries, and entries come
// before the four tables keyed by entry_id, so inserting in this order never points a row at a
// parent that is not yet present.
const std::vector<std::string>& TablesInCopyOrder() {
  static const std::vector<std::string> tables = {
      "repos",           "knowledge_entries", "knowledge_dependencies", "knowledge_aliases",
      "knowledge_links", "knowledge_events"};
  return tables;
}

// The twelve tables and indexes that kSchema and kLinksSchema create. The FTS5 tables, the
// triggers and the PostgreSQL search indexes are not listed.
const std::set<std::string_view>& SchemaObjectNames() {
  static const std::set<std::string_view> names = {
      "repos",
      "knowledge_entries",
      "knowledge_dependencies",
      "idx_knowledge_dependencies_entry_id",
      "idx_knowledge_dependencies_locator",
      "knowledge_aliases",
      "idx_knowledge_aliases_normalized",
      "knowledge_links",
      "idx_knowledge_links_from",
      "idx_knowledge_links_to",
      "knowledge_events",
      "idx_knowledge_events_entry_id_created_at",
  };
  return names;
}

// detail = 'none' keeps only which rows hold a trigram, not where: a query
// asks for every trigram of a word, which finds a superset of the rows that
// contain the word, and the search applies its own matching rule to those.
const char kSearchIndexSchema[] = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS knowledge_entries_search USING fts5(
  key, title, summary, detail_md,
  content = 'knowledge_entries', content_rowid = 'id', tokenize = 'trigram', detail = 'none',
  columnsize = 0
);
CREATE TRIGGER IF NOT EXISTS knowledge_entries_search_insert AFTER INSERT ON knowledge_entries BEGIN
  INSERT INTO knowledge_entries_search(rowid, key, title, summary, detail_md)
  VALUES (NEW.id, NEW.key, NEW.title, NEW.summary, NEW.detail_md);
END;
CREATE TRIGGER IF NOT EXISTS knowledge_entries_search_delete AFTER DELETE ON knowledge_entries BEGIN
  INSERT INTO knowledge_entries_search(knowledge_entries_search, rowid, key, title, summary, detail_md)
  VALUES ('delete', OLD.id, OLD.key, OLD.title, OLD.summary, OLD.detail_md);
END;
CREATE TRIGGER IF NOT EXISTS knowledge_entries_search_update
AFTER UPDATE OF id, key, title, summary, detail_md ON knowledge_entries BEGIN
  INSERT INTO knowledge_entries_search(knowledge_entries_search, rowid, key, title, summary, detail_md)
  VALUES ('delete', OLD.id, OLD.key, OLD.title, OLD.summary, OLD.detail_md);
  INSERT INTO knowledge_entries_search(rowid, key, title, summary, detail_md)
  VALUES (NEW.id, NEW.key, NEW.title, NEW.summary, NEW.detail_md);
END;

CREATE VIRTUAL TABLE IF NOT EXISTS knowledge_aliases_search USING fts5(
  normalized_alias,
  content = 'knowledge_aliases', content_rowid = 'id', tokenize = 'trigram', detail = 'none',
  columnsize = 0
);
CREATE TRIGGER IF NOT EXISTS knowledge_aliases_search_insert AFTER INSERT ON knowledge_aliases BEGIN
  INSERT INTO knowledge_aliases_search(rowid, normalized_alias) VALUES (NEW.id, NEW.normalized_alias);
END;
CREATE TRIGGER IF NOT EXISTS knowledge_aliases_search_delete AFTER DELETE ON knowledge_aliases BEGIN
  INSERT INTO knowledge_aliases_search(knowledge_aliases_search, rowid, normalized_alias)
  VALUES ('delete', OLD.id, OLD.normalized_alias);
END;
CREATE TRIGGER IF NOT EXISTS knowledge_aliases_search_update
AFTER UPDATE OF id, normalized_alias ON knowledge_aliases BEGIN
  INSERT INTO knowledge_aliases_search(knowledge_aliases_search, rowid, normalized_alias)
  VALUES ('delete', OLD.id, OLD.normalized_alias);
  INSERT INTO knowledge_aliases_search(rowid, normalized_alias) VALUES (NEW.id, NEW.normalized_alias);
END;
)sql";

// The FTS5 'rebuild' command refills each external-content table from knowledge_entries or
// knowledge_aliases. This covers rows that the triggers never saw. 'optimize' then merges each
// index's segments; it runs after both rebuilds so it works on the refilled data.
const char kSearchIndexRebuild[] = R"sql(
INSERT INTO knowledge_entries_search(knowledge_entries_search) VALUES ('rebuild');
INSERT INTO knowledge_aliases_search(knowledge_aliases_search) VALUES ('rebuild');
INSERT INTO knowledge_entries_search(knowledge_entries_search) VALUES ('optimize');
INSERT INTO knowledge_aliases_search(knowledge_aliases_search) VALUES ('optimize');
)sql";

// On a server, pg_trgm's GIN indexes: one over each entry's searched text
// (the expression kEntrySearchText, which queries repeat word for word) and
// one over the normalized aliases. The server keeps them current itself;
// without fastupdate every write goes straight into the index, so a search
// never reads through a list of pending rows (writes are few and small).
const char kEntrySearchText[] = "(key || ' ' || title || ' ' || summary || ' ' || detail_md)";
// The indexed expression is spelled out here rather than built from kEntrySearchText, so the two
// strings must stay identical character for character. PostgreSQL uses an expression index only
// when a query's expression matches it. All four columns are NOT NULL, so the concatenation is
// never NULL.
const char kPostgresSearchIndexSchema[] = R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX IF NOT EXISTS knowledge_entries_search ON knowledge_entries
  USING gin ((key || ' ' || title || ' ' || summary || ' ' || detail_md) gin_trgm_ops) WITH (fastupdate = off);
CREATE INDEX IF NOT EXISTS knowledge_aliases_search ON knowledge_aliases
  USING gin (normalized_alias gin_trgm_ops) WITH (fastupdate = off);
)sql";

}  // namespace lorekeep::store
