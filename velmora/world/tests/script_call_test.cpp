#include "velmora/world/script_call.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmora/world/draw_state.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::world {
namespace {

using host::BuiltinCall;

// "world engine callbacks draw" for the host state lent now, each as "-" when it is not.
template <class T>
void note_loan(vm::Context& cx, std::string& out, const char* name) {
    if (!out.empty()) out += ' ';
    out += host::loan_cell<T>(cx).with() ? name : "-";
}
std::string lent(vm::Context& cx) {
    std::string out;
    note_loan<World>(cx, out, "world");
    note_loan<kle::Engine>(cx, out, "engine");
    note_loan<CallbackState>(cx, out, "callbacks");
    note_loan<DrawState>(cx, out, "draw");
    return out;
}

// `loans()`: appends what is lent to the builtin as one line.
void loans(BuiltinCall& call) { *reinterpret_cast<std::string*>(call.captured()) += lent(call.cx()) + "\n"; }

// A call lends the World, the Engine and the callback state, and the draw state only when given
// one; it takes every loan back afterwards, whether the script succeeded or failed, and reports the
// failure.
TEST(ScriptCall, LendsTheHostStateForTheCallOnly) {
    testing::WorldScripts w;
    std::string out;
    host::Registration r = w.host.registration();
    ASSERT_TRUE(host::register_named_builtin(r, "loans", &host::call_builtin<&loans>, reinterpret_cast<uint64_t>(&out)));
    testing::FakeTextures textures;
    DrawState ds({640, 360}, textures);
    ScriptHost sh = w.script_host();

    auto chunk = w.host.compile("loans(); return 1;");
    ASSERT_TRUE(chunk) << chunk.error();
    const vm::Value callable = vm::Value::closure(w.cx().roots().fetch(*chunk));
    ASSERT_TRUE(call(sh, w.world, callable));
    ASSERT_TRUE(call(sh, w.world, callable, std::nullopt, &ds));
    EXPECT_EQ(out, "world engine callbacks -\nworld engine callbacks draw\n");
    EXPECT_EQ(lent(w.cx()), "- - - -");

    auto failing = w.host.compile("loans(); throw \"no\";");
    ASSERT_TRUE(failing) << failing.error();
    auto f = call(sh, w.world, vm::Value::closure(w.cx().roots().fetch(*failing)), std::nullopt, &ds);
    ASSERT_FALSE(f);
    EXPECT_NE(f.error().to_string().find("no"), std::string::npos) << f.error().to_string();
    EXPECT_EQ(lent(w.cx()), "- - - -");
    EXPECT_TRUE(sh.thread.is_idle());
}

}  // namespace
}  // namespace velmora::world
