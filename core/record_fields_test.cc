/*
 * Checks that a field table drives a record's column list, INSERT text, binding, scanning and
 * JSON, against an in-memory SQLite table whose columns match kRowFields, and that empty values
 * follow each field's flags.
 */
#include "core/record_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::record {
namespace {

struct Row {
  std::string id;
  int64_t n = 0;
  std::string note;     // NULL and left out of JSON while empty
  std::string list;     // JSON text, [] while empty
  std::string payload;  // JSON text
  core::Time at;
};

constexpr Field<Row> kRowFields[] = {
    Text("id", &Row::id),
    Int("n", &Row::n),
    Text("note", &Row::note, kNullWhenEmpty | kOmitEmpty),
    Json("list", &Row::list, kEmptyIsArray),
    Json("payload", &Row::payload),
    Time("at", &Row::at),
};

class RecordFields : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Db::Open(":memory:");
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db.value());
    // Scan and Insert depend only on the column names and the order of kRowFields, which Columns
    // and InsertSql reproduce in every query.
    ASSERT_TRUE(
        db_->Exec("CREATE TABLE rows (id TEXT PRIMARY KEY, n INTEGER, note TEXT, list TEXT, payload TEXT, at TEXT)")
            .ok());
  }
  std::unique_ptr<Db> db_;
};

TEST_F(RecordFields, ColumnsAndStatementsComeFromTheTable) {
  EXPECT_EQ(Columns(kRowFields), "id, n, note, list, payload, at");
  EXPECT_EQ(Columns(kRowFields, "r"), "r.id, r.n, r.note, r.list, r.payload, r.at");
  EXPECT_EQ(Width(kRowFields), 6);
  EXPECT_EQ(InsertSql("rows", kRowFields),
            "INSERT INTO rows (id, n, note, list, payload, at) VALUES (?, ?, ?, ?, ?, ?)");
}

TEST_F(RecordFields, RowsRoundTripAndEmptyValuesAreStoredAndWrittenAsDeclared) {
  core::Time at = core::NowUTC();
  struct Case {
    Row row;
    std::string stored;  // note IS NULL, then the stored columns
    std::string json;
  };
  // The second case empties note, list and n: note is stored as NULL and left out of the JSON, n
  // is stored as 0 because it has no kNullWhenEmpty, and list is stored as empty text yet written
  // to JSON as [].
  std::vector<Case> cases = {
      {{"a", 7, "hi", "[1]", "{\"k\":1}", at},
       "0|a|7|hi|[1]|{\"k\":1}",
       "{\"id\":\"a\",\"n\":7,\"note\":\"hi\",\"list\":[1],\"payload\":{\"k\":1},\"at\":\"" + FormatTime(at) + "\"}"},
      {{"b", 0, "", "", "{}", at},
       "1|b|0|||{}",
       "{\"id\":\"b\",\"n\":0,\"list\":[],\"payload\":{},\"at\":\"" + FormatTime(at) + "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.id);
    ASSERT_TRUE(Insert(*db_, "insert row", "rows", kRowFields, c.row).ok());
    std::string stored;
    ASSERT_TRUE(ForEachRow(
                    *db_, "read stored",
                    "SELECT note IS NULL, id, n, COALESCE(note, ''), list, payload FROM rows WHERE id = ?",
                    [&](const Stmt& s) {
                      // SQLite also returns the integer of "note IS NULL" as text, so all six
                      // columns join as text.
                      for (int i = 0; i < 6; i++) stored += (i ? "|" : "") + s.Text(i);
                    },
                    c.row.id)
                    .ok());
    EXPECT_EQ(stored, c.stored);

    // Read back behind a leading column, as a joined query would.
    std::optional<Row> back;
    // Scan at column 1 skips the leading 'x', as for a record whose columns follow others in a
    // joined row.
    ASSERT_TRUE(ForEachRow(
                    *db_, "read back", "SELECT 'x', " + Columns(kRowFields) + " FROM rows WHERE id = ?",
                    [&](const Stmt& s) { back = Scan(kRowFields, s, 1); }, c.row.id)
                    .ok());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->note, c.row.note);
    // The time is compared in its FormatTime form, the form stored in the TEXT column.
    EXPECT_EQ(FormatTime(back->at), FormatTime(at));
    auto text = json::WriteCompact(ToJson(kRowFields, *back));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.json);
  }
  // Inserting the first row again breaks the id primary key; the error must start with the step
  // name.
  EXPECT_EQ(Insert(*db_, "insert row", "rows", kRowFields, cases[0].row).message().rfind("insert row: ", 0), 0u);
}

TEST(RecordNullIfBlank, BlankTextIsNullOtherTextIsKeptAsPassed) {
  EXPECT_EQ(NullIfBlank(" \t"), std::nullopt);
  EXPECT_EQ(NullIfBlank(""), std::nullopt);
  EXPECT_EQ(NullIfBlank(" a "), std::optional<std::string>(" a "));
}

}  // namespace
}  // namespace core::record
