/*
 * Derives everything council start needs before it writes anything, and reads no database. The
 * panel is a fixed list whose order decides each reviewer's task id. The start input goes through
 * two independent checks: one for the target and one for the settings. Their trimmed results then
 * feed the text builders, which only read them: the run goal and summary, and per reviewer a JSON
 * acceptance document and a plain-text message body. Truncation gathers the words of the prompt
 * first and then cuts on a character boundary, so the goal stays one line and valid UTF-8.
 */
#include "dirigo/council/settings.h"

#include "core/json.h"
#include "core/strutil.h"
#include "core/utf8.h"
#include "coord/errors.h"

namespace dirigo {

using core::json::Value;

// A function-local static built once on first call. Its order fixes each role's position and so
// its task id: architecture is CR1, implementation CR2, risk CR3.
const std::vector<CouncilRole>& CouncilReviewerRoles() {
  static const std::vector<CouncilRole> roles = {
      {"architecture-reviewer", "Council architecture review",
       "Review the target for architecture, boundaries, and interfaces"},
      {"implementation-reviewer", "Council implementation review",
       "Review the target for simplicity, maintainability, and practicality"},
      {"risk-reviewer", "Council risk review", "Review the target for regressions, correctness, and operability risks"},
  };
  return roles;
}

// Plain decimal with no padding, so position 3 gives "CR3" and position 12 would give "CR12".
std::string CouncilReviewerTaskID(size_t position) { return "CR" + std::to_string(position); }

core::Result<CouncilInput> NormalizeCouncilInput(const CouncilStartInput& in) {
  CouncilInput out;
  out.run_id = core::Trim(in.run_id);
  out.prompt = core::Trim(in.target);
  out.target_file = core::Trim(in.target_file);
  out.repo_path = core::Trim(in.repo_path);
  out.target_task_id = core::Trim(in.target_task_id);
  // Only the four target fields count, and only after trimming. A run id alone, or fields holding
  // only white space, are rejected. The run id is carried over but not checked here.
  if (out.prompt.empty() && out.target_file.empty() && out.repo_path.empty() && out.target_task_id.empty()) {
    return core::Status::Detail(coord::ErrInvalidInput(),
                                "at least one of target, target-file, repo-path, or task-id is required");
  }
  return out;
}

namespace {

// The trimmed value, its default when blank; false when not allowed.
bool Pick(const std::string& raw, const char* def, std::initializer_list<const char*> allowed, std::string* out) {
  std::string v = core::Trim(raw);
  if (v.empty()) v = def;
  // The default is applied before the allow-list match, so a blank value passes whenever its
  // default is listed. Matching is exact and case-sensitive, so "Review" fails.
  for (const char* a : allowed) {
    if (v == a) {
      *out = v;
      return true;
    }
  }
  return false;
}

}  // namespace

core::Result<CouncilRun> NormalizeCouncilRun(const CouncilStartInput& in) {
  CouncilRun run;
  run.run_id = core::Trim(in.run_id);
  run.only_unanimous = in.only_unanimous;
  // The checks run in the order mode, target type, output, and the first failure returns. A bad
  // mode therefore hides a bad target type.
  if (!Pick(in.mode, "brainstorm", {"brainstorm", "review"}, &run.mode)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "mode must be brainstorm or review");
  }
  if (!Pick(in.target_type, "mixed", {"text", "repo", "mixed"}, &run.target_type)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "target-type must be text, repo, or mixed");
  }
  if (!Pick(in.output_mode, "both", {"markdown", "json", "both"}, &run.output_mode)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "output must be markdown, json, or both");
  }
  return run;
}

std::string TruncateSingleLine(std::string_view text, int limit) {
  std::string words;
  bool pending_blank = false;
  std::string t = core::Trim(text);
  for (size_t i = 0; i < t.size();) {
    char32_t r;
    size_t n = core::DecodeRune(t, i, &r);
    // White space, including line breaks, only marks that a blank is due. Leading runs are dropped
    // because words is still empty, and a trailing run is never emitted because no later character
    // follows it.
    if (core::IsSpaceRune(r)) {
      pending_blank = !words.empty();
    } else {
      if (pending_blank) words += ' ';
      pending_blank = false;
      // Copies the whole encoded character, n bytes long, so multi-byte characters are never split
      // here.
      words.append(t, i, n);
    }
    i += n;
  }
  // A limit below 1 disables cutting. Both sizes are bytes, not characters.
  if (limit < 1 || words.size() <= static_cast<size_t>(limit)) return words;
  // When there is room beyond the ellipsis, keep at most limit-3 bytes, moved back to a character
  // start, and append "...". For example, "abcdef" at 5 keeps "ab" and gives "ab...". At a limit
  // of 3 or less no ellipsis is added, so "abcdef" at 3 gives "abc".
  if (limit > 3) {
    return words.substr(0, core::CharStartAtOrBefore(words, static_cast<size_t>(limit - 3))) + "...";
  }
  return words.substr(0, core::CharStartAtOrBefore(words, static_cast<size_t>(limit)));
}

