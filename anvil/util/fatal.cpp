/*
 * Prints the message to stderr and flushes it before running the crash hook, then aborts.
 */
#include "anvil/util/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace anvil {

namespace {
std::atomic<FatalHook> g_hook{nullptr};
}

FatalHook set_fatal_hook(FatalHook hook) { return g_hook.exchange(hook); }

void fatal(std::string_view message) {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // Clearing the hook first means it runs at most once, even if it calls fatal itself.
    if (FatalHook hook = g_hook.exchange(nullptr)) hook(message);
    std::abort();
}

}  // namespace anvil
