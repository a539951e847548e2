// Sentinel errors of the coordination stores and the errors that state their
// kind themselves. Each sentinel is one fixed error value with a kind
// (core::StatusCode); domain failures wrap them ("<sentinel>: <detail>") and
// callers test a chain with Status::Is. coord/error_codes.h maps kinds to the
// codes and exit statuses the programs report.
#pragma once

#include <string>

#include "core/status.h"

namespace coord {

const core::Status& ErrLeaseConflict();    // "thread already claimed by another worker" (kConflict)
const core::Status& ErrThreadNotFound();   // "thread not found" (kNotFound)
const core::Status& ErrMessageNotFound();  // "message not found" (kNotFound)
const core::Status& ErrNoActiveLease();    // "no active lease" (kFailedPrecondition)
const core::Status& ErrInvalidInput();     // "invalid input" (kInvalidArgument)
const core::Status& ErrInvalidState();     // "invalid state" (kFailedPrecondition)
const core::Status& ErrRunNotFound();      // "run not found" (kNotFound)
const core::Status& ErrTaskNotFound();     // "task not found" (kNotFound)
// "integration conflict" (kConflict): a task's work conflicts with its run's
// integration branch; dirigo reports it as "integration_conflict".
const core::Status& ErrIntegrationConflict();

// Invalid input reported with message alone (no "invalid input: " prefix):
// code "invalid_input", exit status 30. cause stays in the chain.
core::Status InvalidInput(const std::string& message, const core::Status& cause = core::Status());
// Nothing to return, reported with message alone: code "no_matching_work",
// exit status 10.
core::Status NoMatchingWork(const std::string& message);

}  // namespace coord
