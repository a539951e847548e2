/*
 * Gives an event the scheduler's defaults (source "dirigo", creation time now) before the shared
 * coord writer stores it, and turns payload objects into compact JSON with sorted keys.
 */
#include "dirigo/store/events.h"

namespace dirigo {

core::Status InsertTaskEvent(core::Db& db, coord::EventInput e, const core::Time& now) {
  if (e.source.empty()) e.source = "dirigo";
  e.created_at = now;
  return coord::InsertEvent(db, e);
}

std::string EventPayload(core::json::Value object) {
  object.SortedKeys();
  auto text = core::json::WriteCompact(object);
  return text.ok() ? *text : "{}";
}

}  // namespace dirigo
