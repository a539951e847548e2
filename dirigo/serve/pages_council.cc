// A council run's report: its markdown shown as text.
#include "coord/event_cursor.h"
#include "coord/frame.h"
#include "dirigo/council/store.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/page_parts.h"
#include "dirigo/serve/pages.h"
#include "dirigo/store/recent_events.h"

namespace dirigo::serve {

Reply CouncilPage(core::Db& db, const std::string& run_id) {
  // The newest event id is read before the report, so the cursor the page carries is no later than
  // the data it shows; if that read fails, only an error page is returned.
  core::Result<int64_t> cursor = coord::LatestEventId(db, kLastEventIdStep);
  if (!cursor.ok()) return HtmlError(cursor.status());
  core::Result<CouncilReportResult> report = CouncilStore(db).BuildCouncilReport(CouncilReportInput{run_id, ""});
  std::string main = "<p>" + Link(RunHref(run_id), "run " + run_id) + "</p><h1>Council report</h1>";
  if (!report.ok()) {
    // Only an error that HttpStatusOf maps to 500 replaces the page. Not-found, invalid-input and
    // invalid-state errors still draw the page, with the error's message in muted text where the
    // report would be.
    if (HttpStatusOf(report.status()) == 500) return HtmlError(report.status());
    main += "<p class=\"muted\">" + Text(coord::ErrorMessage(report.status())) + "</p>";
  } else {
    main += "<pre class=\"report\">" + Text(report->markdown) + "</pre>";
  }
  return HtmlReply(PageDocument("council " + run_id, *cursor, main));
}

}  // namespace dirigo::serve
