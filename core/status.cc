#include "core/status.h"

#include <cstdio>
#include <cstdlib>

namespace core {

struct Status::Node {
  std::string message;
  Status cause;
  std::optional<CliInfo> cli;
  int db_code = 0;
};

Status Status::Error(std::string message) {
  return Status(std::make_shared<const Node>(Node{std::move(message), Status(), std::nullopt, 0}));
}

Status Status::WithCause(std::string message, const Status& cause) {
  return Status(std::make_shared<const Node>(Node{std::move(message), cause, std::nullopt, 0}));
}

Status Status::Wrap(std::string_view prefix, const Status& cause) {
  std::string msg(prefix);
  msg += ": ";
  msg += cause.message();
  return WithCause(std::move(msg), cause);
}

Status Status::Detail(const Status& sentinel, std::string_view detail) {
  std::string msg = sentinel.message();
  msg += ": ";
  msg += detail;
  return WithCause(std::move(msg), sentinel);
}

Status Status::Database(std::string message, int code) {
  return Status(std::make_shared<const Node>(Node{std::move(message), Status(), std::nullopt, code}));
}

int Status::DbCode() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n->db_code != 0) return n->db_code;
  }
  return 0;
}

void DieOnValueOfError(const Status& status) {
  std::fprintf(stderr, "fatal: value read from an error result: %s\n", status.message().c_str());
  std::abort();
}

Status Status::Cli(std::string code, int exit_code, std::string message, const Status& cause) {
  return Status(std::make_shared<const Node>(
      Node{std::move(message), cause, CliInfo{std::move(code), exit_code}, 0}));
}

const std::string& Status::message() const {
  static const std::string* const kEmpty = new std::string();
  return node_ ? node_->message : *kEmpty;
}

Status Status::cause() const { return node_ ? node_->cause : Status(); }

bool Status::Is(const Status& target) const {
  if (!target.node_) return node_ == nullptr;
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n == target.node_.get()) return true;
  }
  return false;
}

const Status::CliInfo* Status::cli() const {
  return node_ && node_->cli ? &*node_->cli : nullptr;
}

const Status::CliInfo* Status::FindCli() const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.node_.get()) {
    if (n->cli) return &*n->cli;
  }
  return nullptr;
}

}  // namespace core
