/*
 * Tests the core builtins reached through the magic set. They cover the core entries and their
 * positions, adding and replacing magic constants, binding `this` to closures and callbacks,
 * getting and setting an object's parent, the constructor super object shared per prototype, and
 * `with`-loop iteration. Most cases assemble a function with `call_magic` at one of the positions
 * named below and run it on the `Vm` fixture. Values that must survive across runs are pinned.
 */
#include <gtest/gtest.h>

#include "anvil/vm/builtins.hpp"
#include "anvil/vm/registry.hpp"
#include "anvil/vm/tests/vm_fixture.hpp"
#include "anvil/vm/user_data.hpp"

using namespace anvil;
using namespace anvil::vm;
using namespace anvil::vm::test;

namespace {

// Magic positions the tests call through `m` operands.
constexpr uint32_t kMethod = 0, kPcall = 1, kGetSuper = 2, kSetSuper = 3, kInitSuper = 4, kGetCtorSuper = 5,
                   kWithIter = 6;

class Countdown final : public UserDataMethods {
public:
    // Returns the registry's object iterator with state 42 and control 7, so a test can see a
    // custom triple pass through unchanged.
    Result<std::optional<WithIterator>, RuntimeError> with_iter(Context& cx, UserData& ud) override {
        return std::optional<WithIterator>(WithIterator{Value::callback(cx.registry().singleton<CoreBuiltins>(cx).object_iter),
                                                        Value::integer(42), Value::integer(7)});
    }
};

struct Token {
    int v;
};

}  // namespace

// The core set holds seven read-only entries, named and found in `kCoreBuiltinNames` order.
// `add_constant` takes the next position, 7, and fails on a taken name. `insert` replaces in place
// without adding, and `replace` fails at 8 and at 9.
TEST(CoreBuiltins, MagicSetCorePositions) {
    Vm vm;
    ASSERT_EQ(vm.magic->size(), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(vm.magic->name_at(i)->view(), kCoreBuiltinNames[i]);
        EXPECT_EQ(vm.magic->find(intern_string(vm.cx, kCoreBuiltinNames[i])), i);
        EXPECT_TRUE(vm.magic->at(i)->read_only());
    }
    // A second core set shares the registry's callbacks.
    MagicSet* again = MagicSet::core(vm.cx);
    EXPECT_TRUE(again->at(1)->get(vm.cx)->identical(*vm.magic->at(1)->get(vm.cx)));

    String* name = intern_string(vm.cx, "answer");
    ASSERT_EQ(vm.magic->add_constant(vm.cx, name, I(42)).value(), 7u);
    auto dup = vm.magic->add_constant(vm.cx, name, I(43));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().name, "answer");
    EXPECT_EQ(vm.magic->at(7)->get(vm.cx)->as_integer(), 42);
    auto replaced = vm.magic->insert(vm.cx, name, MagicConstant::create(vm.cx, I(44)));
    EXPECT_EQ(replaced.position, 7u);
    EXPECT_FALSE(replaced.added);
    EXPECT_EQ(vm.magic->at(7)->get(vm.cx)->as_integer(), 44);
    EXPECT_FALSE(vm.magic->replace(vm.cx, 8, MagicConstant::create(vm.cx, I(0))));
    EXPECT_EQ(RuntimeError(vm.magic->replace(vm.cx, 9, nullptr).error()).debug(), "BadMagicIndex(9)");
}

