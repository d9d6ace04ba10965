// Once the thread has grown, a builtin call allocates nothing: not its argument conversions, not
// its wrapper, not its result.

#include <gtest/gtest.h>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/host/testing/host_scripts.hpp"

using namespace velmora::host;

namespace no_alloc {
// Takes no arguments and returns nothing, so the count covers only the call wrapper.
void zero() {}
// The script passes five values for three parameters, so the Xy and Rgba parameters each read two
// of them.
double draw_like(Xy<float> at, Rgba colour, bool flag) { return double(at.x) + at.y + colour.a + flag; }
// Called with a script string and an optional integer; a missing extra counts as 0.
int64_t text_length(vm::String* s, std::optional<int64_t> extra) { return int64_t(s->view().size()) + extra.value_or(0); }
const BuiltinRow kRows[] = {
    VELMORA_BUILTIN(no_alloc::zero),
    VELMORA_BUILTIN(no_alloc::draw_like),
    VELMORA_BUILTIN(no_alloc::text_length),
};
}  // namespace no_alloc

// The first run grows the thread and its buffers; only the second run is counted, and it must
// allocate nothing. Stress mode is turned off before either run.
TEST(NoAllocation, BuiltinCallsAfterWarmUp) {
    velmora::host::testing::HostScripts host;
    host.interpreter().arena().set_stress(false);
    ASSERT_TRUE(host.add_builtins(no_alloc::kRows));
    auto chunk = host.compile(R"(
        var s = 0;
        for (var i = 0; i < 1000; i++) {
            zero();
            s += draw_like(i, 2.5, 255, 0.5, true);
            s += text_length("abc", i);
        }
    )");
    ASSERT_TRUE(chunk) << chunk.error();
    ASSERT_EQ(host.run(*chunk), "");
    const uint64_t before = anvil::test_support::allocation_count();
    ASSERT_EQ(host.run(*chunk), "");
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
}
