// A reader's snapshot: the read views join the one their caller holds, and
// every read in it sees the database as it was when it began, whatever
// another connection commits meanwhile.
#include "dirigo/store/read_snapshot.h"

#include <gtest/gtest.h>

#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/recent_events.h"

namespace dirigo {
namespace {

TEST(ReadSnapshotTest, ViewsJoinTheCallersSnapshotAndSeeOneState) {
  coord::testing::TestDatabase tdb;
  std::unique_ptr<core::Db> writer = tdb.Connect();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(DirigoStore(*writer).CreateRun({"r1", "g", ""}).ok());
  std::unique_ptr<core::Db> reader = tdb.ConnectReadOnly();
  ASSERT_TRUE(reader);
  auto runs = [&]() -> size_t {
    core::Result<std::vector<RunSummary>> r = ListRuns(*reader);
    EXPECT_TRUE(r.ok()) << r.status().message();
    return r.ok() ? r->size() : 0;
  };
  auto events = [&]() -> size_t {
    core::Result<std::vector<coord::Event>> e = LatestEvents(*reader, 100);
    EXPECT_TRUE(e.ok()) << e.status().message();
    return e.ok() ? e->size() : 0;
  };
  const size_t events_before = events();

  core::Status st = InReadSnapshot(*reader, [&]() -> core::Status {
    EXPECT_TRUE(HoldsReadSnapshot(*reader));
    EXPECT_FALSE(HoldsReadSnapshot(*writer));
    EXPECT_EQ(runs(), 1u);
    EXPECT_TRUE(DirigoStore(*writer).CreateRun({"r2", "g", ""}).ok());
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(events(), events_before);
    return core::Status();
  });
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_FALSE(HoldsReadSnapshot(*reader));
  EXPECT_EQ(runs(), 2u);
  EXPECT_GT(events(), events_before);

  // A failed body ends the snapshot; the next read takes a new one.
  st = InReadSnapshot(*reader, [&]() -> core::Status { return core::Status::Error("stop"); });
  EXPECT_EQ(st.message(), "stop");
  EXPECT_FALSE(HoldsReadSnapshot(*reader));
  EXPECT_EQ(runs(), 2u);
}

}  // namespace
}  // namespace dirigo
