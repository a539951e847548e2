/*
 * Runs a write against one existing, non-terminal thread. A message id is drawn before the
 * transaction begins. Inside the transaction, the thread is read, a terminal one is refused with
 * ErrInvalidState, and the caller's write then runs on out.
 */
#include "inbox/store/thread_write.h"

#include "core/ids.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"

namespace inbox {

core::Result<coord::ThreadMessage> WriteLiveThread(
    core::Db& db, const core::TxSteps& steps, const std::string& thread_id,
    const std::function<core::Status(coord::ThreadMessage& out)>& write) {
  coord::ThreadMessage out;
  out.message.message_id = core::NewID("msg");
  return core::InTransaction(db, steps, [&]() -> core::Result<coord::ThreadMessage> {
    CORE_ASSIGN_OR_RETURN(out.thread, coord::SelectThread(db, thread_id));
    if (coord::IsTerminalStatus(out.thread.status)) {
      return core::Status::Detail(coord::ErrInvalidState(), "thread " + out.thread.thread_id + " is already terminal");
    }
    CORE_RETURN_IF_ERROR(write(out));
    return std::move(out);
  });
}

}  // namespace inbox
