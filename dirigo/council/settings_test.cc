/*
 * Table and example tests for council settings. They cover normalisation of the target and
 * settings with their exact error messages, goal building, and white-space collapsing and
 * truncation, including cuts next to a two-byte character. They also check the reviewer's message
 * body and acceptance JSON byte for byte.
 */
#include "dirigo/council/settings.h"

#include <gtest/gtest.h>

#include "coord/errors.h"

namespace dirigo {
namespace {

TEST(CouncilSettingsTest, SettingsAndTarget) {
  struct Case {
    CouncilStartInput in;
    const char* error;  // "" for success
    const char* mode;
    const char* target_type;
    const char* output;
  };
  // The second case has no inline target but gives a repo path, which is enough for the input
  // check. The fourth case has both a bad mode and a bad target type and expects only the mode
  // error, because mode is checked first.
  const Case cases[] = {
      {{.run_id = " r1 ", .target = "x"}, "", "brainstorm", "mixed", "both"},
      {{.run_id = "r1", .repo_path = ".", .target_type = " repo ", .mode = "review", .output_mode = "json"},
       "",
       "review",
       "repo",
       "json"},
      {{.run_id = "r1", .target = "x", .mode = "Review"}, "invalid input: mode must be brainstorm or review"},
      {{.run_id = "r1", .target = "x", .target_type = "code", .mode = "bad"},
       "invalid input: mode must be brainstorm or review"},
      {{.run_id = "r1", .target = "x", .target_type = "code"},
       "invalid input: target-type must be text, repo, or mixed"},
      {{.run_id = "r1", .target = "x", .output_mode = "html"}, "invalid input: output must be markdown, json, or both"},
      {{.run_id = "r1", .target = "  ", .target_file = "\t"},
       "invalid input: at least one of target, target-file, repo-path, or task-id is required"},
  };
  for (const Case& c : cases) {
    auto input = NormalizeCouncilInput(c.in);
    auto run = NormalizeCouncilRun(c.in);
    // Both normalisers run on every case, and an input error is preferred in the message. Only the
    // last case fails the input check.
    std::string error = !input.ok() ? input.status().message() : !run.ok() ? run.status().message() : "";
    EXPECT_EQ(error, c.error);
    if (!error.empty()) continue;
    // The first case's run id " r1 " must come back trimmed, like the others.
    EXPECT_EQ(run->run_id, "r1");
    EXPECT_EQ(run->mode, c.mode);
    EXPECT_EQ(run->target_type, c.target_type);
    EXPECT_EQ(run->output_mode, c.output);
  }
}

TEST(CouncilSettingsTest, GoalAndSingleLineCut) {
  std::string prompt;
  // Words with an index divisible by 3, word0 first, are followed by CRLF and two blanks instead
  // of one blank. So "word0\r\n  word1 " must collapse to "word0 word1 ".
  for (int i = 0; i < 20; i++) prompt += "word" + std::to_string(i) + (i % 3 ? " " : "\r\n  ");
  std::string goal = BuildCouncilRunGoal({"r1", prompt, "f", "", ""});
  // The collapsed prompt is 129 bytes: ten 5-byte words, ten 6-byte words and 19 blanks. The goal
  // is therefore the 16-byte prefix plus exactly 80 bytes: 77 of text and the ellipsis. All
  // characters are ASCII, so the cut does not move back.
  EXPECT_EQ(goal.size(), std::string("Council review: ").size() + 80);
  EXPECT_EQ(goal.substr(0, 28), "Council review: word0 word1 ");
  EXPECT_EQ(goal.substr(goal.size() - 3), "...");
  EXPECT_EQ(goal.find('\n'), std::string::npos);
  EXPECT_EQ(TruncateSingleLine("  a\n\nb   c ", 80), "a b c");
  EXPECT_EQ(TruncateSingleLine("abcdef", 5), "ab...");
  EXPECT_EQ(TruncateSingleLine("abcdef", 3), "abc");
  EXPECT_EQ(TruncateSingleLine("abcdef", 0), "abcdef");
  // Here limit-3 is 4, which is the lead byte of the two-byte é, so the cut falls just before it.
  // In the next case 3 falls inside é and moves back to 2, giving "ab...", which is only 5 bytes.
  EXPECT_EQ(TruncateSingleLine("abcd\xC3\xA9xyz", 7), "abcd...");
  EXPECT_EQ(TruncateSingleLine("ab\xC3\xA9xyz", 6), "ab...");
  // With no prompt, the task id beats the file and repo even when all three are set.
  EXPECT_EQ(BuildCouncilRunGoal({"r1", "", "f.md", "/repo", "T9"}), "Council review for task T9");
  EXPECT_EQ(BuildCouncilRunGoal({"r1", "", "f.md", "/repo", ""}), "Council review for f.md");
  EXPECT_EQ(BuildCouncilRunGoal({"r1", "", "", "/repo", ""}), "Council review for repo /repo");
  EXPECT_EQ(BuildCouncilRunSummary({"r1", "brainstorm", "mixed", "both", false}), "brainstorm council (mixed)");
}

TEST(CouncilSettingsTest, ReviewerWorkOrder) {
  CouncilRun run{"r1", "review", "repo", "both", true};
  CouncilInput only_repo{"r1", "", "", "/src/app", ""};
  // Only the repo path is given, so exactly one section follows the instructions and the body has
  // no trailing newline.
  EXPECT_EQ(BuildCouncilTaskBody("risk-reviewer", run, only_repo),
            "Reviewer role: risk-reviewer\nCouncil mode: review\nTarget type: repo\n"
            "Analyze the target from your assigned reviewer perspective.\n"
            "Return structured findings with title, summary, proposal, rationale, confidence, tags, and optional "
            "target references.\n\nRepo path:\n/src/app");
  CouncilInput all{"r1", "Line one\nLine <two>", "a.md", "/src", "T1"};
  std::string body = BuildCouncilTaskBody("risk-reviewer", run, all);
  EXPECT_NE(body.find("\n\nPrompt:\nLine one\nLine <two>\n\nTarget file:\na.md\n\nRepo path:\n/src\n\n"
                      "Related task id:\nT1"),
            std::string::npos);
  EXPECT_EQ(BuildCouncilTaskAcceptanceJSON("risk-reviewer", run, all),
            R"({"council":{"council_mode":"review","only_unanimous":true,"output_mode":"both",)"
            R"("response_format":{"findings":[{"confidence":"low|medium|high","proposal":"string",)"
            R"("rationale":"string","summary":"string","tags":[],"target_refs":{},"title":"string"}],)"
            R"("reviewer_role":"risk-reviewer"},"reviewer_role":"risk-reviewer",)"
            R"("target":{"prompt":"Line one\nLine \u003ctwo\u003e","repo_path":"/src","target_file":"a.md",)"
            R"("task_id":"T1"},"target_type":"repo"},"mode":"analysis"})");
}

}  // namespace
}  // namespace dirigo
