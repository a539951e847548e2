/*
 * Implements Status as a chain of immutable, shared Nodes. Each constructor builds a new head node
 * whose cause points at an existing chain, so wrapping never copies or changes inner links. The
 * queries walk from the outermost node through cause links, and most return the first match, so
 * outer links override inner ones. Identity for Is is a node's address, which copies of a Status
 * share through the shared_ptr. An ok Status has no node, and every walk stops when it reaches
 * one.
 */
#include "core/status.h"

#include <cstdio>
#include <cstdlib>

namespace core {

// The constructors below fill these fields by position in braces, so their order must match. The
// payload fields stay empty except in WithPayload.
struct Status::Node {
  std::string message;
  Status cause;
  // kUnknown means this link gives no kind, so code() keeps walking past it.
  StatusCode code = StatusCode::kUnknown;
  bool reported = false;  // made by Coded
  DbErrorKind db_kind = DbErrorKind::kNone;
  std::string payload_key;  // a link made by WithPayload
  std::string payload;
};

Status Status::Error(std::string message) {
  return Status(std::make_shared<const Node>(
      Node{std::move(message), Status(), StatusCode::kUnknown, false, DbErrorKind::kNone}));
}

Status Status::WithCause(std::string message, const Status& cause) {
  return Status(
      std::make_shared<const Node>(Node{std::move(message), cause, StatusCode::kUnknown, false, DbErrorKind::kNone}));
}

// Wrap("load thread", d), where d's message is "thread not found: thr_1", gives "load thread:
// thread not found: thr_1".
Status Status::Wrap(std::string_view prefix, const Status& cause) {
  std::string msg(prefix);
  msg += ": ";
  msg += cause.message();
  return WithCause(std::move(msg), cause);
}

// The sentinel itself becomes the cause, so Is(sentinel) holds for the result and for anything
// that wraps it.
Status Status::Detail(const Status& sentinel, std::string_view detail) {
  std::string msg = sentinel.message();
  msg += ": ";
  msg += detail;
  return WithCause(std::move(msg), sentinel);
}

Status Status::Database(std::string message, DbErrorKind kind) {
  return Status(std::make_shared<const Node>(Node{std::move(message), Status(), StatusCode::kUnknown, false, kind}));
}

// Walks outermost first, so a Database error still reports its kind after any number of Wrap or
// Detail links.
DbErrorKind Status::DbKind() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n->db_kind != DbErrorKind::kNone) return n->db_kind;
  }
  return DbErrorKind::kNone;
}

// Writes the error text to stderr and aborts; it never returns.
void DieOnValueOfError(const Status& status) {
  std::fprintf(stderr, "fatal: value read from an error result: %s\n", status.message().c_str());
  std::abort();
}

Status Status::Coded(StatusCode code, std::string message, const Status& cause) {
  return Status(std::make_shared<const Node>(Node{std::move(message), cause, code, true, DbErrorKind::kNone}));
}

Status Status::Sentinel(StatusCode code, std::string message) {
  return Status(std::make_shared<const Node>(Node{std::move(message), Status(), code, false, DbErrorKind::kNone}));
}

const std::string& Status::message() const {
  // Never freed, so the reference returned for an ok Status stays valid for the life of the
  // process.
  static const std::string* const kEmpty = new std::string();
  return node_ ? node_->message : *kEmpty;
}

// An ok Status is returned as is, with no payload attached.
Status Status::WithPayload(std::string key, std::string json_text) const {
  if (!node_) return *this;
  // The new link copies the message and takes the whole current chain as its cause, with kUnknown
  // and not reported. This lets code(), ReportedMessage and Is see through it.
  Node n{node_->message, *this, StatusCode::kUnknown, false, DbErrorKind::kNone};
  n.payload_key = std::move(key);
  n.payload = std::move(json_text);
  return Status(std::make_shared<const Node>(std::move(n)));
}

// Collects the payloads outermost first, so the payload attached last comes first.
std::vector<std::pair<std::string, std::string>> Status::Payloads() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (!n->payload_key.empty()) out.emplace_back(n->payload_key, n->payload);
  }
  return out;
}

Status Status::cause() const { return node_ ? node_->cause : Status(); }

bool Status::Is(const Status& target) const {
  // Against an ok target, only an ok Status matches.
  if (!target.node_) return node_ == nullptr;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    // Compares node addresses, so two errors with equal text do not match.
    if (n == target.node_.get()) return true;
  }
  return false;
}

StatusCode Status::code() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n->code != StatusCode::kUnknown) return n->code;
  }
  return StatusCode::kUnknown;
}

// The Coded link nearest the outside wins. Without one, the whole outer message, prefixes
// included, is reported.
const std::string& Status::ReportedMessage() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n->reported) return n->message;
  }
  return message();
}

}  // namespace core
