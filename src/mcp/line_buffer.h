// The bytes read from a server's output that are not yet handed on as lines.
// Reads land straight in the buffer; each byte is looked at once for a line
// feed however the stream was cut, and taken lines are dropped from the front
// only when that is cheap. One thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::mcp {

class LineBuffer {
 public:
  // Room for `n` more bytes at the end; commit() says how many were written.
  char* prepare(size_t n);
  void commit(size_t written);

  // The next complete line, line feed included; valid until the next call.
  std::optional<std::string_view> next_line();
  // The unfinished rest (no line feed), leaving the buffer empty.
  std::string take_rest();
  bool empty() const { return start_ == size_; }
  // The unfinished rest as it lies (valid until the next call) and dropping it,
  // for a line too long to keep.
  std::string_view pending() const { return {data_.get() + start_, size_ - start_}; }
  void drop_pending() { start_ = scanned_ = size_ = 0; }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t start_ = 0;    // first byte not yet handed on
  size_t scanned_ = 0;  // bytes before this hold no line feed past start_
  size_t size_ = 0;
};

}  // namespace quillory::mcp