TEST(CoreBuiltins, Method) {
    Vm vm;
    TestFunction f{"this r0\npush_stack_frame\nstack_push_1 r0\nreturn"};
    Value fn = vm.pin(Value::closure(vm.closure(f)));
    Value self = vm.pin(Value::object(Object::create(vm.cx)));
    // Binding to undefined still copies the closure: a new closure with the same prototype and no
    // bound `this`.
    auto copy = vm.run(call_magic(kMethod), {Value(), fn});
    ASSERT_TRUE(copy);
    ASSERT_TRUE((*copy)[0].is_closure());
    EXPECT_NE((*copy)[0].as_closure(), fn.as_closure());
    EXPECT_EQ((*copy)[0].as_closure()->prototype(), fn.as_closure()->prototype());
    EXPECT_TRUE((*copy)[0].as_closure()->bound_this().is_undefined());

    auto bound = vm.run(call_magic(kMethod), {self, fn});
    ASSERT_TRUE(bound);
    // The bound copy returns `self`, since its body pushes `this`.
    auto result = call_on_idle_thread(vm.cx, *vm.thread, (*bound)[0], std::nullopt, {});
    EXPECT_TRUE((*result)[0].identical(self));

    EXPECT_EQ(vm.run_error_line(call_magic(kMethod), {self, I(1)}),
              "runtime error: type error, expected callback or closure, found integer");
    EXPECT_EQ(vm.run_error_line(call_magic(kMethod), {I(1), fn}),
              "runtime error: self value must be an object, userdata, or undefined");
    // Callbacks keep their native function.
    Value cb = vm.magic->at(kGetSuper)->get(vm.cx).value();
    auto cb_copy = vm.run(call_magic(kMethod), {self, cb});
    ASSERT_TRUE((*cb_copy)[0].is_callback());
    EXPECT_EQ((*cb_copy)[0].as_callback()->function(), cb.as_callback()->function());
    EXPECT_TRUE((*cb_copy)[0].as_callback()->bound_this().identical(self));
}

// A parent that would form a cycle, including an object as its own parent, is rejected and leaves
// the old parent in place. Calling set with only the object clears the parent.
TEST(CoreBuiltins, Supers) {
    Vm vm;
    Value a = vm.pin(Value::object(Object::create(vm.cx)));
    Value b = vm.pin(Value::object(Object::create(vm.cx)));
    EXPECT_EQ(vm.run_display(call_magic(kGetSuper), {a}), "undefined");
    EXPECT_EQ(vm.run_display(call_magic(kSetSuper), {a, b}), "");
    EXPECT_EQ(a.as_object()->parent(), b.as_object());
    EXPECT_EQ(vm.run_error_line(call_magic(kSetSuper), {b, a}), "runtime error: new object parent would create a cycle");
    EXPECT_EQ(b.as_object()->parent(), nullptr);
    EXPECT_EQ(vm.run_error_line(call_magic(kSetSuper), {a, a}), "runtime error: new object parent would create a cycle");
    auto parent = vm.run(call_magic(kGetSuper), {a});
    EXPECT_TRUE((*parent)[0].identical(b));
    EXPECT_TRUE(vm.run(call_magic(kSetSuper), {a}));  // one argument removes the parent
    EXPECT_EQ(a.as_object()->parent(), nullptr);
    EXPECT_EQ(vm.run_error_line(call_magic(kGetSuper), {I(5)}), "runtime error: type error, expected Object, found integer");
    EXPECT_EQ(vm.run_error_line(call_magic(kSetSuper), {a, I(5)}), "runtime error: type error, expected Object, found integer");
}

// Two closures share one prototype, so the super object made through `f1` is the one `f2` both
// creates and reads.
TEST(CoreBuiltins, ConstructorSuperIsSharedPerPrototype) {
    Vm vm;
    Prototype* proto = build(vm.cx, {"push_stack_frame\nreturn"}, vm.magic);
    Value f1 = vm.pin(Value::closure(*Closure::create(vm.cx, proto, Value())));
    Value f2 = vm.pin(Value::closure(*Closure::create(vm.cx, proto, Value())));
    EXPECT_EQ(vm.run_display(call_magic(kGetCtorSuper), {f1}), "undefined");
    auto made = vm.run(call_magic(kInitSuper), {f1});
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)[0].is_object());
    auto again = vm.run(call_magic(kInitSuper), {f2});
    EXPECT_TRUE((*again)[0].identical((*made)[0]));
    auto got = vm.run(call_magic(kGetCtorSuper), {f2});
    EXPECT_TRUE((*got)[0].identical((*made)[0]));
    EXPECT_EQ(vm.run_error_line(call_magic(kInitSuper), {I(1)}), "runtime error: type error, expected Closure, found integer");
}

