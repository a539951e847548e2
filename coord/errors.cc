#include "coord/errors.h"

#include "core/db/db.h"


namespace coord {

#define COORD_SENTINEL(fn, text)                                    \
  const core::Status& fn() {                                        \
    static const core::Status* const s = new core::Status(core::Status::Error(text)); \
    return *s;                                                      \
  }

COORD_SENTINEL(ErrLeaseConflict, "thread already claimed by another worker")
COORD_SENTINEL(ErrThreadNotFound, "thread not found")
COORD_SENTINEL(ErrMessageNotFound, "message not found")
COORD_SENTINEL(ErrNoActiveLease, "no active lease")
COORD_SENTINEL(ErrInvalidInput, "invalid input")
COORD_SENTINEL(ErrInvalidState, "invalid state")
COORD_SENTINEL(ErrRunNotFound, "run not found")
COORD_SENTINEL(ErrTaskNotFound, "task not found")

#undef COORD_SENTINEL

bool IsSQLiteBusyError(const core::Status& err) { return core::IsBusy(err); }

bool IsUniqueConstraintError(const core::Status& err) { return core::IsUniqueViolation(err); }

}  // namespace coord
