/*
 * Text work for the PostgreSQL engine, with no server: a check of a connection URI's "@" signs
 * before the URI is handed on, a one-line error made from libpq's parse message, masking of the
 * URI and its password in any message, and a guess at the column a numbered parameter fills so an
 * error can name it. The functions keep no state; each builds its Status or string from its
 * arguments alone.
 */
#include "core/db/pg_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/strutil.h"

namespace core {
namespace {

// Shared opening of both URI errors below.
constexpr std::string_view kCannotParse = "cannot parse the database URI";

// Returns -1 for anything not a hex digit, which PercentDecoded takes as a bad escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded; a bad one stays as written.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  // Two hex digits must follow the "%": "p%40x" decodes to "p@x", while "%zz" or a "%" too near
  // the end is copied as is.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& s, std::string_view what) {
  if (what.empty()) return;
  // Each match becomes "***", and the next search starts after the mask, so the replacement is
  // never rescanned.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 3)) s.replace(at, what.size(), "***");
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

Status CheckUriShape(std::string_view uri) {
  size_t scheme = uri.find("://");
  // Text with no "://" is not checked here.
  if (scheme == std::string_view::npos) return Status();
  std::string_view rest = uri.substr(scheme + 3);
  size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  // Text between two "@" would be read as the host: refused. A run of "@"
  // ("user:pw@@") leaves none of the user part there.
  size_t at = authority.find('@');
  size_t last_at = authority.rfind('@');
  // "u:p@x@h" has "x" between its first and last "@" and is refused; "u:pw@@h" has only "@"
  // between them and passes.
  bool two_in_authority = at != std::string_view::npos &&
                          authority.substr(at, last_at - at + 1).find_first_not_of('@') != std::string_view::npos;
  bool after_host = authority_end != std::string_view::npos && rest.find('@', authority_end) != std::string_view::npos;
  if (two_in_authority || after_host) {
    return Status::Database(std::string(kCannotParse) +
                                " (an \"@\" outside the user part; write an \"@\", \"/\" or \"?\" in a user name or "
                                "password as %40, %2F or %3F)",
                            DbErrorKind::kOther);
  }
  return Status();
}

// Keeps libpq's message only up to its first double quote or newline, less trailing colons and
// spaces, so quoted URI text is not repeated: a message such as 'invalid URI query parameter: "x"'
// gives "(invalid URI query parameter)", and nothing left gives "(malformed)".
Status UriParseFailure(std::string_view libpq_message) {
  std::string_view reason = libpq_message.substr(0, libpq_message.find_first_of("\"\n"));
  std::string r = Trim(reason);
  while (!r.empty() && (r.back() == ':' || r.back() == ' ')) r.pop_back();
  if (r.empty()) r = "malformed";
  return Status::Database(std::string(kCannotParse) + " (" + r + ")", DbErrorKind::kOther);
}

std::string WithoutUriSecrets(std::string message, std::string_view uri) {
  std::vector<std::string> secrets{std::string(uri)};
  size_t scheme = uri.find("://");
  // The last "@" ends the user part, and at > scheme + 3 requires that part to be nonempty.
  size_t at = uri.rfind('@');
  if (scheme != std::string_view::npos && at != std::string_view::npos && at > scheme + 3) {
    std::string_view user_part = uri.substr(scheme + 3, at - scheme - 3);
    size_t colon = user_part.find(':');
    if (colon != std::string_view::npos) {
      secrets.emplace_back(user_part);
      secrets.push_back(PercentDecoded(user_part));
      secrets.emplace_back(user_part.substr(colon + 1));
      secrets.push_back(PercentDecoded(user_part.substr(colon + 1)));
    }
  }
  // Longest first, so that a part inside a longer one is not left over.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& s : secrets) ReplaceAll(message, s);
  return message;
}

// Finds the first "$N" not followed by another digit, so $1 never matches inside $12; whenever no
// column can be named, the result is "parameter N".
std::string ParameterColumn(std::string_view sql, int index) {
  std::string fallback = "parameter " + std::to_string(index);
  std::string mark = "$" + std::to_string(index);
  size_t at = 0;
  for (;;) {
    at = sql.find(mark, at);
    if (at == std::string_view::npos) return fallback;
    size_t end = at + mark.size();
    if (end >= sql.size() || !std::isdigit(static_cast<unsigned char>(sql[end]))) break;
    at = end;
  }
  // "name = $N" (also "t.name = $N")
  size_t i = at;
  while (i > 0 && sql[i - 1] == ' ') i--;
  // "WHERE t.name = $2" walks back over spaces, "=", spaces and word characters to "name",
  // stopping at the "."; "<=", ">=" and "!=" are not taken as "=".
  if (i > 0 && sql[i - 1] == '=' && (i < 2 || (sql[i - 2] != '<' && sql[i - 2] != '>' && sql[i - 2] != '!'))) {
    i--;
    while (i > 0 && sql[i - 1] == ' ') i--;
    size_t name_end = i;
    while (i > 0 && IsWordChar(sql[i - 1])) i--;
    if (i < name_end) return std::string(sql.substr(i, name_end - i));
    return fallback;
  }
  // INSERT INTO t (a, b, c) VALUES (x, $N, ...)
  std::string lower = AsciiLower(sql);
  // For "INSERT INTO t (a, b, c) VALUES ($1, $2, $3)" and $2, one top-level comma lies between the
  // "(" after VALUES and $2, so column 1, and the last parenthesized list before VALUES gives
  // names[1] = "b"; quoted text is skipped while counting.
  size_t values = lower.rfind("values", at);
  if (values == std::string::npos) return fallback;
  size_t open = sql.find('(', values);
  if (open == std::string_view::npos || open > at) return fallback;
  int depth = 0;
  size_t column = 0;
  for (size_t k = open + 1; k < at; ++k) {
    char c = sql[k];
    if (c == '\'') {
      size_t close = sql.find('\'', k + 1);
      if (close == std::string_view::npos || close > at) return fallback;
      k = close;
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (depth == 0) return fallback;  // past this VALUES list
      depth--;
    } else if (c == ',' && depth == 0) {
      column++;
    }
  }
  size_t list_close = lower.rfind(')', values);
  size_t list_open = list_close == std::string::npos ? std::string::npos : lower.rfind('(', list_close);
  if (list_open == std::string::npos) return fallback;
  std::vector<std::string> names = Split(sql.substr(list_open + 1, list_close - list_open - 1), ',');
  // A column past the list, or a name with anything but word characters (a quoted name, say),
  // gives the fallback.
  if (column >= names.size()) return fallback;
  std::string name = Trim(names[column]);
  for (char c : name) {
    if (!IsWordChar(c)) return fallback;
  }
  return name.empty() ? fallback : name;
}

}  // namespace core
