// Reading newline-delimited messages from a file descriptor with bounded
// memory: a line longer than the limit is skipped whole (read and dropped up
// to its newline) and reported as too long, so one huge message cannot grow
// the reader's buffer past the limit.
#pragma once

#include <cstddef>
#include <string>

namespace core::mcp {

class LineReader {
 public:
  enum class Read { kLine, kTooLong, kEnd };

  LineReader(int fd, size_t max_line_bytes) : fd_(fd), max_(max_line_bytes) {}

  // The next line, without its newline (a final line without one counts):
  // kLine with *line set; kTooLong for a line over the limit (*line empty);
  // kEnd at end of input or on a read error.
  Read Next(std::string* line);

 private:
  // Reads more input into buf_; false at end of input or on error.
  bool Fill();
  int fd_;
  size_t max_;
  std::string buf_;   // bytes read but not yet returned
  size_t start_ = 0;  // where the unreturned bytes begin in buf_
  bool eof_ = false;
};

}  // namespace core::mcp
