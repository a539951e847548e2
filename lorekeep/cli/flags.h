// lorekeep's flag grammar over a command of the core::cli tree. A flag is
// written "-name" or "--name", with its value after "=" or in the next
// argument (taken whole, even when it starts with "-"). Parsing stops at the
// first argument that is not a flag or after "--", and later arguments are
// ignored. A boolean flag is true when named alone ("-json") and takes a
// value only after "=" (1, t, true, 0, f, false, in lower, upper or title
// case). A flag given twice keeps its last value; repeatable (string
// array) flags collect every value in order. "-h", "-help", "--h" and
// "--help" ask for the command's help text unless a flag of that name exists.
// Failures carry these messages:
//   flag provided but not defined: -x
//   flag needs an argument: -x
//   bad flag syntax: ---x
//   invalid value "v" for flag -x: parse error      (or: value out of range)
//   invalid boolean value "v" for -x: parse error
// and the error kind core::StatusCode::kUsage.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "core/cli.h"
#include "core/status.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {

// Parses args (the arguments after the command name) against the flags of
// cmd, the command def declared, into *inv (every flag at its default, then
// the values given, as far as parsing got). On a help flag the usage text goes
// to err, *help is set and the result is ok; on a bad flag its message and the
// usage text go to err and the message is the error.
core::Status ParseFlags(const CommandDef& def, const core::cli::Command& cmd, std::span<const std::string> args,
                        std::ostream& err, bool* help, core::cli::Invocation* inv);

// The help text of cmd, the command def declared: "lorekeep <name>", purpose,
// constraints, example and its flags sorted by name, each with its type
// word (string, int, float, value; none for a boolean) and its default unless that is empty or
// zero.
std::string CommandUsage(const CommandDef& def, const core::cli::Command& cmd);

}  // namespace lorekeep::cli
