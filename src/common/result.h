// Value-or-error-text results used across module borders; the error text is
// what the page finally sees, so it is kept exactly as built.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillory {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Result err(std::string text) { return Result(ErrTag{}, std::move(text)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }

 private:
  struct ErrTag {};
  Result(ErrTag, std::string text) : v_(std::in_place_index<1>, std::move(text)) {}
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  static Result err(std::string text) {
    Result r;
    r.err_ = std::move(text);
    return r;
  }
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *err_; }

 private:
  std::optional<std::string> err_;
};

// Shorthand for building an error of any Result type: `return Err("text");`
struct Err {
  std::string text;
  explicit Err(std::string t) : text(std::move(t)) {}
  template <class T>
  operator Result<T>() && {
    return Result<T>::err(std::move(text));
  }
};

}  // namespace quillory
