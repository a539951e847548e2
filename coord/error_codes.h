// The error codes the programs report, in one table: each code's text
// (the "code" of the JSON error envelope) and the exit status it ends the
// process with. The frame classifies every error through Classify, the manual
// pages' exit-status section is made from the table, and a test checks the
// README's exit table against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace coord {

// lorekeep reports the same codes; its exit status is 1 for every error.
enum class Program { kDirigo, kInbox, kLorekeep };

enum class ErrorCode {
  kNoMatchingWork,
  kConflict,             // dirigo's name for a lease held by another worker
  kLeaseConflict,        // inbox's name for the same
  kIntegrationConflict,  // dirigo: work that conflicts with the run's integration branch
  kInvalidInput,
  kInvalidState,
  kNotFound,
  kInternal,
};

struct ErrorCodeRow {
  ErrorCode code;
  std::string_view text;     // "no_matching_work"
  int exit_status;           // 10
  std::string_view meaning;  // what the exit status tells, for the manual pages
};

// Every code, in ascending order of exit status.
const std::vector<ErrorCodeRow>& ErrorCodes();
// The row of code (always found: the table covers the whole enum).
const ErrorCodeRow& RowOf(ErrorCode code);

// The exit status program ends with after an error reported under code.
int ExitStatusOf(Program program, ErrorCode code);

// The code an error is reported under by program: the error's kind
// (core::StatusCode) mapped for that program. Errors without a kind are
// kInternal; inbox, which knows no runs or tasks, reports a missing run or
// task as kInternal too.
ErrorCode Classify(Program program, const core::Status& err);

// The manual pages' "Exit status" text: "0 success; 10 <meaning>; ..." with
// the meanings of the codes sharing an exit status joined by ", ".
std::string ExitStatusSummary();

}  // namespace coord
