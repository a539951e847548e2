/*
 * Finds and parses the markdown documents under a repository directory. LoadRepo checks the scan
 * directory, resolves the root's real path once and hands it to the recursive Walk, which lists
 * and sorts each directory, descends into real subdirectories and passes each ".md" entry to
 * ParseFile. The first error from any step ends the whole load.
 */
#include "lorekeep/documents/loader.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "core/path.h"
#include "core/sha256.h"
#include "core/strutil.h"
#include "lorekeep/documents/markdown.h"

namespace lorekeep::documents {
namespace {

// Must be called right after the failing call, since the message reads errno.
core::Status Errno(const std::string& op, const std::string& path) {
  return core::Status::Error(op + " " + path + ": " + std::strerror(errno));
}

// Whether path, with every symbolic link resolved, lies inside real_root.
// A path that cannot be resolved (a dangling link) counts as inside, so
// reading it reports the missing target.
bool ResolvesInside(const std::string& real_root, const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return true;
  std::string resolved = real;
  free(real);
  // The "/" suffix keeps a sibling such as "/srv/repo-old" from matching the root "/srv/repo"; a
  // root of "/" contains every path.
  return resolved == real_root || resolved.rfind(real_root + "/", 0) == 0 || real_root == "/";
}

core::Status Walk(const std::string& root, const std::string& real_root, const std::string& dir,
                  std::vector<Document>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return Errno("open", dir);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, so errno is cleared before every call and
  // a nonzero value after the loop means a read error; it is saved before closedir can change it.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int read_errno = errno;
  closedir(d);
  if (read_errno != 0) {
    errno = read_errno;
    return Errno("readdirent", dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is not S_ISDIR and is never entered.
    if (lstat(path.c_str(), &st) != 0) return Errno("lstat", path);
    if (S_ISDIR(st.st_mode)) {
      CORE_RETURN_IF_ERROR(Walk(root, real_root, path, out));
    } else if (core::AsciiLower(core::path::Ext(name)) == ".md") {
      // A document that is a symbolic link to a file outside the repository
      // is skipped, so repository content cannot pull other files into the
      // knowledge base.
      if (S_ISLNK(st.st_mode) && !ResolvesInside(real_root, path)) continue;
      CORE_ASSIGN_OR_RETURN(Document doc, ParseFile(root, path));
      out->push_back(std::move(doc));
    }
  }
  return core::Status();
}

}  // namespace

core::Result<std::vector<Document>> LoadRepo(const std::string& root, const std::string& scan_path) {
  std::string dir = core::path::Join(root, scan_path);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return Errno("stat", dir);
  if (!S_ISDIR(st.st_mode)) return core::Status::Error(dir + " is not a directory");
  std::vector<Document> docs;
  char* real_root = realpath(root.c_str(), nullptr);
  // If the root cannot be resolved, its given spelling is compared instead.
  std::string resolved_root = real_root ? real_root : root;
  free(real_root);
  CORE_RETURN_IF_ERROR(Walk(root, resolved_root, dir, &docs));
  // Walk's order is not full-path order: in one directory "a" sorts before "a.md", giving "a/b.md"
  // first, but '.' sorts before '/', so this sort puts "a.md" first.
  std::stable_sort(docs.begin(), docs.end(),
                   [](const Document& a, const Document& b) { return a.doc_path < b.doc_path; });
  return docs;
}

core::Result<Document> ParseFile(const std::string& root, const std::string& path) {
  CORE_ASSIGN_OR_RETURN(std::string content, core::ReadFile(path));
  Document doc;
  doc.repo_path = root;
  std::optional<std::string> rel = core::path::Rel(root, path);
  if (!rel) return core::Status::Error("cannot make " + path + " relative to " + root);
  doc.doc_path = *rel;
  FrontMatter fm = SplitFrontMatter(content);
  std::string fallback = FallbackTitle(path);
  ParsedSections parsed = ParseSections(fm.body, fallback);
  doc.kind = core::path::Stem(path);
  auto title = fm.metadata.find("title");
  if (title != fm.metadata.end() && !core::IsBlank(title->second)) {
    doc.title = title->second;
  } else if (!parsed.title.empty()) {
    doc.title = parsed.title;
  } else {
    doc.title = fallback;
  }
  doc.hash = core::Sha256Hex(content);
  // The metadata is moved only after the title lookup, whose iterator points into this map.
  doc.metadata = std::move(fm.metadata);
  doc.sections = std::move(parsed.sections);
  return doc;
}

}  // namespace lorekeep::documents
