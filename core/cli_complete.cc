/*
 * Generates bash, zsh and fish completion scripts from a command tree. Rows walks the tree
 * depth-first, calling children() and so building every lazy child, and records each command's
 * path, subcommand words and visible flags. For bash and zsh, Tables writes those rows as four
 * associative arrays keyed by "/" plus the path, and PathWalk emits the shell loop that rebuilds
 * the path from the words before the cursor. Fish instead gets switch functions and one complete
 * line per child and flag, each guarded by a path test. Table keys and walker lookups must keep
 * the same form: the root is "/" and a subcommand is "/task add".
 */
#include "core/cli_complete.h"

#include <cctype>
#include <functional>
#include <sstream>
#include <vector>

#include "core/strutil.h"

namespace core::cli {
namespace {

// One row per command: its path below the root ("" for the root, "task add"),
// its subcommand words, its flags and those of them that take a value.
struct Row {
  std::string path;
  std::vector<std::string> children;
  std::vector<const Flag*> flags;
};

// Pre-order walk, so a parent's row comes before its children's. Paths join words with one space,
// and the root's path is empty: root gives "", then "task", then "task add".
std::vector<Row> Rows(const Command& root) {
  std::vector<Row> rows;
  std::function<void(const Command&, const std::string&)> walk = [&](const Command& c, const std::string& path) {
    Row row{path, {}, {}};
    for (const auto& child : c.children()) row.children.push_back(child->use);
    for (const Flag* f : c.VisibleFlags()) row.flags.push_back(f);
    rows.push_back(std::move(row));
    for (const auto& child : c.children()) walk(*child, path.empty() ? child->use : path + " " + child->use);
  };
  walk(root, "");
  return rows;
}

// Words for shells: flag names are [a-z0-9-], command words likewise; help
// texts are quoted by the caller.
std::string Words(const std::vector<std::string>& words) { return Join(words, " "); }

// With values_only false, the list is "--help" followed by every flag. With true, it holds only
// flags that take a value (every type but kBool) and omits --help. The walkers use that list to
// skip the word after such a flag, so in "--name value" the value is never taken for a command
// word.
std::string FlagWords(const Row& row, bool values_only) {
  std::vector<std::string> out;
  if (!values_only) out.push_back("--help");
  for (const Flag* f : row.flags) {
    if (values_only && f->type == Flag::kBool) continue;
    out.push_back("--" + f->name);
  }
  return Words(out);
}

// A single-quoted shell word (fish and the POSIX shells differ in how a
// quote is escaped; help texts here hold none but an apostrophe is dropped).
std::string Sq(const std::string& s) {
  // Quotes and backslashes are dropped rather than escaped, so "don't" becomes 'dont' and nothing
  // inside can close the quoted word.
  std::string out = "'";
  for (char c : s) {
    if (c != '\'' && c != '\\') out += c;
  }
  return out + "'";
}

std::string Ident(const std::string& program) {
  std::string out;
  // Every non-alphanumeric byte becomes '_' so the program name can form shell function and
  // variable names: "my-tool" gives "my_tool". The cast avoids passing a negative char to isalnum.
  for (char c : program) out += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

// The tables as associative-array assignments, shared by bash and zsh.
std::string Tables(const std::vector<Row>& rows, const std::string& id) {
  std::ostringstream o;
  o << "  __" << id << "_cmds=(\n";
  // The "/" prefix gives the root a nonempty key "/", and PathWalk looks rows up as [/$path].
  for (const Row& r : rows) o << "    [" << Sq("/" + r.path) << "]=" << Sq(Words(r.children)) << "\n";
  o << "  )\n  __" << id << "_flags=(\n";
  for (const Row& r : rows) o << "    [" << Sq("/" + r.path) << "]=" << Sq(FlagWords(r, false)) << "\n";
  o << "  )\n  __" << id << "_valflags=(\n";
  for (const Row& r : rows) o << "    [" << Sq("/" + r.path) << "]=" << Sq(FlagWords(r, true)) << "\n";
  o << "  )\n  __" << id << "_choices=(\n";
  // Choices are keyed by path plus " --name", for example "/task add --kind", which matches the
  // completers' lookup of "/$path $prev".
  for (const Row& r : rows) {
    for (const Flag* f : r.flags) {
      if (!f->choices.empty())
        o << "    [" << Sq("/" + r.path + " --" + f->name) << "]=" << Sq(Words(f->choices)) << "\n";
    }
  }
  o << "  )\n";
  return o.str();
}

// The walk over the words before the cursor that finds the command path;
// words is 0-based in bash and 1-based in zsh.
std::string PathWalk(const std::string& id, const std::string& first, const std::string& words,
                     const std::string& end) {
  // A "--x=v" word carries its own value and is skipped. Another dash word skips the next word
  // when it is a value flag of the current path. Any other word extends the path only if it names
  // a child of the current path, so positional arguments leave the path unchanged. The membership
  // tests pad both sides with spaces, so "ad" does not match "add".
  return "  local path='' i w\n"
         "  for ((i = " +
         first + "; i < " + end +
         "; i++)); do\n"
         "    w=${" +
         words +
         "[i]}\n"
         "    case $w in\n"
         "      --*=*) ;;\n"
         "      -*) [[ \" ${__" +
         id +
         "_valflags[/$path]} \" == *\" $w \"* ]] && ((i++)) ;;\n"
         "      *) [[ \" ${__" +
         id +
         "_cmds[/$path]} \" == *\" $w \"* ]] && path=${path:+$path }$w ;;\n"
         "    esac\n"
         "  done\n";
}

}  // namespace

std::string BashCompletion(const Command& root) {
  std::vector<Row> rows = Rows(root);
  std::string id = Ident(root.use);
  std::ostringstream o;
  // The tables are filled once, when the script is sourced, as globals (declare -gA). The walk
  // runs from index 1 because COMP_WORDS[0] is the program, and it stops before the word at the
  // cursor. After a value flag, its choices or file names are offered; else flags when the word
  // starts with "-", else subcommand words.
  o << "# bash completion for " << root.use << " (generated from its command tree)\n"
    << "declare -gA __" << id << "_cmds __" << id << "_flags __" << id << "_valflags __" << id << "_choices\n"
    << "__" << id << "_tables() {\n"
    << Tables(rows, id) << "}\n"
    << "__" << id << "_tables\n\n"
    << "_" << id << "() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    << PathWalk(id, "1", "COMP_WORDS", "COMP_CWORD") << "  COMPREPLY=()\n"
    << "  if ((COMP_CWORD > 1)) && [[ $prev == --* && \" ${__" << id
    << "_valflags[/$path]} \" == *\" $prev \"* ]]; then\n"
    << "    local choices=${__" << id << "_choices[/$path $prev]}\n"
    << "    if [[ -n $choices ]]; then\n"
    << "      COMPREPLY=($(compgen -W \"$choices\" -- \"$cur\"))\n"
    << "    else\n"
    << "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
    << "    fi\n"
    << "  elif [[ $cur == -* ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"${__" << id << "_flags[/$path]}\" -- \"$cur\"))\n"
    << "  else\n"
    << "    COMPREPLY=($(compgen -W \"${__" << id << "_cmds[/$path]}\" -- \"$cur\"))\n"
    << "  fi\n"
    << "}\n"
    << "complete -F _" << id << " " << root.use << "\n";
  return o.str();
}

std::string ZshCompletion(const Command& root) {
  std::vector<Row> rows = Rows(root);
  std::string id = Ident(root.use);
  std::ostringstream o;
  // The tables are locals of the completion function, so they are rebuilt on each completion.
  // zsh's words array is 1-based with the program at 1, so the walk starts at 2. ${=...} splits a
  // table string into separate words.
  o << "#compdef " << root.use << "\n"
    << "# zsh completion for " << root.use << " (generated from its command tree)\n"
    << "_" << id << "() {\n"
    << "  local -A __" << id << "_cmds __" << id << "_flags __" << id << "_valflags __" << id << "_choices\n"
    << Tables(rows, id) << "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]}\n"
    << PathWalk(id, "2", "words", "CURRENT") << "  if ((CURRENT > 2)) && [[ $prev == --* && \" ${__" << id
    << "_valflags[/$path]} \" == *\" $prev \"* ]]; then\n"
    << "    local choices=${__" << id << "_choices[/$path $prev]}\n"
    << "    if [[ -n $choices ]]; then compadd -- ${=choices}; else _files; fi\n"
    << "  elif [[ $cur == -* ]]; then\n"
    << "    compadd -- ${=__" << id << "_flags[/$path]}\n"
    << "  else\n"
    << "    compadd -- ${=__" << id << "_cmds[/$path]}\n"
    << "  fi\n"
    << "}\n"
    << "_" << id << " \"$@\"\n";
  return o.str();
}

std::string FishCompletion(const Command& root) {
  std::vector<Row> rows = Rows(root);
  std::string id = Ident(root.use);
  std::ostringstream o;
  o << "# fish completion for " << root.use << " (generated from its command tree)\n"
    << "function __" << id << "_children\n    switch \"$argv[1]\"\n";
  // Fish gets switch functions in place of the associative tables. __id_path drops the program
  // name, skips the value word after a value flag and prints "/" plus the path.
  for (const Row& r : rows)
    o << "        case " << Sq(r.path) << "\n            echo " << Sq(Words(r.children)) << "\n";
  o << "    end\nend\n"
    << "function __" << id << "_valflags\n    switch \"$argv[1]\"\n";
  for (const Row& r : rows)
    o << "        case " << Sq(r.path) << "\n            echo " << Sq(FlagWords(r, true)) << "\n";
  // "-f" turns off file completion by default; value flags turn it back on below with -r -F.
  o << "    end\nend\n"
    << "function __" << id << "_path\n"
    << "    set -l words (commandline -opc)\n"
    << "    set -e words[1]\n"
    << "    set -l path ''\n"
    << "    set -l skip 0\n"
    << "    for w in $words\n"
    << "        if test $skip = 1\n            set skip 0\n            continue\n        end\n"
    << "        switch $w\n"
    << "            case '--*=*'\n"
    << "            case '-*'\n"
    << "                if contains -- $w (string split ' ' -- (__" << id << "_valflags \"$path\"))\n"
    << "                    set skip 1\n                end\n"
    << "            case '*'\n"
    << "                if contains -- $w (string split ' ' -- (__" << id << "_children \"$path\"))\n"
    << "                    set path (string trim -- \"$path $w\")\n                end\n"
    << "        end\n"
    << "    end\n"
    << "    echo \"/$path\"\n"
    << "end\n"
    << "complete -c " << root.use << " -f\n";
  // Each command's completions apply only while __id_path prints "/" plus its path. A flag with
  // choices gets -r -a with those choices, and any other non-boolean flag gets -r -F. A boolean
  // flag gets only its name and help.
  std::function<void(const Command&, const std::string&)> walk = [&](const Command& c, const std::string& path) {
    std::string cond = "'test (__" + id + "_path) = \"/" + path + "\"'";
    for (const auto& child : c.children()) {
      o << "complete -c " << root.use << " -n " << cond << " -a " << Sq(child->use) << " -d " << Sq(child->short_help)
        << "\n";
    }
    for (const Flag* f : c.VisibleFlags()) {
      o << "complete -c " << root.use << " -n " << cond << " -l " << f->name;
      if (!f->choices.empty()) {
        o << " -r -a " << Sq(Words(f->choices));
      } else if (f->type != Flag::kBool) {
        o << " -r -F";
      }
      o << " -d " << Sq(f->help) << "\n";
    }
    for (const auto& child : c.children()) walk(*child, path.empty() ? child->use : path + " " + child->use);
  };
  walk(root, "");
  return o.str();
}

}  // namespace core::cli
