#pragma once
// The print server did not answer a call (not reached, or silent past the call's timeout):
// nothing can print until it does, so a cycle stops asking it instead of waiting on every order.
#include <exception>

#include "common/error.h"

namespace impresso {

class SpoolerUnreachableError : public Error {
 public:
  using Error::Error;
};

inline bool isSpoolerUnreachable(const std::exception& e) noexcept {
  return dynamic_cast<const SpoolerUnreachableError*>(&e) != nullptr;
}

}  // namespace impresso
