// Field and index access and mixed integer / float arithmetic on script values.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace values_bench {

using namespace anvil::vm;

// An object with `n` fields k0..k(n-1) and their interned keys.
struct FieldFixture {
    // The object is also stored under the global "obj", so it is referenced from the globals and
    // not only through this raw pointer. Field `k<i>` holds the integer i.
    explicit FieldFixture(size_t n) {
        Context& cx = interp.context();
        interp.arena().set_stress(false);
        obj = Object::create(cx);
        cx.globals().set_field(cx, intern_string(cx, "obj"), Value::object(obj));
        for (size_t i = 0; i < n; ++i) {
            keys.push_back(intern_string(cx, "k" + std::to_string(i)));
            obj->set_field(cx, keys.back(), Value::integer(int64_t(i)));
        }
    }
    // Declared first, so it is constructed before the constructor body uses it, and destroyed
    // after `obj` and `keys`.
    Interpreter interp;
    Object* obj;
    std::vector<String*> keys;
};

void BM_FieldGet(benchmark::State& state) {
    FieldFixture f(size_t(state.range(0)));
    Context& cx = f.interp.context();
    Value target = Value::object(f.obj);
    size_t i = 0, n = f.keys.size();
    for (auto _ : state) {
        // The keys are visited round-robin, so every field of the table is looked up equally
        // often.
        benchmark::DoNotOptimize(get_field(cx, target, f.keys[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// Sizes on both sides of the table's scan limit (8): up to it a lookup scans, past it it hashes.
BENCHMARK(BM_FieldGet)->Arg(2)->Arg(4)->Arg(8)->Arg(9)->Arg(12)->Arg(16)->Arg(32);

// A field found in the parent after the object's own table missed (a method read).
void BM_FieldGetInherited(benchmark::State& state) {
    FieldFixture f(size_t(state.range(0)));
    Context& cx = f.interp.context();
    Object* child = Object::create(cx);
    // The child gets exactly two fields of its own, "own0" and "own1", so every timed `k<i>`
    // lookup misses the child's table.
    for (int i = 0; i < 2; ++i) child->set_field(cx, intern_string(cx, "own" + std::to_string(i)), Value::integer(i));
    child->borrow_mut(cx).set_parent(f.obj);
    // Storing the child as a field of `obj` makes it reachable from the globals as well.
    f.obj->set_field(cx, intern_string(cx, "child"), Value::object(child));
    Value target = Value::object(child);
    size_t i = 0, n = f.keys.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_field(cx, target, f.keys[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldGetInherited)->Arg(2)->Arg(12);

void BM_FieldSet(benchmark::State& state) {
    FieldFixture f(size_t(state.range(0)));
    Context& cx = f.interp.context();
    Value target = Value::object(f.obj);
    size_t i = 0, n = f.keys.size();
    int64_t k = 0;
    for (auto _ : state) {
        // `++k` stores a different integer on each write.
        benchmark::DoNotOptimize(set_field(cx, target, f.keys[i], Value::integer(++k)));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldSet)->Arg(4)->Arg(32);

void BM_ObjectIndexByInteger(benchmark::State& state) {
    // The fixture is given n=0, so the object has no fields at all when it is indexed by 7.
    FieldFixture f(0);
    Context& cx = f.interp.context();
    Value target = Value::object(f.obj);
    Value index = Value::integer(7);
    for (auto _ : state) benchmark::DoNotOptimize(get_index(cx, target, {&index, 1}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectIndexByInteger);

void BM_ArrayIndexGetSet(benchmark::State& state) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    Array* a = Array::create(cx);
    // Storing the array as the global "a" keeps it referenced from the globals while it is pushed
    // to and indexed.
    cx.globals().set_field(cx, intern_string(cx, "a"), Value::array(a));
    const int64_t n = 1024;
    for (int64_t i = 0; i < n; ++i) a->push(cx, Value::integer(i));
    Value target = Value::array(a);
    int64_t i = 0;
    for (auto _ : state) {
        Value index = Value::integer(i);
        // `.value()` assumes the read succeeds. Every index 0..1023 exists, because `i` wraps at
        // n.
        Value v = get_index(cx, target, {&index, 1}).value();
        benchmark::DoNotOptimize(set_index(cx, target, {&index, 1}, v));
        if (++i == n) i = 0;
    }
    // One read and one write per iteration make 2 items.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ArrayIndexGetSet);

void BM_MixedArithmetic(benchmark::State& state) {
    Interpreter interp;
    Context& cx = interp.context();
    // add, mult, sub, div and an ordering over alternating integer and float operands.
    Value values[] = {Value::integer(3), Value::number(2.5), Value::integer(-7), Value::number(0.125),
                      Value::boolean(true), Value::integer(1 << 20)};
    const size_t n = sizeof values / sizeof values[0];
    Value acc = Value::integer(1);
    size_t i = 0;
    for (auto _ : state) {
        // The operands rotate by position. At i=0 it computes (1+3)×2.5, then subtracts 3 and
        // compares against acc. The division then uses values[2], which is -7.
        const Value& v = values[i];
        Value t;
        binary_op(BinaryOp::Add, acc, v, t);
        binary_op(BinaryOp::Mult, t, values[(i + 1) % n], t);
        binary_op(BinaryOp::Sub, t, v, t);
        // The comparison result is written into `acc`. The division below then overwrites `acc`.
        binary_op(BinaryOp::IsLess, t, acc, acc);
        acc = apply_binary(cx, BinaryOp::Div, t, values[(i + 2) % n]).value();
        benchmark::DoNotOptimize(acc);
        if (++i == n) i = 0;
    }
    // Five operations per iteration: add, mult, sub, the comparison and div.
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_MixedArithmetic);

}  // namespace values_bench
