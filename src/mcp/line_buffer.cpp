#include "mcp/line_buffer.h"

#include <cstring>

namespace quillory::mcp {

char* LineBuffer::prepare(size_t n) {
  // Taken lines leave the front once they are half the buffer, so a block of
  // many short lines is not moved once per line.
  if (start_ > 0 && (start_ == size_ || start_ >= capacity_ / 2)) {
    std::memmove(data_.get(), data_.get() + start_, size_ - start_);
    size_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (capacity_ - size_ < n) {
    size_t grown = capacity_ ? capacity_ : n;
    while (grown - size_ < n) grown *= 2;
    auto bigger = std::make_unique<char[]>(grown);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = grown;
  }
  return data_.get() + size_;
}

void LineBuffer::commit(size_t written) { size_ += written; }

std::optional<std::string_view> LineBuffer::next_line() {
  const char* base = data_.get();
  const void* nl = scanned_ < size_ ? std::memchr(base + scanned_, '\n', size_ - scanned_) : nullptr;
  if (!nl) {
    scanned_ = size_;
    return std::nullopt;
  }
  size_t end = static_cast<size_t>(static_cast<const char*>(nl) - base) + 1;
  std::string_view line(base + start_, end - start_);
  start_ = scanned_ = end;
  return line;
}

std::string LineBuffer::take_rest() {
  std::string rest(data_.get() + start_, size_ - start_);
  start_ = scanned_ = size_ = 0;
  return rest;
}

}  // namespace quillory::mcp
