/*
 * Errors form an immutable chain: each Error shares a const Impl holding its text and the Impl it
 * wraps, so copies are cheap and causes stay reachable.
 */
#include "base/error.h"

namespace qv {

Error Error::New(std::string text) {
  return Error(std::make_shared<const Impl>(Impl{std::move(text), nullptr}));
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  // An empty cause gives an empty error, so any result can be wrapped unchecked.
  if (!cause) return {};
  std::string text(prefix);
  text += ": ";
  text += cause.text();
  return Error(std::make_shared<const Impl>(Impl{std::move(text), cause.impl_}));
}

Error Error::WithCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Impl>(Impl{std::move(text), cause.impl_}));
}

const std::string& Error::text() const {
  static const std::string empty;
  return impl_ ? impl_->text : empty;
}

Error Error::cause() const { return impl_ ? Error(impl_->cause) : Error(); }

Error Error::root() const {
  if (!impl_) return {};
  auto p = impl_;
  while (p->cause) p = p->cause;
  return Error(p);
}

}  // namespace qv
