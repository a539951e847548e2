/*
 * Builds a roff manual page for a command tree as one string. ManPage writes the header, name,
 * synopsis and description from the root. It then walks the children depth first, giving each a
 * subsection with its help, its examples and, when it has a run function, its flags. A second walk
 * gathers each distinct environment variable named by a visible flag into an ENVIRONMENT section,
 * which is written only when it found one; the extra sections come last. All text passes through
 * Roff, and help text through Paragraphs, so words from the tree never become roff requests.
 */
#include "core/cli_man.h"

#include <cctype>
#include <functional>
#include <set>
#include <sstream>

#include "core/strutil.h"

namespace core::cli {
namespace {

// Text for roff: backslashes and dashes escaped, no line starting with a
// control character.
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // A '.' or '\'' at the start of a line would be read as a request; the zero-width \& in front
    // makes it plain text. line_start begins true, so the text's first character counts as a line
    // start.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    // Only a newline makes the next character a line start: "a\n.b" gets \& before ".b" but "a.b"
    // is left as it is.
    line_start = c == '\n';
  }
  return out;
}

// Help text as paragraphs: blank lines break them, "- " lines are bullets
// and indented lines (examples) are kept as they are.
std::string Paragraphs(const std::string& text) {
  std::string out;
  for (const auto& line : Split(text, '\n')) {
    // A blank or whitespace-only line ends the paragraph with .PP.
    if (Trim(line).empty()) {
      out += ".PP\n";
    } else if (StartsWith(line, "- ")) {
      out += ".IP \\(bu 2\n" + Roff(line.substr(2)) + "\n";
    } else if (StartsWith(line, "  ")) {
      // Each indented line gets its own .nf/.fi pair, so its spacing is kept and it is not filled
      // into the lines around it.
      out += ".nf\n" + Roff(line) + "\n.fi\n";
    } else {
      out += Roff(line) + "\n";
    }
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

void Flags(std::ostringstream& o, const Command& c) {
  for (const Flag* f : c.VisibleFlags()) {
    o << ".TP\n.B \\-\\-" << Roff(f->name);
    // Every flag that is not a bool is followed by a type word: "int" for kInt, else "string".
    if (f->type != Flag::kBool) o << " \\fI" << (f->type == Flag::kInt ? "int" : "string") << "\\fR";
    o << "\n" << Roff(f->help);
    if (!f->choices.empty()) o << " (one of: " << Roff(Join(f->choices, ", ")) << ")";
    // Defaults that read as unset (empty, "false", "0", "[]") are left out, so only a default that
    // says something is printed.
    if (!f->default_text.empty() && f->default_text != "false" && f->default_text != "0" && f->default_text != "[]") {
      o << " (default " << Roff(f->default_text) << ")";
    }
    o << "\n";
  }
}

}  // namespace

std::string ManPage(const Command& root, const std::string& source,
                    const std::vector<std::pair<std::string, std::string>>& extra_sections) {
  std::ostringstream o;
  // .TH takes the upper-cased name, section 1, an empty date, the source as footer and the
  // manual's title.
  o << ".TH " << Upper(root.use) << " 1 \"\" \"" << Roff(source) << "\" \"User Commands\"\n"
    << ".SH NAME\n"
    << Roff(root.use) << " \\- " << Roff(root.short_help) << "\n"
    << ".SH SYNOPSIS\n.B " << Roff(root.use) << "\n[\\fIcommand\\fR] [\\fIflags\\fR]\n"
    << ".SH DESCRIPTION\n"
    << Paragraphs(root.long_help.empty() ? root.short_help : root.long_help);
  if (!root.example.empty()) o << ".PP\nExamples:\n" << Paragraphs(root.example);
  o << ".SH OPTIONS\n";
  Flags(o, root);
  o << ".SH COMMANDS\n";
  // walk is a std::function so the lambda can call itself; each child is written before its own
  // children, giving depth-first order.
  std::function<void(const Command&)> walk = [&](const Command& c) {
    for (const auto& child : c.children()) {
      o << ".SS \"" << Roff(child->Path()) << "\"\n"
        << Paragraphs(child->long_help.empty() ? child->short_help : child->long_help);
      if (!child->example.empty()) o << ".PP\nExamples:\n" << Paragraphs(child->example);
      // Only commands with a run function list their flags; a group without one shows its help
      // alone.
      if (child->run) {
        o << ".PP\nFlags:\n.RS\n";
        Flags(o, *child);
        o << ".RE\n";
      }
      walk(*child);
    }
  };
  walk(root);
  // seen keeps each variable once across the whole tree, so the first flag met in the walk
  // supplies its help. The entries are gathered in env because the heading is written only when
  // seen ends up non-empty.
  std::set<std::string> seen;
  std::ostringstream env;
  std::function<void(const Command&)> envs = [&](const Command& c) {
    for (const Flag* f : c.VisibleFlags()) {
      if (f->env.empty() || !seen.insert(f->env).second) continue;
      env << ".TP\n.B " << Roff(f->env) << "\n" << Roff(f->env_help) << "\n";
    }
    for (const auto& child : c.children()) envs(*child);
  };
  envs(root);
  if (!seen.empty()) o << ".SH ENVIRONMENT\n" << env.str();
  for (const auto& [title, text] : extra_sections) o << ".SH " << Upper(title) << "\n" << Paragraphs(text);
  return o.str();
}

}  // namespace core::cli