std::string BuildCouncilRunGoal(const CouncilInput& in) {
  // The first non-empty field wins, in the order prompt, task id, file, repo. Only the prompt is
  // shortened, to 80 bytes. The bare fallback cannot occur for input that passed
  // NormalizeCouncilInput.
  if (!in.prompt.empty()) return "Council review: " + TruncateSingleLine(in.prompt, 80);
  if (!in.target_task_id.empty()) return "Council review for task " + in.target_task_id;
  if (!in.target_file.empty()) return "Council review for " + in.target_file;
  if (!in.repo_path.empty()) return "Council review for repo " + in.repo_path;
  return "Council review";
}

std::string BuildCouncilRunSummary(const CouncilRun& run) { return run.mode + " council (" + run.target_type + ")"; }

std::string BuildCouncilTaskAcceptanceJSON(const std::string& role, const CouncilRun& run, const CouncilInput& in) {
  Value target = Value::Object();
  target.Set("prompt", Value::Str(in.prompt));
  target.Set("target_file", Value::Str(in.target_file));
  target.Set("repo_path", Value::Str(in.repo_path));
  target.Set("task_id", Value::Str(in.target_task_id));
  target.SortedKeys();

  Value example = Value::Object();
  example.Set("title", Value::Str("string"));
  example.Set("summary", Value::Str("string"));
  example.Set("proposal", Value::Str("string"));
  example.Set("rationale", Value::Str("string"));
  example.Set("confidence", Value::Str("low|medium|high"));
  // tags and target_refs are empty on purpose: the example shows reviewers the shape of a finding,
  // not its content.
  example.Set("tags", Value::Array());
  example.Set("target_refs", Value::Object());
  example.SortedKeys();
  Value findings = Value::Array();
  findings.Push(std::move(example));
  Value format = Value::Object();
  format.Set("reviewer_role", Value::Str(role));
  format.Set("findings", std::move(findings));
  format.SortedKeys();

  Value council = Value::Object();
  council.Set("reviewer_role", Value::Str(role));
  council.Set("council_mode", Value::Str(run.mode));
  council.Set("target_type", Value::Str(run.target_type));
  council.Set("output_mode", Value::Str(run.output_mode));
  council.Set("only_unanimous", Value::Bool(run.only_unanimous));
  council.Set("target", std::move(target));
  council.Set("response_format", std::move(format));
  council.SortedKeys();

  Value doc = Value::Object();
  doc.Set("mode", Value::Str("analysis"));
  doc.Set("council", std::move(council));
  doc.SortedKeys();
  auto text = core::json::WriteCompact(doc);
  // A serialisation failure yields "{}" rather than an error, so the task insert still gets a JSON
  // object.
  return text.ok() ? *text : "{}";
}

std::string BuildCouncilTaskBody(const std::string& role, const CouncilRun& run, const CouncilInput& in) {
  std::vector<std::string> lines = {
      "Reviewer role: " + role,
      "Council mode: " + run.mode,
      "Target type: " + run.target_type,
      "Analyze the target from your assigned reviewer perspective.",
      "Return structured findings with title, summary, proposal, rationale, confidence, tags, and optional target "
      "references.",
  };
  // Empty fields are skipped, so only the target fields actually given appear. Each one adds a
  // blank line, its label, and then its value as is, inner line breaks included.
  auto section = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    lines.push_back("");
    lines.push_back(label);
    lines.push_back(value);
  };
  section("Prompt:", in.prompt);
  section("Target file:", in.target_file);
  section("Repo path:", in.repo_path);
  section("Related task id:", in.target_task_id);
  return core::Join(lines, "\n");
}

}  // namespace dirigo
