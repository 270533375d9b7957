#pragma once
#include <optional>
#include <string>
#include <utility>

namespace whorls {

// The one way every open, parse, encode and commit reports failure: a value, or a message that
// says what went wrong in words a user can act on. Only the program's end is an exception.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  static Result failure(std::string message) { return Result(Failure{std::move(message)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& message() const { return message_; }

 private:
  struct Failure {
    std::string message;
  };
  explicit Result(Failure failure) : message_(std::move(failure.message)) {}

  std::optional<T> value_;
  std::string message_;
};

// A result with no value: success, or a message.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message) {
    Status status;
    status.failed_ = true;
    status.message_ = std::move(message);
    return status;
  }
  template <typename T>
  static Status of(const Result<T>& result) {
    return result ? Status() : failure(result.message());
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace whorls
