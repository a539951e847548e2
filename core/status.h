// Errors as values. A Status is either ok or an immutable error node that
// holds a message, an optional cause (so errors form a chain) and an identity:
// sentinel errors are compared by identity while walking the chain. An error
// may also carry a kind (StatusCode): what sort of failure it is, independent
// of any program; each program maps kinds to its own codes and exit statuses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The kinds of database failure a caller may decide on; every engine maps its
// own result codes to these.
enum class DbErrorKind { kNone, kOther, kBusy, kUniqueViolation, kConnectionLost };

// The kind of an error. The set is closed: a program maps each kind to what
// it reports, so adding one means adding it to every program's mapping.
enum class StatusCode {
  kUnknown = 0,         // no kind given: an internal failure
  kUsage,               // the command line is malformed (unknown word or flag, missing flag, bad value)
  kInvalidArgument,     // a value the operation cannot accept
  kFailedPrecondition,  // the current state does not allow the operation
  kNotFound,            // a named thing does not exist
  kConflict,            // another party holds what the operation needs
  kNoResult,            // nothing matched (nothing to return, a wait timed out)
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // success

  // A new error with this message and no cause.
  static Status Error(std::string message);
  // An error with an explicit message and cause; the cause stays in the chain
  // for Is() but its text is not added to the message.
  static Status WithCause(std::string message, const Status& cause);
  // "<prefix>: <cause message>", with cause in the chain.
  static Status Wrap(std::string_view prefix, const Status& cause);
  // "<sentinel message>: <detail>", with the sentinel in the chain.
  static Status Detail(const Status& sentinel, std::string_view detail);
  // A database failure: the engine's message and its kind, which DbKind
  // finds through any wrapping.
  static Status Database(std::string message, DbErrorKind kind);
  // An error of this kind whose message is the one reported to the user,
  // even when outer links wrap it; cause stays in the chain for Is() but its
  // text is not added.
  static Status Coded(StatusCode code, std::string message, const Status& cause = Status());
  // A sentinel (compared by identity) whose kind every error wrapping it has,
  // unless a link closer to the outside gives its own.
  static Status Sentinel(StatusCode code, std::string message);

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }  // true = failed
  const std::string& message() const;
  Status cause() const;

  // The first database failure kind in the chain, or kNone.
  DbErrorKind DbKind() const;

  // True when any link of the chain is the very same error as target.
  bool Is(const Status& target) const;

  // This error with a named value attached (JSON text, such as the cursor a
  // timed-out wait resumes from): what a caller that reports structured
  // results adds to the error. Message, kind and identity stay as they are.
  Status WithPayload(std::string key, std::string json_text) const;
  // Every payload of the chain, outermost first (a key given twice appears
  // twice).
  std::vector<std::pair<std::string, std::string>> Payloads() const;

  // The kind of the first link of the chain that has one; kUnknown for none
  // (and for success).
  StatusCode code() const;
  // The message of the first link made by Coded, else message().
  const std::string& ReportedMessage() const;

 private:
  struct Node;
  explicit Status(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

// A value or an error.
// Aborts the process: a Result's value was read although it holds an error.
[[noreturn]] void DieOnValueOfError(const Status& status);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // The value; reading it from an error is a programming fault and aborts.
  T& value() { return Checked(); }
  const T& value() const { return const_cast<Result*>(this)->Checked(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return Checked(); }
  const T& operator*() const { return value(); }

 private:
  T& Checked() {
    if (!value_) DieOnValueOfError(status_);
    return *value_;
  }
  Status status_;
  std::optional<T> value_;
};

}  // namespace core

// Early-return helpers for Status and Result values.
#define CORE_RETURN_IF_ERROR(expr) \
  do {                             \
    ::core::Status _st = (expr);   \
    if (!_st.ok()) return _st;     \
  } while (0)

#define CORE_CONCAT_INNER(a, b) a##b
#define CORE_CONCAT(a, b) CORE_CONCAT_INNER(a, b)
#define CORE_ASSIGN_OR_RETURN(lhs, expr) CORE_ASSIGN_OR_RETURN_IMPL(CORE_CONCAT(_res_, __LINE__), lhs, expr)
#define CORE_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return tmp.status();              \
  lhs = std::move(tmp.value())
