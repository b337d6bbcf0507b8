// Fatal start-up failures. A step that cannot go on throws FatalFailure; the
// thread that runs the step catches it at its edge and reports it. Only
// start-up code unwinds this way: at API edges errors stay values.
#pragma once

#include <source_location>
#include <string>
#include <utility>

#include "kabuk/base/result.h"

namespace kabuk {

struct FatalFailure {
  std::string message;
  std::source_location location;  // where the failed step was asked for
};

// The value of result, or a FatalFailure at where when it holds an error.
template <class T>
T unwrap(Result<T> result, std::source_location where = std::source_location::current()) {
  if (!result.ok()) {
    throw FatalFailure{"called `Result::unwrap()` on an `Err` value: " + result.error().description,
                       where};
  }
  return std::move(result).value();
}

}  // namespace kabuk
