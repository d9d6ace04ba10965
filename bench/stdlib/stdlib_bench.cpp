// Standard-library builtins called the way compiled scripts call them: arguments on a thread's
// stack, the builtin's callback run in a frame of its own, the garbage collected between calls.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"

using namespace anvil;
using vm::Value;

namespace {

// An interpreter with the standard library, one thread, and an array `keep` for values that must
// outlive collections; thread and keep are stashed as roots so the collect_step calls between
// benchmark calls leave them alone.
struct Library {
    Library() : cx(interp.context()) {
        interp.arena().set_stress(false);
        thread = vm::Thread::create(cx);
        // Rooted at once, before the allocations that follow.
        thread_root = cx.roots().stash(thread);
        set = stdlib::stdlib_library(cx);
        keep = vm::Array::create(cx);
        keep_root = cx.roots().stash(keep);
    }

    // Interns the name, finds its index in the library's magic set and reads that entry's value.
    Value builtin(std::string_view name) { return *set->at(*set->find(vm::intern_string(cx, name)))->get(cx); }
    // Pushing onto the rooted array keeps v reachable across collections; v is returned so a call
    // can wrap a construction inline.
    Value kept(const Value& v) {
        keep->push(cx, v);
        return v;
    }

    // One call; the first result (valid until the next collection).
    Value call(const Value& builtin, std::initializer_list<Value> args) {
        vm::Thread& th = *thread;
        // Arguments go above whatever is already on the stack, and bottom tells call where they
        // start.
        const size_t bottom = th.stack.size();
        th.stack.insert(th.stack.end(), args.begin(), args.end());
        if (!th.call(cx, builtin, bottom)) std::abort();
        // Results start at bottom: with an empty stack and one argument, bottom is 0 and the first
        // result is stack[0]; a call leaving nothing yields Value().
        Value first = th.stack.size() > bottom ? th.stack[bottom] : Value();
        // Truncating back to bottom drops arguments and results, so repeated calls never grow the
        // stack.
        th.stack.resize(bottom);
        return first;
    }

    // Declared first so it exists before cx binds to interp.context(); members are destroyed in
    // reverse, so the roots go before the interpreter.
    vm::Interpreter interp;
    vm::Context& cx;
    vm::Thread* thread;
    gc::DynamicRoot<vm::Thread> thread_root;
    vm::MagicSet* set;
    vm::Array* keep;
    gc::DynamicRoot<vm::Array> keep_root;
};

// About `bytes` of JSON: records with nested arrays, floats, integers, escapes and non-ASCII text.
std::string json_text(size_t bytes) {
    std::string s = "[";
    // Adds records until the size reaches bytes, so the text overshoots by up to one record plus
    // the closing bracket.
    for (int i = 0; s.size() < bytes; ++i) {
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i * 7919) + ",\"name\":\"villager " + std::to_string(i) +
             " \\\"the \\u00e9lder\\\" na\xc3\xafve\",\"pos\":[" + std::to_string(i * 0.25) + "," +
             std::to_string(-i * 1.5) + "],\"tags\":[\"farm\",\"shop\",\"night\"],\"alive\":true,\"pet\":null}";
    }
    return s + "]";
}

void BM_JsonParse(benchmark::State& state) {
    Library lib;
    Value parse = lib.builtin("json_parse");
    std::string text = json_text(size_t(state.range(0)));
    // Interned once and kept, so each collect_step frees only the parsed results.
    Value arg = lib.kept(vm::intern_value(lib.cx, text));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.call(parse, {arg}));
        // One collection step per call puts the cost of freeing each unrooted parse result inside
        // the timing.
        lib.interp.collect_step();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonParse)->Arg(64 << 10);

void BM_JsonStringify(benchmark::State& state) {
    Library lib;
    std::string text = json_text(size_t(state.range(0)));
    // The parsed value is kept so it outlives every collection; one stringify ahead of the loop
    // gives the output size, so throughput counts output bytes.
    Value value = lib.kept(lib.call(lib.builtin("json_parse"), {vm::intern_value(lib.cx, text)}));
    Value stringify = lib.builtin("json_stringify");
    size_t out_size = lib.call(stringify, {value}).as_string()->size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.call(stringify, {value}));
        lib.interp.collect_step();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out_size));
}
BENCHMARK(BM_JsonStringify)->Arg(64 << 10);

