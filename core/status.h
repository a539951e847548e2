// Errors as values. A Status is either ok or an immutable error node that
// holds a message, an optional cause (so errors form a chain) and an identity:
// sentinel errors are compared by identity while walking the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace core {

// The kinds of database failure a caller may decide on; every engine maps its
// own result codes to these.
enum class DbErrorKind { kNone, kOther, kBusy, kUniqueViolation };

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
  // A command-line error: its text is message alone; code and exit status are
  // what the command frame reports.
  static Status Cli(std::string code, int exit_code, std::string message,
                    const Status& cause = Status());

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }  // true = failed
  const std::string& message() const;
  Status cause() const;

  // The first database failure kind in the chain, or kNone.
  DbErrorKind DbKind() const;

  // True when any link of the chain is the very same error as target.
  bool Is(const Status& target) const;

  struct CliInfo {
    std::string code;
    int exit_code = 0;
  };
  // The first command-line error in the chain, or nullptr.
  const CliInfo* FindCli() const;
  // This link's command-line info (not walking the chain), or nullptr.
  const CliInfo* cli() const;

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
  Result(T value) : value_(std::move(value)) {}         // NOLINT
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
#define CORE_RETURN_IF_ERROR(expr)            \
  do {                                        \
    ::core::Status _st = (expr);              \
    if (!_st.ok()) return _st;                \
  } while (0)

#define CORE_CONCAT_INNER(a, b) a##b
#define CORE_CONCAT(a, b) CORE_CONCAT_INNER(a, b)
#define CORE_ASSIGN_OR_RETURN(lhs, expr) \
  CORE_ASSIGN_OR_RETURN_IMPL(CORE_CONCAT(_res_, __LINE__), lhs, expr)
#define CORE_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return tmp.status();              \
  lhs = std::move(tmp.value())
