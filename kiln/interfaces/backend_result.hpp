#pragma once
// Fallible window and audio operations return the backend's error text as an error report.

#include "anvil/util/result.hpp"
#include "kiln/kla/error_report.hpp"

namespace kiln::kle {

template <class T>
using BackendResult = anvil::Result<T, kla::ErrorReport>;

}  // namespace kiln::kle