// A 1 KB text of words, a fifth of them with non-ASCII letters, a needle near its end.
std::string text_1k() {
    std::string s;
    const char* words[] = {"hello", "world", "caf\xc3\xa9", "farm", "turnip", "na\xc3\xafve", "barn", "  "};
    // The eight words cycle until the text reaches 1000 bytes, then "needle" is appended, so it
    // sits at the very end.
    for (int i = 0; s.size() < 1000; ++i) s += std::string(words[i % 8]) + ' ';
    return s + "needle";
}

// One builtin on the 1 KB text with the given extra arguments.
void string_bench(benchmark::State& state, std::string_view name, std::vector<std::string> extra_strings,
                  std::vector<Value> extra_values, bool text_first = true) {
    Library lib;
    Value builtin = lib.builtin(name);
    Value text = lib.kept(vm::intern_value(lib.cx, text_1k()));
    std::vector<Value> args;
    for (auto& s : extra_strings) args.push_back(lib.kept(vm::intern_value(lib.cx, s)));
    // text_first puts the text before the extra strings, else after them: string_pos gets
    // ("needle", text), string_replace_all gets (text, "farm", "field").
    args.insert(text_first ? args.begin() : args.end(), text);
    // Extra values always come last, so string_copy gets (text, 500, 400).
    args.insert(args.end(), extra_values.begin(), extra_values.end());
    vm::Thread& th = *lib.thread;
    for (auto _ : state) {
        th.stack.insert(th.stack.end(), args.begin(), args.end());
        // Base 0 relies on the stack being empty here, which the clear after each call keeps true;
        // the first result then sits at the front.
        if (!th.call(lib.cx, builtin, 0)) std::abort();
        benchmark::DoNotOptimize(th.stack.front());
        th.stack.clear();
        lib.interp.collect_step();
    }
    // A flat 1000 bytes per call, the text's nominal size.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000);
}

void BM_StringUpper(benchmark::State& s) { string_bench(s, "string_upper", {}, {}); }
void BM_StringLength(benchmark::State& s) { string_bench(s, "string_length", {}, {}); }
void BM_StringPos(benchmark::State& s) { string_bench(s, "string_pos", {"needle"}, {}, false); }
void BM_StringCount(benchmark::State& s) { string_bench(s, "string_count", {"farm"}, {}, false); }
void BM_StringReplaceAll(benchmark::State& s) { string_bench(s, "string_replace_all", {"farm", "field"}, {}); }
void BM_StringCopy(benchmark::State& s) { string_bench(s, "string_copy", {}, {Value::integer(500), Value::integer(400)}); }
void BM_StringCharAt(benchmark::State& s) { string_bench(s, "string_char_at", {}, {Value::integer(900)}); }
void BM_StringTrim(benchmark::State& s) { string_bench(s, "string_trim", {}, {}); }
void BM_StringDigits(benchmark::State& s) { string_bench(s, "string_digits", {}, {}); }
void BM_StringFormatTemplate(benchmark::State& state) {
    Library lib;
    Value builtin = lib.builtin("string");
    Value tmpl = lib.kept(vm::intern_value(lib.cx, "{0} has {1} coins and {2}"));
    Value name = lib.kept(vm::intern_value(lib.cx, "Mira"));
    // The array is kept; the integer 1234 needs no root.
    Value list = lib.kept(Value::array(vm::Array::from_values(lib.cx, {Value::integer(1), Value::number(2.5)})));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.call(builtin, {tmpl, name, Value::integer(1234), list}));
        lib.interp.collect_step();
    }
}
BENCHMARK(BM_StringUpper);
BENCHMARK(BM_StringLength);
BENCHMARK(BM_StringPos);
BENCHMARK(BM_StringCount);
BENCHMARK(BM_StringReplaceAll);
BENCHMARK(BM_StringCopy);
BENCHMARK(BM_StringCharAt);
BENCHMARK(BM_StringTrim);
BENCHMARK(BM_StringDigits);
BENCHMARK(BM_StringFormatTemplate);

// ---- Random numbers ------------------------------------------------------------------------

void BM_RngNext(benchmark::State& state) {
    stdlib::Rng rng;
    // A fixed seed gives the same sequence on every run.
    stdlib::rng_reseed(rng, 1);
    for (auto _ : state) benchmark::DoNotOptimize(stdlib::rng_next(rng));
}
BENCHMARK(BM_RngNext);

void BM_RngIntBetween(benchmark::State& state) {
    stdlib::Rng rng;
    stdlib::rng_reseed(rng, 1);
    for (auto _ : state) benchmark::DoNotOptimize(*stdlib::rng_int_between(rng, 1, 6));
}
BENCHMARK(BM_RngIntBetween);

