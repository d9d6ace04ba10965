#pragma once
// Fallible window and audio operations return the backend's error text as an error report.

#include "anvil/util/result.hpp"
#include "kiln/kla/kla_result.hpp"

namespace kiln::kle {

template <class T>
using BackendResult = anvil::Result<T, anvil::util::ErrorReport>;

}  // namespace kiln::kle
