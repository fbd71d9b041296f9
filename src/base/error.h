// Errors are values: an `Error` is either empty (no error) or carries a text and,
// optionally, the error it wraps. Wrapping puts a context before the cause's text
// ("set armed: " + cause) and keeps the cause itself retrievable.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

class Error {
 public:
  Error() = default;  // no error

  // An error with the given text and no cause.
  static Error New(std::string text);
  // An error whose text is `prefix + ": " + cause.text()` and that wraps `cause`.
  // Wrapping an empty error gives an empty error.
  static Error Wrap(std::string_view prefix, const Error& cause);
  // An error with a fully formatted text that still wraps `cause` (for formats where
  // the cause's text is not at the end).
  static Error WithCause(std::string text, const Error& cause);

  // True when this holds an error.
  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  // The whole text; empty when there is no error.
  const std::string& text() const;
  // The wrapped error; empty when there is none.
  Error cause() const;
  // The innermost error of the chain (this one when nothing is wrapped).
  Error root() const;

 private:
  struct Impl {
    std::string text;
    std::shared_ptr<const Impl> cause;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// A value or an error, never both meaningful: check `ok()` (or `err`) first.
template <typename T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT(google-explicit-constructor)
  Result(Error e) : err(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return err.ok(); }
};

}  // namespace qv