// The `random` builtin as a script calls it (no allocation: a float result).
void BM_RandomBuiltin(benchmark::State& state) {
    Library lib;
    Value random = lib.builtin("random");
    // No collect_step here: the result is a float and allocates nothing.
    for (auto _ : state) benchmark::DoNotOptimize(lib.call(random, {Value::integer(100)}));
}
BENCHMARK(BM_RandomBuiltin);

// ---- Arrays --------------------------------------------------------------------------------

void sort_bench(benchmark::State& state, bool equal) {
    Library lib;
    std::vector<Value> values;
    uint64_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        // A 64-bit linear congruential step; x >> 33 keeps the top 31 bits, so every value is
        // non-negative. With equal set, all 100,000 values are 7.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        values.push_back(Value::integer(equal ? 7 : int64_t(x >> 33)));
    }
    vm::Array* array = vm::Array::create(lib.cx);
    lib.kept(Value::array(array));
    Value sort = lib.builtin("array_sort");
    for (auto _ : state) {
        // Restores the unsorted contents before each sort; copying the 100,000 values is timed
        // along with the sort.
        array->borrow_mut(lib.cx).values() = values;
        lib.call(sort, {Value::array(array)});
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
void BM_ArraySortInts(benchmark::State& s) { sort_bench(s, false); }
void BM_ArraySortEqual(benchmark::State& s) { sort_bench(s, true); }
BENCHMARK(BM_ArraySortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySortEqual)->Unit(benchmark::kMillisecond);

// ---- ds_map --------------------------------------------------------------------------------

struct MapFixture {
    // lib is declared before map and keys, so it is built before this body runs. Keys "key0" to
    // "key1023" are kept and map to 0 through 1023.
    MapFixture() {
        map = lib.kept(lib.call(lib.builtin("ds_map_create"), {}));
        for (int i = 0; i < 1024; ++i) {
            keys.push_back(lib.kept(vm::intern_value(lib.cx, "key" + std::to_string(i))));
            if (!vm::set_index(lib.cx, map, {&keys.back(), 1}, Value::integer(i))) std::abort();
        }
    }
    Library lib;
    Value map;
    std::vector<Value> keys;
};

void BM_DsMapGetString(benchmark::State& state) {
    MapFixture f;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(*vm::get_index(f.lib.cx, f.map, {&f.keys[i], 1}));
        // & 1023 equals % 1024 because 1024 is a power of two, cycling over all keys.
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_DsMapGetString);

void BM_DsMapSetInteger(benchmark::State& state) {
    MapFixture f;
    int64_t i = 0;
    for (auto _ : state) {
        // Integer keys 0 to 1023, not the fixture's string keys; after 1024 iterations the same
        // keys repeat.
        const Value key = Value::integer(i & 1023);
        if (!vm::set_index(f.lib.cx, f.map, {&key, 1}, Value::integer(i))) std::abort();
        ++i;
    }
}
BENCHMARK(BM_DsMapSetInteger);

// ---- Buffers -------------------------------------------------------------------------------

void BM_BufferWriteU32(benchmark::State& state) {
    Library lib;
    Value buffer = lib.kept(lib.call(lib.builtin("buffer_create"), {Value::integer(4096), lib.builtin("buffer_fixed"), Value::integer(4)}));
    // The type and seek constants are looked up once, outside the timed loop.
    Value write = lib.builtin("buffer_write"), seek = lib.builtin("buffer_seek"), u32 = lib.builtin("buffer_u32");
    Value start = lib.builtin("buffer_seek_start");
    int64_t n = 0;
    for (auto _ : state) {
        lib.call(write, {buffer, u32, Value::integer(n)});
        // After the 1024th write n is 1024 and the position returns to 0, so 1024 four-byte values
        // fill exactly the 4096 given to buffer_create.
        if (++n % 1024 == 0) lib.call(seek, {buffer, start, Value::integer(0)});
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BufferWriteU32);

void BM_BufferReadU32(benchmark::State& state) {
    Library lib;
    Value buffer = lib.kept(lib.call(lib.builtin("buffer_create"), {Value::integer(4096), lib.builtin("buffer_fixed"), Value::integer(4)}));
    Value read = lib.builtin("buffer_read"), seek = lib.builtin("buffer_seek"), u32 = lib.builtin("buffer_u32");
    Value start = lib.builtin("buffer_seek_start");
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.call(read, {buffer, u32}));
        // The same rewind keeps reads inside the 4096 bytes, 1024 reads per pass.
        if (++n % 1024 == 0) lib.call(seek, {buffer, start, Value::integer(0)});
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BufferReadU32);

}  // namespace
