/*
 * ErrorCodes is the single table giving each ErrorCode its name, exit status and meaning. RowOf,
 * ExitStatusOf and ExitStatusSummary read it, while Classify maps a core::Status to an ErrorCode,
 * with per-program exceptions. The table is allocated once and never freed, so references to its
 * rows stay valid for the whole process.
 */
#include "coord/error_codes.h"

#include "coord/errors.h"

namespace coord {

const std::vector<ErrorCodeRow>& ErrorCodes() {
  static const std::vector<ErrorCodeRow>* const kRows = new std::vector<ErrorCodeRow>{
      {ErrorCode::kNoMatchingWork, "no_matching_work", 10, "nothing to return (no_matching_work)"},
      {ErrorCode::kConflict, "conflict", 20, "the thread is held by another worker"},
      {ErrorCode::kLeaseConflict, "lease_conflict", 20, "the thread is held by another worker"},
      {ErrorCode::kIntegrationConflict, "integration_conflict", 20,
       "a task's work conflicts with the run's integration branch"},
      {ErrorCode::kInvalidInput, "invalid_input", 30, "bad flags or values"},
      {ErrorCode::kInvalidState, "invalid_state", 30, "a state that does not allow the operation, no active lease"},
      {ErrorCode::kNotFound, "not_found", 40, "unknown run, task, thread or message"},
      {ErrorCode::kInternal, "internal_error", 50, "anything else"},
  };
  return *kRows;
}

const ErrorCodeRow& RowOf(ErrorCode code) {
  for (const ErrorCodeRow& row : ErrorCodes()) {
    if (row.code == code) return row;
  }
  // An unlisted code falls back to the last row, which works only while internal_error stays last.
  return ErrorCodes().back();
}

int ExitStatusOf(Program program, ErrorCode code) {
  // lorekeep exits 1 for every error, whatever the code.
  return program == Program::kLorekeep ? 1 : RowOf(code).exit_status;
}

ErrorCode Classify(Program program, const core::Status& err) {
  switch (err.code()) {
    case core::StatusCode::kNoResult: return ErrorCode::kNoMatchingWork;
    case core::StatusCode::kConflict:
      if (program == Program::kDirigo && err.Is(ErrIntegrationConflict())) return ErrorCode::kIntegrationConflict;
      return program == Program::kInbox ? ErrorCode::kLeaseConflict : ErrorCode::kConflict;
    case core::StatusCode::kUsage:
    case core::StatusCode::kInvalidArgument: return ErrorCode::kInvalidInput;
    case core::StatusCode::kFailedPrecondition: return ErrorCode::kInvalidState;
    case core::StatusCode::kNotFound:
      // For inbox, a missing run or task is reported as internal_error rather than not_found.
      if (program == Program::kInbox && (err.Is(ErrRunNotFound()) || err.Is(ErrTaskNotFound()))) {
        return ErrorCode::kInternal;
      }
      return ErrorCode::kNotFound;
    case core::StatusCode::kUnknown: break;
  }
  return ErrorCode::kInternal;
}

std::string ExitStatusSummary() {
  std::string out = "0 success";
  int last_exit = -1;
  std::string_view last_meaning;
  for (const ErrorCodeRow& row : ErrorCodes()) {
    // Rows must stay grouped by exit status. A repeated status appends ", meaning", and a repeated
    // meaning is skipped, so conflict and lease_conflict print once as "20 the thread is held by
    // another worker, a task's work conflicts…".
    if (row.exit_status != last_exit) {
      out += "; " + std::to_string(row.exit_status) + " " + std::string(row.meaning);
    } else if (row.meaning != last_meaning) {
      out += ", " + std::string(row.meaning);
    }
    last_exit = row.exit_status;
    last_meaning = row.meaning;
  }
  return out + ".";
}

}  // namespace coord
