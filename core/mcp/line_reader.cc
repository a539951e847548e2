#include "core/mcp/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace core::mcp {

bool LineReader::Fill() {
  if (eof_) return false;
  if (start_ > 0) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;
    return false;
  }
}

LineReader::Read LineReader::Next(std::string* line) {
  line->clear();
  size_t scanned = 0;     // bytes after start_ known to hold no newline
  bool skipping = false;  // inside a line already known to be too long
  for (;;) {
    size_t nl = buf_.find('\n', start_ + scanned);
    if (nl != std::string::npos) {
      if (skipping || nl - start_ > max_) {
        start_ = nl + 1;
        return Read::kTooLong;
      }
      line->assign(buf_, start_, nl - start_);
      start_ = nl + 1;
      return Read::kLine;
    }
    scanned = buf_.size() - start_;
    if (scanned > max_) {
      // Drop what is held of the long line; keep reading to its end.
      skipping = true;
      buf_.clear();
      start_ = 0;
      scanned = 0;
    }
    if (!Fill()) {
      bool partial = start_ < buf_.size();
      if (partial && !skipping) line->assign(buf_, start_, std::string::npos);
      buf_.clear();
      start_ = 0;
      if (skipping) return Read::kTooLong;
      return partial ? Read::kLine : Read::kEnd;
    }
  }
}

}  // namespace core::mcp
