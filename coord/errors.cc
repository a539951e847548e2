/*
 * Builds each sentinel error once, on its first call, and hands out that same object by reference
 * from then on. Domain code wraps these sentinels, while InvalidInput and NoMatchingWork build a
 * fresh error each time that carries its own kind and message.
 */
#include "coord/errors.h"

namespace coord {

// The Status is allocated and never deleted, so the returned reference stays valid even during
// static destruction, and the function-local static makes first use thread-safe.
#define COORD_SENTINEL(fn, kind, text)                                                         \
  const core::Status& fn() {                                                                   \
    static const core::Status* const s = new core::Status(core::Status::Sentinel(kind, text)); \
    return *s;                                                                                 \
  }

using core::StatusCode;
COORD_SENTINEL(ErrLeaseConflict, StatusCode::kConflict, "thread already claimed by another worker")
COORD_SENTINEL(ErrThreadNotFound, StatusCode::kNotFound, "thread not found")
COORD_SENTINEL(ErrMessageNotFound, StatusCode::kNotFound, "message not found")
COORD_SENTINEL(ErrNoActiveLease, StatusCode::kFailedPrecondition, "no active lease")
COORD_SENTINEL(ErrInvalidInput, StatusCode::kInvalidArgument, "invalid input")
COORD_SENTINEL(ErrInvalidState, StatusCode::kFailedPrecondition, "invalid state")
COORD_SENTINEL(ErrRunNotFound, StatusCode::kNotFound, "run not found")
COORD_SENTINEL(ErrTaskNotFound, StatusCode::kNotFound, "task not found")
COORD_SENTINEL(ErrIntegrationConflict, StatusCode::kConflict, "integration conflict")

#undef COORD_SENTINEL

core::Status InvalidInput(const std::string& message, const core::Status& cause) {
  return core::Status::Coded(StatusCode::kInvalidArgument, message, cause);
}

// The kind kNoResult is what makes this error report as no_matching_work.
core::Status NoMatchingWork(const std::string& message) { return core::Status::Coded(StatusCode::kNoResult, message); }

}  // namespace coord
