// The PostgreSQL engine never quotes a URI's user part in an error, and
// refuses text it cannot store whole.
#include "core/db/pg_text.h"

#include <gtest/gtest.h>

#include "core/db/db.h"
#include "core/testing/pg_cluster.h"

namespace core {
namespace {

TEST(PgText, ParseFailuresKeepOnlyTheWords) {
  struct Case {
    const char* libpq;
    const char* want;
  } cases[] = {
      {"invalid percent-encoded token: \"Sec%zzretPW\"\n",
       "cannot parse the database URI (invalid percent-encoded token)"},
      {"forbidden value %00 in percent-encoded value: \"a%00b\"",
       "cannot parse the database URI (forbidden value %00 in "
       "percent-encoded value)"},
      {"end of string reached when looking for matching \"]\" in IPv6 host address in URI: \"postgres://u:pw@[::1\"",
       "cannot parse the database URI (end of string reached when looking for matching)"},
      {"\"everything quoted\"", "cannot parse the database URI (malformed)"},
  };
  for (const Case& c : cases) {
    Status s = UriParseFailure(c.libpq);
    EXPECT_EQ(s.message(), c.want);
    EXPECT_EQ(s.DbKind(), DbErrorKind::kOther);
  }
}

TEST(PgText, AtSignsThatWouldShiftTheHostAreRefused) {
  for (const char* bad : {"postgres://u:p@ss@host/db", "postgres://u:pa/ss@host/db", "postgres://u:pa?ss@host/db",
                          "postgresql://u:x@y@z@host", "postgres://host/db?user=a@b"}) {
    Status s = CheckUriShape(bad);
    EXPECT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.message().rfind("cannot parse the database URI (", 0), 0u) << s.message();
  }
  for (const char* good : {"postgres://u:p%40ss@host/db", "postgres://host/db", "postgresql://postgres@/db?host=/tmp/x",
                           "postgres://u:pw@[::1]:5432/db?sslmode=disable", "/tmp/coord.db"}) {
    EXPECT_TRUE(CheckUriShape(good).ok()) << good;
  }
}

TEST(PgText, SecretsAreStarredOut) {
  std::string uri = "postgres://bob:Sec%2Fret@db.example/app";
  std::string got = WithoutUriSecrets("a Sec%2Fret b Sec/ret c bob:Sec%2Fret d " + uri + " e bob", uri);
  EXPECT_EQ(got, "a *** b *** c *** d *** e bob");
  EXPECT_EQ(WithoutUriSecrets("nothing here", "postgres://host/db"), "nothing here");
}

TEST(PgText, ParameterColumns) {
  struct Case {
    const char* sql;
    int index;
    const char* want;
  } cases[] = {
      {"INSERT INTO messages (thread_id, body, summary) VALUES ($1, $2, $3)", 2, "body"},
      {"INSERT INTO t (a, b) VALUES (lower($1), COALESCE($2, 'x,y'))", 2, "b"},
      {"UPDATE threads SET subject = $1, status = $2 WHERE thread_id = $3", 1, "subject"},
      {"UPDATE t SET x.note=$12 WHERE id = $1", 12, "note"},
      {"SELECT $1", 1, "parameter 1"},
      {"SELECT * FROM t WHERE a <= $1", 1, "parameter 1"},
      {"INSERT INTO t (a) VALUES ($1)", 2, "parameter 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParameterColumn(c.sql, c.index), c.want) << c.sql;
}

// Each mistyped URI, as it reaches Db::Open: refused without a word of its
// user part.
TEST(PgText, MistypedUrisNeverShowTheirUserPart) {
  struct Case {
    std::string uri;
    std::string secret;
  } cases[] = {
      {"postgresql://alice:Sec%zzretPW@localhost/db", "Sec"}, {"postgresql://alice:Sec/retPW@localhost/db", "retPW"},
      {"postgresql://alice:Sec@retPW@localhost/db", "retPW"}, {"postgresql://alice:Sec%00retPW@localhost/db", "retPW"},
      {"postgresql://alice:SecretPW@[::1/db", "SecretPW"},    {"postgresql://alice:Sec?retPW@localhost/db", "retPW"},
  };
  for (const Case& c : cases) {
    DbOpenOptions o;
    o.busy_timeout_ms = 0;
    auto db = Db::Open(c.uri, o);
    ASSERT_FALSE(db.ok()) << c.uri;
    const std::string& m = db.status().message();
    EXPECT_EQ(m.rfind("cannot parse the database URI (", 0), 0u) << c.uri << ": " << m;
    EXPECT_EQ(m.find(c.secret), std::string::npos) << m;
    EXPECT_EQ(m.find("alice"), std::string::npos) << m;
    EXPECT_EQ(db.status().DbKind(), DbErrorKind::kOther) << m;
  }
}

// Text with a NUL byte: refused naming its column, nothing written.
TEST(PgText, NulBytesAreRefusedNotCut) {
  std::string why;
  testing::PgCluster* cluster = testing::PgCluster::Shared(&why);
  ASSERT_NE(cluster, nullptr) << why;
  DbOpenOptions o;
  o.busy_timeout_ms = 2000;
  auto db = Db::Open(cluster->NewDatabase(), o);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE((*db)->Exec("CREATE TABLE notes (id integer, body text)").ok());
  auto stmt = (*db)->Prepare("INSERT INTO notes (id, body) VALUES (?, ?)");
  ASSERT_TRUE(stmt.ok());
  stmt->Bind(1, int64_t{1});
  stmt->Bind(2, std::string_view("before\0after", 12));
  Status s = stmt->Exec();
  EXPECT_EQ(s.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(s.message(), "body: text with a NUL byte cannot be stored on PostgreSQL");
  auto count = (*db)->Prepare("SELECT count(*) FROM notes");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(*count->Step());
  EXPECT_EQ(count->Int(0), 0);
}

}  // namespace
}  // namespace core
