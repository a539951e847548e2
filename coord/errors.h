// Sentinel errors of the coordination stores. Each is one fixed error value;
// domain failures wrap them ("<sentinel>: <detail>") and callers test a chain
// with Status::Is.
#pragma once

#include "core/status.h"

namespace coord {

const core::Status& ErrLeaseConflict();   // "thread already claimed by another worker"
const core::Status& ErrThreadNotFound();  // "thread not found"
const core::Status& ErrMessageNotFound(); // "message not found"
const core::Status& ErrNoActiveLease();   // "no active lease"
const core::Status& ErrInvalidInput();    // "invalid input"
const core::Status& ErrInvalidState();    // "invalid state"
const core::Status& ErrRunNotFound();     // "run not found"
const core::Status& ErrTaskNotFound();    // "task not found"

// True when SQLite reported busy or locked anywhere in the chain (by result code).
bool IsSQLiteBusyError(const core::Status& err);
// True when SQLite reported a unique or primary-key constraint failure.
bool IsUniqueConstraintError(const core::Status& err);

}  // namespace coord
