// Loading the markdown documents kept under one directory of a repository.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"
#include "lorekeep/documents/document.h"

namespace lorekeep::documents {

// Walks root/scan_path in lexical order (entering hidden directories, not
// following symbolic links to directories) and parses every file whose
// extension is ".md" in any letter case, except symbolic links that resolve
// outside the repository. The result is sorted by doc_path.
core::Result<std::vector<Document>> LoadRepo(const std::string& root, const std::string& scan_path);

// Reads and parses one markdown file of the repository at root.
core::Result<Document> ParseFile(const std::string& root, const std::string& path);

}  // namespace lorekeep::documents
