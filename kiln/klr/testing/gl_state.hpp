#pragma once
// Reads the pipeline state GL holds and compares it with the renderer's cache.

#include <string>

#include "kiln/klr/gl_context.hpp"

namespace kiln::klr::testing {

// Empty when GL holds what `cache` records (an "off" sentinel meaning the capability is off);
// otherwise one line per difference, "<field>: cache <a>, GL <b>".
std::string pipeline_mismatch(const GlFunctions& gl, const PipelineState& cache);

// Every field of `cache` in one line, for traces.
std::string describe(const PipelineState& cache);

}  // namespace kiln::klr::testing
