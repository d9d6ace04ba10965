// Settings of the process allocator, compiled into every program that links mimalloc.
//
// Memory freed in the middle of a burst of work (the compile at start-up, a room load) goes back
// to the system only once it has stayed unused for a second, instead of after 25 ms: with the
// short delay a compile on a busy machine handed pages back and faulted them in again many times
// over. MIMALLOC_DECOMMIT_DELAY in the environment still takes precedence.

#include <mimalloc.h>

namespace {

struct ProcessAllocatorSettings {
    ProcessAllocatorSettings() { mi_option_set_default(mi_option_decommit_delay, 1000); }
};
const ProcessAllocatorSettings settings;

}  // namespace
