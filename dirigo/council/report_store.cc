// council report, store side: the stored groups and target read back, the
// report assembled from them, and its metadata row and event.
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/council/fields.h"
#include "dirigo/council/report.h"
#include "dirigo/council/store.h"
#include "dirigo/store/events.h"

namespace dirigo {

using core::json::Value;

// A run with no stored input row reads as an input holding only the run id, which the report
// renders as having no target metadata.
core::Result<CouncilInput> CouncilStore::GetCouncilInput(const std::string& run_id) {
  CORE_ASSIGN_OR_RETURN(auto input, core::QueryRow(
                                        db_, "scan council input",
                                        "SELECT run_id, prompt, target_file, repo_path, target_task_id "
                                        "FROM council_inputs WHERE run_id = ?",
                                        [](const core::Stmt& r) {
                                          return CouncilInput{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4)};
                                        },
                                        run_id));
  if (!input) return CouncilInput{run_id, "", "", "", ""};
  return std::move(*input);
}

core::Result<std::vector<CouncilGroup>> CouncilStore::ListCouncilGroups(const std::string& run_id, bool* tallied) {
  std::vector<CouncilGroup> groups;
  // Groups come back consensus, majority, minority, then any other bucket, each ordered by support
  // descending and then group id ascending; BuildCouncilReport keeps this order within each shown
  // bucket.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db_, core::QuerySteps{"query council groups", "iterate council groups"},
      "SELECT " + rf::Columns(kCouncilGroupFields) +
          " FROM council_groups WHERE run_id = ? ORDER BY CASE "
          "bucket WHEN 'consensus' THEN 1 WHEN 'majority' THEN 2 WHEN 'minority' THEN 3 ELSE 4 END, support_count "
          "DESC, group_id ASC",
      [&](const core::Stmt& r) { groups.push_back(rf::Scan(kCouncilGroupFields, r)); }, run_id));
  // A tally can store no groups, so when none are found a council_tallied event still marks the
  // run as tallied; the event count is queried only in that case.
  bool any = !groups.empty();
  if (!any) {
    CORE_ASSIGN_OR_RETURN(auto n, core::QueryRow(
                                      db_, "query council tally events",
                                      "SELECT COUNT(*) FROM events WHERE run_id = ? AND event_type = "
                                      "'council_tallied'",
                                      [](const core::Stmt& r) { return r.Int(0); }, run_id));
    any = n && *n > 0;
  }
  // tallied may be null when the caller needs only the groups.
  if (tallied) *tallied = any;
  return groups;
}

core::Result<CouncilReportResult> CouncilStore::BuildCouncilReport(const CouncilReportInput& in) {
  std::string run_id = core::Trim(in.run_id);
  if (run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  CouncilReportContent content;
  // The run is read before the buckets because the default selection depends on its only_unanimous
  // flag.
  CORE_ASSIGN_OR_RETURN(content.run, GetCouncilRun(run_id));
  CORE_ASSIGN_OR_RETURN(content.input, GetCouncilInput(run_id));
  CORE_ASSIGN_OR_RETURN(content.show, NormalizeCouncilReportShow(in.show, content.run.only_unanimous));
  bool tallied = false;
  CORE_ASSIGN_OR_RETURN(std::vector<CouncilGroup> groups, ListCouncilGroups(run_id, &tallied));
  // Separates a run never tallied, which is an invalid-state error, from one tallied with no
  // groups, which renders with empty sections.
  if (!tallied) {
    return core::Status::Detail(coord::ErrInvalidState(), "council groups are not available; run council tally first");
  }
  // Seeded with zeros so all three counts appear. Counting covers every group, not only the shown
  // ones, and a group with another bucket name adds its own key.
  content.summary = {{kBucketConsensus, 0}, {kBucketMajority, 0}, {kBucketMinority, 0}};
  for (const CouncilGroup& g : groups) content.summary[g.bucket]++;
  for (const std::string& bucket : content.show) {
    for (const CouncilGroup& g : groups) {
      if (g.bucket == bucket) content.groups.push_back(g);
    }
  }
  CouncilReportResult out;
  out.run_id = run_id;
  // Rendered before the moves below empty content's members.
  out.markdown = RenderCouncilReportMarkdown(content);
  out.show = std::move(content.show);
  out.summary = std::move(content.summary);
  out.grouped_recommendations = std::move(content.groups);
  return out;
}

core::Status CouncilStore::PersistCouncilReport(const CouncilPersistReportInput& in) {
  std::string run_id = core::Trim(in.run_id);
  if (run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  CORE_RETURN_IF_ERROR(GetCouncilRun(run_id).status());
  // Zero-seeded like the built report, then overwritten by the caller's counts; keys beyond the
  // three are kept.
  CouncilCounts summary = {{kBucketConsensus, 0}, {kBucketMajority, 0}, {kBucketMinority, 0}};
  for (const auto& [bucket, n] : in.summary) summary[bucket] = n;
  // Encoded before the transaction opens, so an encoding failure never starts one.
  auto show_json = core::json::WriteCompact(Value::Strings(in.show));
  if (!show_json.ok()) return show_json.status();
  auto summary_json = core::json::WriteCompact(ToJson(summary));
  if (!summary_json.ok()) return summary_json.status();
  std::string path = core::Trim(in.markdown_path);

  // One timestamp serves both times of the row and the event, so they agree.
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin council report transaction", "commit council report transaction"}, [&]() -> core::Status {
        // On a repeat report for the same run the row keeps its created_at and takes the new
        // lists, path and updated_at.
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "persist council report metadata",
            "INSERT INTO council_reports ( run_id, show_json, summary_json, markdown_path, created_at, updated_at ) "
            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(run_id) DO UPDATE SET show_json = excluded.show_json, "
            "summary_json = excluded.summary_json, markdown_path = excluded.markdown_path, updated_at = "
            "excluded.updated_at",
            run_id, *show_json, *summary_json, path, now_text, now_text));
        Value payload = Value::Object();
        payload.Set("markdown_path", Value::Str(path));
        payload.Set("show", Value::Strings(in.show));
        // Written in the same transaction as the metadata, so the row and the council_reported
        // event are stored together or not at all.
        return InsertTaskEvent(db_,
                               {.run_id = run_id,
                                .event_type = "council_reported",
                                .summary = "council report generated",
                                .payload_json = EventPayload(std::move(payload))},
                               now);
      });
}

}  // namespace dirigo
