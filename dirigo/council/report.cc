/*
 * Turns stored council groups into a markdown report and writes it to disk.
 * NormalizeCouncilReportShow picks the buckets to show. RenderCouncilReportMarkdown emits a
 * header, the target, the counts for each bucket and one section per chosen bucket, decoding each
 * group's JSON lists through DecodeCouncilStringSlice. CouncilReportArtifactPath derives the file
 * path from the database location, and WriteCouncilReportFile puts the text there through a
 * temporary file and a rename.
 */
#include "dirigo/council/report.h"
#include "core/db/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/ids.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/council/json_decode.h"

namespace dirigo {

// Parts are trimmed and lower-cased and empty ones skipped, so " MAJORITY,," yields ["majority"].
// "all" returns at once, so a bad part after it is never checked ("all,bogus" succeeds) while one
// before it fails ("bogus,all"). only_unanimous matters only for blank input.
core::Result<std::vector<std::string>> NormalizeCouncilReportShow(std::string_view raw, bool only_unanimous) {
  if (core::IsBlank(raw)) {
    if (only_unanimous) return std::vector<std::string>{kBucketConsensus};
    return std::vector<std::string>{kBucketConsensus, kBucketMajority};
  }
  std::vector<std::string> out;
  for (const std::string& part : core::Split(raw, ',')) {
    std::string b = core::AsciiLower(core::Trim(part));
    if (b.empty()) continue;
    if (b == "all") return std::vector<std::string>{kBucketConsensus, kBucketMajority, kBucketMinority};
    if (b != kBucketConsensus && b != kBucketMajority && b != kBucketMinority) {
      return core::Status::Detail(coord::ErrInvalidInput(), "show must contain consensus, majority, minority, or all");
    }
    // A duplicate keeps the position of its first mention.
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  if (out.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "show must contain at least one bucket");
  return out;
}

std::string CouncilBucketHeading(std::string_view bucket) {
  if (bucket == kBucketConsensus) return "Consensus";
  if (bucket == kBucketMajority) return "Majority";
  if (bucket == kBucketMinority) return "Minority";
  // Any other bucket name is used as its own heading.
  return std::string(bucket);
}

std::vector<std::string> DecodeCouncilStringSlice(std::string_view text) {
  std::vector<std::string> out;
  // Blank text and "null" read as empty before decoding; trimming happens here after
  // DecodeCouncilTextArray, so [" ","db"] gives ["db"].
  if (core::IsBlank(text) || core::Trim(text) == "null") return out;
  auto items = DecodeCouncilTextArray(text);
  if (!items) return out;
  for (const std::string& item : *items) {
    std::string t = core::Trim(item);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

namespace {

// Wraps each item in backticks and separates them with commas, so {"a","b"} becomes `a`, `b`.
std::string Ticked(const std::vector<std::string>& items) { return "`" + core::Join(items, "`, `") + "`"; }

void RenderGroup(const CouncilGroup& g, std::string& md) {
  md += "### " + g.group_id + "\n\n";
  md += g.proposal + "\n\n";
  // The denominator is fixed text; the supporter list is appended only when it decodes to
  // something non-empty, and each later line is left out when its list or rationale is empty.
  md += "- Support: " + std::to_string(g.support_count) + " of 3 reviewers";
  std::vector<std::string> supporters = DecodeCouncilStringSlice(g.supporters_json);
  if (!supporters.empty()) md += " (" + Ticked(supporters) + ")";
  md += "\n";
  std::vector<std::string> dissenters = DecodeCouncilStringSlice(g.dissenters_json);
  if (!dissenters.empty()) md += "- Dissenters: " + Ticked(dissenters) + "\n";
  if (!core::IsBlank(g.rationale_summary)) md += "- Rationale: " + g.rationale_summary + "\n";
  std::vector<std::string> tags = DecodeCouncilStringSlice(g.tags_json);
  if (!tags.empty()) md += "- Tags: " + Ticked(tags) + "\n";
  std::vector<std::string> sources = DecodeCouncilStringSlice(g.source_finding_ids_json);
  if (!sources.empty()) md += "- Source Findings: " + Ticked(sources) + "\n";
  md += "\n";
}

// A bucket absent from the map counts as 0.
int64_t CountOf(const CouncilCounts& counts, const char* bucket) {
  auto it = counts.find(bucket);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

std::string RenderCouncilReportMarkdown(const CouncilReportContent& c) {
  std::string md = "# Council Review Report\n\n";
  md += "- Run ID: `" + c.run.run_id + "`\n";
  md += "- Mode: `" + c.run.mode + "`\n";
  md += "- Target Type: `" + c.run.target_type + "`\n";
  md += "- Report Buckets: " + Ticked(c.show) + "\n\n";
  md += "## Target\n\n";
  const CouncilInput& in = c.input;
  if (!core::IsBlank(in.prompt)) md += "- Prompt: " + in.prompt + "\n";
  if (!core::IsBlank(in.target_file)) md += "- Target File: `" + in.target_file + "`\n";
  if (!core::IsBlank(in.repo_path)) md += "- Repo Path: `" + in.repo_path + "`\n";
  if (!core::IsBlank(in.target_task_id)) md += "- Task ID: `" + in.target_task_id + "`\n";
  if (core::IsBlank(in.prompt) && core::IsBlank(in.target_file) && core::IsBlank(in.repo_path) &&
      core::IsBlank(in.target_task_id)) {
    md += "- No explicit target metadata was recorded.\n";
  }
  md += "\n## Summary\n\n";
  md += "- Consensus: " + std::to_string(CountOf(c.summary, kBucketConsensus)) + "\n";
  md += "- Majority: " + std::to_string(CountOf(c.summary, kBucketMajority)) + "\n";
  md += "- Minority: " + std::to_string(CountOf(c.summary, kBucketMinority)) + "\n\n";
  // Each chosen bucket gets a heading even with no groups. Groups are matched by bucket name and
  // keep their order within c.groups, while the summary above lists all three counts whatever is
  // shown.
  for (const std::string& bucket : c.show) {
    md += "## " + CouncilBucketHeading(bucket) + "\n\n";
    bool any = false;
    for (const CouncilGroup& g : c.groups) {
      if (g.bucket != bucket) continue;
      any = true;
      RenderGroup(g, md);
    }
    if (!any) md += "No " + core::AsciiLower(bucket) + " recommendations.\n\n";
  }
  return md;
}

core::Result<std::string> CouncilReportArtifactPath(std::string_view db_path, std::string_view run_id) {
  std::string base = core::path::Dir(db_path);
  // When DbLocation does not name a file, the base is the working directory made absolute instead
  // of the database's directory.
  if (!core::DbLocation(std::string(db_path)).IsFile()) {
    CORE_ASSIGN_OR_RETURN(std::string here, core::path::Abs("."));
    base = here;
  }
  // Drops a trailing ".agents" so the reports folder sits beside it: "/data/.agents/coord.db"
  // gives base "/data".
  if (base != "." && core::path::Base(base) == ".agents") base = core::path::Dir(base);
  std::string name = core::Trim(run_id);
  // Replacing "/" keeps the run id a single path component: "../../etc/passwd" becomes
  // ".._.._etc_passwd.md".
  for (char& ch : name) {
    if (ch == '/') ch = '_';
  }
  name += ".md";
  std::string reports = core::path::Join(core::path::Join(base, ".dirigo"), "reports");
  std::string path = core::path::Join(reports, name);
  // A result not directly inside the reports folder, whether Join resolved it outside or onto the
  // folder itself, is refused rather than returned.
  if (core::path::Dir(path) != reports || !core::path::IsInside(reports, path) || path == reports) {
    return core::Status::Detail(coord::ErrInvalidInput(), "council report path leaves the reports folder");
  }
  return path;
}

namespace {

// Reads errno, so it must be called straight after the failing system call.
core::Status SystemError(const std::string& what) { return core::Status::Error(what + ": " + std::strerror(errno)); }

core::Status WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  // write may accept fewer bytes than asked or be interrupted before writing; the loop resumes at
  // the first unwritten byte and retries on EINTR.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write " + path);
    }
    done += static_cast<size_t>(n);
  }
  return core::Status();
}

}  // namespace

core::Status WriteCouncilReportFile(const std::string& path, const std::string& text) {
  core::Status st = core::MakeDirs(core::path::Dir(path));
  if (!st.ok()) return core::Status::Wrap("create council report directory", st);

  // A hidden name in the same directory, made unique by NewID, so the rename stays within one file
  // system and the target never shows a partial report.
  std::string tmp = core::path::Join(core::path::Dir(path), "." + core::path::Base(path) + "." + core::NewID("tmp"));
  // O_EXCL refuses an existing file, so a temporary file is never shared with another writer.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return core::Status::Wrap("write council report artifact", SystemError("open " + tmp));
  st = WriteAll(fd, text, tmp);
  // The data is flushed before the rename makes the target name point at it. Each step runs only
  // while no earlier error is set, and a close failure is recorded only if nothing failed first.
  if (st.ok() && ::fsync(fd) != 0) st = SystemError("sync " + tmp);
  if (::close(fd) != 0 && st.ok()) st = SystemError("close " + tmp);
  if (st.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) st = SystemError("rename " + tmp);
  // On any failure the temporary file is removed, so the target keeps its old content or stays
  // absent.
  if (!st.ok()) {
    ::unlink(tmp.c_str());
    return core::Status::Wrap("write council report artifact", st);
  }
  return core::Status();
}

}  // namespace dirigo
