/*
 * Tests the verification that Prototype::create performs, the register and heap counts it derives,
 * and how closures treat static and up-value slots. make assembles text and builds a prototype
 * from it, with optional constants, heap descriptors, children and a magic set. It also creates
 * one fresh static cell per requested static. Each verification case expects either success or an
 * error whose debug form names the bad operand first and the instruction index second.
 */
#include <gtest/gtest.h>

#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/tests/assembler.hpp"

using namespace anvil;
using namespace anvil::vm;
using test::assemble;

namespace {

Result<Prototype*, PrototypeError> make(Context& cx, const char* code, std::vector<Value> constants = {},
                                        std::vector<HeapVarDescriptor> heap_vars = {},
                                        std::vector<Prototype*> children = {}, size_t statics = 0,
                                        MagicSet* magic = nullptr) {
    std::vector<HeapCell*> static_cells;
    // Each static starts as a cell holding undefined; a Static(i) descriptor indexes this list, so
    // Static(1) with one static gives BadStaticIdx(H1).
    for (size_t i = 0; i < statics; ++i) static_cells.push_back(HeapCell::create(cx, Value()));
    return Prototype::create(cx, FunctionRef::chunk(), nullptr, magic, assemble(code), std::move(constants),
                             std::move(children), std::move(static_cells), std::move(heap_vars));
}

constexpr HeapVarDescriptor Own(uint16_t i) { return {HeapVarKind::Owned, i}; }
constexpr HeapVarDescriptor Static(uint16_t i) { return {HeapVarKind::Static, i}; }
constexpr HeapVarDescriptor Up(uint16_t i) { return {HeapVarKind::UpValue, i}; }

}  // namespace

