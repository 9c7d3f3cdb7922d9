#pragma once
// What one call of the session brings back to the window thread: the value the call produced
// and its error (None on success). Plain value.

#include "webtask/api/ServiceError.h"

template <class T>
struct ServiceResult {
  webtask::ServiceError error;
  T value{};
  bool ok() const { return error.isOk(); }
};
