#pragma once
// What every API module is written against: the host core's binding, conversions, loans and
// errors (`velmora/host`), whose names the modules use as their own.

#include "velmora/host/binding.hpp"

namespace velmora::runner::api {

using namespace velmora::host;

}  // namespace velmora::runner::api
