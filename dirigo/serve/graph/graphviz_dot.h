// Graphviz's dot layout, loaded on first use rather than linked: every
// dirigo command would otherwise pay for loading Graphviz and the libraries
// it needs at start-up, though only the dashboard draws graphs.
//
// Graphviz keeps global state and is not thread-safe: every call here runs
// under one process-wide lock, so callers on several threads take turns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace dirigo::serve {

// Lays out a graph written in the DOT language with the dot engine and
// returns the layout in Graphviz's "plain" text form (positions in inches,
// y upwards). Fails (no kind: an internal error) when a Graphviz library or
// plugin cannot be loaded, naming it and its Debian package, or when
// Graphviz rejects the graph, with its message.
core::Result<std::string> LayOutWithDot(std::string_view dot_source);

// The number of layouts LayOutWithDot has computed in this process.
uint64_t DotLayoutCount();

// Opens a shared library for the loader above: the error names the library
// and the package that provides it. Exposed so the failure can be tested.
core::Result<void*> OpenLibrary(const std::string& path, std::string_view package);

}  // namespace dirigo::serve
