// Fuzz targets: functions that take any bytes, feed them to one parser of
// outside input and check properties of the result. A property that does not
// hold stops the process (abort), so the same targets serve the seeded smoke
// test of every build and libFuzzer's long runs (make fuzz).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The JSON syntax checker, nesting depth, normalisers and writer.
void Json(std::string_view input);
// The nested command-line parser on the dirigo and inbox command trees; input
// holds one argument per line, after an optional line naming the program.
void Cli(std::string_view input);
// lorekeep's per-command flag sets; input holds one argument per line.
void LorekeepFlags(std::string_view input);
// lorekeep's front matter and markdown sectioning.
void Markdown(std::string_view input);
// The MCP server's reading of client messages (one per line) on the inbox
// tools, or dirigo's after a first line "dirigo".
void Mcp(std::string_view input);
// The council's reading of reviewer output documents and stored text arrays.
void Council(std::string_view input);

// Stops the process with what failed and the input when ok is false.
void Require(bool ok, std::string_view what, std::string_view input);

// Helpers shared by the targets.
std::vector<std::string> SplitLines(std::string_view input);

}  // namespace fuzz