TEST(CoreBuiltins, WithLoopIteration) {
    Vm vm;
    // A `with` loop as the compiler lowers it: iterate (f, state, control) until f yields nothing,
    // counting the bodies and returning the last target.
    TestFunction with_loop{R"(
        get_magic r0 m6
        fixed_argument r1 c0
        push_stack_frame
        stack_push_1 r1
        call false r0 r0
        stack_get_const r2 c0       # iterator
        stack_get_const r3 c1       # state
        stack_get_const r4 c2       # control
        pop_stack_frame
        load_constant r5 c0         # bodies
      next:
        push_stack_frame
        stack_push_2 r3 r4
        call false r2 r2
        argument_count r9           # (unused; keeps r9 in the window)
        stack_get_const r4 c0       # next control
        stack_get_const r6 c1       # target
        pop_stack_frame
        jump_if_undefined true @done r6
        increment r5 r5
        copy r7 r6
        jump @next
      done:
        push_stack_frame
        stack_push_2 r5 r7
        return
    )", {I(0), I(1), I(2)}};
    // With an object the loop body runs once and its target is the object itself. Plain user data
    // with default methods behaves the same way.
    Value obj = vm.pin(Value::object(Object::create(vm.cx)));
    auto one = vm.run(with_loop, {obj});
    ASSERT_TRUE(one) << one.error().to_string();
    EXPECT_EQ((*one)[0].as_integer(), 1);
    EXPECT_TRUE((*one)[1].identical(obj));

    Value plain = vm.pin(Value::user_data(UserData::create(vm.cx, Token{1}, methods_singleton<UserDataMethods>(vm.cx))));
    auto ud = vm.run(with_loop, {plain});
    ASSERT_TRUE(ud);
    EXPECT_EQ((*ud)[0].as_integer(), 1);
    EXPECT_TRUE((*ud)[1].identical(plain));

    Value counting = vm.pin(Value::user_data(UserData::create(vm.cx, Token{2}, methods_singleton<Countdown>(vm.cx))));
    // Calling the builtin directly returns the custom iterator triple; results 1 and 2 are its
    // state and control.
    auto custom = vm.run(call_magic(kWithIter), {counting});
    ASSERT_TRUE(custom);
    EXPECT_EQ((*custom)[1].as_integer(), 42);
    EXPECT_EQ((*custom)[2].as_integer(), 7);

    Value arr = vm.pin(Value::array(Array::create(vm.cx)));
    EXPECT_EQ(vm.run_error_line(call_magic(kWithIter), {arr}), "runtime error: with loop target must be object or userdata");
    Value bare = vm.pin(Value::user_data(UserData::create(vm.cx, Token{3})));
    EXPECT_EQ(vm.run_error_line(call_magic(kWithIter), {bare}), "runtime error: UserData does not have methods");

    // The object iterator: nothing for a falsy control or fewer than two arguments.
    Value iter = Value::callback(vm.cx.registry().singleton<CoreBuiltins>(vm.cx).object_iter);
    struct Case {
        std::vector<Value> args;
        size_t results;
    };
    // A truthy control gives two results and a falsy one gives none. Here 0.6 counts as truthy and
    // 0.5 as falsy. A call with fewer than two arguments also gives none.
    const Case cases[] = {
        {{obj, Value::boolean(true)}, 2}, {{obj, I(1)}, 2},  {{obj, Value::number(0.6)}, 2}, {{obj, obj}, 2},
        {{obj, Value()}, 0},              {{obj, I(0)}, 0},  {{obj, Value::number(0.5)}, 0}, {{obj}, 0},
        {{obj, Value::boolean(false)}, 0},
    };
    for (const Case& c : cases) {
        auto r = call_on_idle_thread(vm.cx, *vm.thread, iter, std::nullopt, c.args);
        ASSERT_TRUE(r);
        // Tags a failure with the quoted last argument, the control in two-argument cases.
        EXPECT_EQ(r->size(), c.results) << c.args.back().quoted();
    }
}