TEST(Prototype, VerificationErrors) {
    Interpreter interp;
    Context& cx = interp.context();
    Value s = Value::new_string(cx, "key");
    Value i3 = Value::integer(3), neg = Value::integer(-1), two_f = Value::number(2.0);
    // This child asks for its parent's heap slot 3. A parent with no heap slots fails with
    // BadUpValueIdx. A parent with four owned slots passes that check, but p1 then lies past its
    // single child and gives BadProtoIdx.
    Prototype* child_up3 = *make(cx, "return", {}, {Up(3)});
    MagicSet* magic = MagicSet::create(cx);
    // The set holds one entry at position 0, so m1 is out of range while m0 verifies.
    magic->add_constant(cx, intern_string(cx, "a"), Value()).value();
    struct Case {
        const char* code;
        std::vector<Value> constants;
        std::vector<HeapVarDescriptor> heap_vars;
        std::vector<Prototype*> children;
        size_t statics;
        const char* error;  // Debug form, or null for success
    };
    // The get_field_const row sits after a leading return and still fails as instruction 1, so
    // unreachable code is verified too. fixed_argument and stack_get_const need a non-negative
    // integer constant, which rules out both -1 and 2.0. reset_heap is refused on a static slot
    // but allowed on an owned one.
    const Case cases[] = {
        {"load_constant r0 c1\nreturn", {s}, {}, {}, 0, "BadConstIdx(C1, I0)"},
        {"return\nget_field_const r0 r1 c0\nreturn", {i3}, {}, {}, 0, "FieldIsNotString(C0, I1)"},
        {"set_field_const r0 c2 r1\nreturn", {s}, {}, {}, 0, "BadConstIdx(C2, I0)"},
        {"get_index_const r0 r1 c0\nreturn", {i3}, {}, {}, 0, nullptr},
        {"get_index_const r0 r1 c5\nreturn", {i3}, {}, {}, 0, "BadConstIdx(C5, I0)"},
        {"fixed_argument r0 c0\nreturn", {neg}, {}, {}, 0, "IndexIsNotUsize(C0, I0)"},
        {"stack_get_const r0 c0\nreturn", {two_f}, {}, {}, 0, "IndexIsNotUsize(C0, I0)"},
        {"fixed_argument r0 c0\nreturn", {i3}, {}, {}, 0, nullptr},
        {"get_heap r0 h1\nreturn", {}, {Own(0)}, {}, 0, "BadHeapIdx(H1, I0)"},
        {"set_heap h2 r0\nreturn", {}, {Own(0)}, {}, 0, "BadHeapIdx(H2, I0)"},
        {"reset_heap h0\nreturn", {}, {Static(0)}, {}, 1, "ResetSharedHeap(H0, I0)"},
        {"reset_heap h0\nreturn", {}, {Own(0)}, {}, 0, nullptr},
        {"return", {}, {Static(1)}, {}, 1, "BadStaticIdx(H1)"},
        {"closure false r0 p1\nreturn", {}, {}, {child_up3}, 0, "BadUpValueIdx(H3, P0)"},
        {"closure false r0 p1\nreturn", {}, {Own(0), Own(1), Own(2), Own(3)}, {child_up3}, 0, "BadProtoIdx(P1, I0)"},
        {"get_magic r0 m1\nreturn", {}, {}, {}, 0, "BadMagicIdx(M1, I0)"},
        {"set_magic m0 r0\nreturn", {}, {}, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        auto r = make(cx, c.code, c.constants, c.heap_vars, c.children, c.statics, magic);
        if (c.error) {
            ASSERT_FALSE(r) << c.code;
            EXPECT_EQ(r.error().debug(), c.error) << c.code;
        } else {
            EXPECT_TRUE(r) << c.code << ": " << (r ? "" : r.error().debug());
        }
    }
    // Here the test expects an out-of-range constant for fixed_argument to end the process with
    // this message, where load_constant returns BadConstIdx instead.
    EXPECT_DEATH((void)make(cx, "fixed_argument r0 c4\nreturn", {i3}), "constant index 4 of instruction 0 beyond the 1 constants");
}

TEST(Prototype, RegisterAndHeapCounts) {
    Interpreter interp;
    Context& cx = interp.context();
    EXPECT_EQ((*make(cx, "return"))->register_count(), 0u);
    // register_count is one past the highest register used: r7 gives 8, and no registers gives 0.
    EXPECT_EQ((*make(cx, "add r7 r1 r2\nreturn"))->register_count(), 8u);
    // The ignored `this` operand of a call without `this` does not count.
    EXPECT_EQ((*make(cx, "call false r200 r3\nreturn"))->register_count(), 4u);
    // With `this` the r200 operand is used, so the count becomes 201.
    EXPECT_EQ((*make(cx, "call true r200 r3\nreturn"))->register_count(), 201u);
    // owned_heap_count is one past the highest owned index (4 gives 5), not the number of
    // descriptors, which is 2.
    EXPECT_EQ((*make(cx, "return", {}, {Own(4), Own(1)}))->owned_heap_count(), 5u);
    // Static slots do not count as owned.
    EXPECT_EQ((*make(cx, "return", {}, {Static(0)}, {}, 1))->owned_heap_count(), 0u);
}

TEST(Prototype, ClosuresBindStaticsAndRefuseUpValues) {
    Interpreter interp;
    Context& cx = interp.context();
    test::TestFunction f{"return", {}, {}, {test::static_var(Value::integer(10)), test::owned(0)}};
    Prototype* p = test::build(cx, f);
    ASSERT_EQ(p->static_vars().size(), 1u);
    EXPECT_EQ(p->static_vars()[0]->get().as_integer(), 10);
    EXPECT_EQ(p->heap_vars()[0], (HeapVarDescriptor{HeapVarKind::Static, 0}));
    Closure* a = *Closure::create(cx, p, Value());
    Closure* b = *Closure::create(cx, p, Value());
    EXPECT_NE(a, b);
    // Closures of one prototype share the static cell. The owned slot holds no cell at creation,
    // only its index.
    EXPECT_EQ(a->heap_vars()->vars[0].cell, b->heap_vars()->vars[0].cell);
    EXPECT_EQ(a->heap_vars()->vars[1].cell, nullptr);
    EXPECT_EQ(a->heap_vars()->vars[1].owned, 0u);

    Prototype* needs_up = *make(cx, "return", {}, {Up(0)});
    // An up-value slot needs a parent closure to capture from, so creating a closure directly from
    // this prototype fails.
    EXPECT_FALSE(Closure::create(cx, needs_up, Value()));
    // test::build unwraps the creation result, so a verification error aborts with that Result's
    // message.
    EXPECT_DEATH(test::build(cx, test::TestFunction{"load_constant r0 c0\nreturn"}),
                 "called `Result::unwrap\\(\\)` on an `Err` value: BadConstIdx\\(C0, I0\\)");
}
