#pragma once
// The program: the command line, the settings and the asset folder become a running game, handed
// to the engine's run loop, which ends the process itself.

#include "kiln/kla/kla_result.hpp"

namespace velmora {

// Runs the start-up sequence and then the game; returns only when start-up fails, with the report
// the process prints after "Error: " before it exits with code 1.
anvil::util::ErrorReport main(int argc, const char* const* argv);

}  // namespace velmora
