/*
 * Registers four profiler builtins with empty bodies, so a call has no effect beyond the argument
 * conversion the binding does for their parameter types: a string, a number, a string, and none.
 */
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/profile.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::profile {

namespace {

void profile_message(vm::String*) {}
void profile_plot(double) {}
void profile_span_start(vm::String*) {}
void profile_span_stop() {}

constexpr BuiltinRow kProfileBuiltins[] = {
    VELMORA_API_BUILTIN(profile, profile_message),
    VELMORA_API_BUILTIN(profile, profile_plot),
    VELMORA_API_BUILTIN(profile, profile_span_start),
    VELMORA_API_BUILTIN(profile, profile_span_stop),
};

}  // namespace

std::span<const BuiltinRow> profile_builtins() { return kProfileBuiltins; }

}  // namespace velmora::runner::api::profile
