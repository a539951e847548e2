// Turning parsed markdown documents into knowledge entries: every section
// becomes one confirmed entry with a hard file dependency on its document.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "lorekeep/documents/document.h"
#include "lorekeep/store/records.h"
#include "lorekeep/store/store.h"

namespace lorekeep::store {

// Registers the repository, then upserts one entry per section, each in its
// own transaction. Fails with "import section <heading>: <cause>".
core::Status ImportDocument(Store& store, const documents::Document& doc, const RepoState& repo);

// The entry for one section of a document; the repository's last seen
// commit is the verified commit.
EntryInput ImportedEntry(const documents::Document& doc, const documents::Section& section, const RepoState& repo);

// "<doc base name>:<slug of heading>", or the ordinal when the slug is empty.
std::string BuildImportedKey(std::string_view doc_path, std::string_view heading, int ordinal);

// The entry kind for a section, from the document kind and the heading.
std::string ClassifyImportedKind(std::string_view doc_kind, std::string_view heading);

}  // namespace lorekeep::store
