// The only file that includes nlohmann's header: its SAX parser does the
// lexing and validation, and the handler below builds Values directly, so
// the document's member order survives and no intermediate tree is made.
#include "core/json_parse.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace core::json {
namespace {

using Json = nlohmann::json;

class Builder : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(int max_depth) : max_depth_(max_depth) {}
  bool null() override { return Add(Value::Null()); }
  bool boolean(bool b) override { return Add(Value::Bool(b)); }
  bool number_integer(number_integer_t i) override { return Add(Value::Int(i)); }
  bool number_unsigned(number_unsigned_t u) override {
    if (u <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return Add(Value::Int(static_cast<int64_t>(u)));
    }
    return Add(Value::Double(static_cast<double>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return Add(Value::Double(d)); }
  bool string(string_t& s) override { return Add(Value::Str(std::move(s))); }
  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(Value::Object()); }
  bool key(string_t& k) override {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Value::Array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // what() starts with "[json.exception.parse_error.N] ".
    std::string_view what = ex.what();
    size_t end = what.find("] ");
    return Fail(std::string(end == std::string_view::npos ? what : what.substr(end + 2)));
  }

  // The document, or the first error when parsing stopped.
  Result<Value> Take(bool parsed) {
    if (!parsed) return Status::Error("json: " + (error_.empty() ? std::string("invalid document") : error_));
    return std::move(root_);
  }

 private:
  int max_depth_;
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool Open(Value container) {
    if (open_.size() >= static_cast<size_t>(max_depth_)) {
      return Fail("nesting deeper than " + std::to_string(max_depth_));
    }
    open_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return Add(std::move(done));
  }
  // Places a complete value into the innermost open container, or makes it
  // the document.
  bool Add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = open_.back();
    if (parent.is_array()) {
      parent.Push(std::move(v));
    } else if (Value* existing = parent.Find(keys_.back())) {
      *existing = std::move(v);
    } else {
      parent.Set(std::move(keys_.back()), std::move(v));
    }
    return true;
  }

  std::vector<Value> open_;
  std::vector<std::string> keys_;  // the pending member name of each open object
  Value root_;
  std::string error_;
};

}  // namespace

Result<Value> Parse(std::string_view text, int max_depth) {
  Builder builder(max_depth);
  bool parsed = Json::sax_parse(text, &builder);
  return builder.Take(parsed);
}

}  // namespace core::json
