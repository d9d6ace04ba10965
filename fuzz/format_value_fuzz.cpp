// The `{}` template formatter over arbitrary templates and argument lists, with a formatting
// function that returns its text, nothing, or fails. A template without braces comes back
// unchanged; the thread's stack is back at its length after every run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/callback_state.hpp"

namespace {

namespace vm = anvil::vm;
using namespace velmora;

// Writes the failed invariant to stderr before aborting, so a crash names what went wrong.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "format fuzz: %s\n", what);
        std::abort();
    }
}

// The scripts' formatting function: "n..." gives nothing, "e..." fails, anything else its text.
anvil::Result<host::ResultValues, host::MessageError> formatter(vm::String* spec, vm::Value) {
    host::ResultValues out;
    // An empty spec matches neither prefix, so it comes back as its own text.
    if (spec->view().starts_with("e")) return anvil::unexpected(host::MessageError{"refused"});
    if (!spec->view().starts_with("n")) {
        out.values[0] = vm::Value::string(spec);
        out.count = 1;
    }
    return out;
}

// `interp` is declared first, so it is already constructed when the constructor body asks for its
// context. The thread is stashed as a root so collections keep it alive between runs.
struct Heap {
    Heap() {
        vm::Context& cx = interp.context();
        thread = vm::Thread::create(cx);
        thread_root = cx.roots().stash(thread);
        callbacks.formatting_function = world::CallableSlot::holding(
            cx, vm::Value::callback(host::new_builtin_callback(cx, &host::call_builtin<&formatter>)));
    }
    vm::Interpreter interp;
    vm::Thread* thread = nullptr;
    anvil::gc::DynamicRoot<vm::Thread> thread_root;
    world::CallbackState callbacks;
};

// For example, kind 4 with payload 27 makes a string of 27 % 5 = 2 letters 'a' + 27 % 26, giving
// "bb". Kind 9 with payload 200 falls to case 2 and gives the integer 72.
vm::Value make_value(vm::Context& cx, uint8_t kind, uint8_t payload) {
    switch (kind % 7) {
        case 0: return vm::Value();
        case 1: return vm::Value::boolean(payload & 1);
        case 2: return vm::Value::integer(int64_t(payload) - 128);
        case 3: return vm::Value::number(double(payload) / 7.0 - 10.0);
        case 4: return vm::intern_value(cx, std::string(payload % 5, char('a' + payload % 26)));
        case 5: {
            vm::Array* a = vm::Array::create(cx);
            a->push(cx, vm::Value::integer(payload));
            return vm::Value::array(a);
        }
        // This case passes a "{}" string as an argument, so argument text can itself contain
        // braces.
        default: return vm::intern_value(cx, "{}");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The heap is created once, never freed, and reused by every run.
    static Heap* heap = new Heap;
    vm::Context& cx = heap->interp.context();
    vm::Thread& thread = *heap->thread;
    if (size < 1) return 0;
    // Byte 0 sets the argument count (0 to 7), and each argument then takes a kind byte and a
    // payload byte. With data[0] = 10 the count is 2, bytes 1 to 4 are the arguments, and the
    // template starts at byte 5.
    const size_t count = data[0] % 8;
    if (size < 1 + 2 * count) return 0;
    const std::string_view tmpl(reinterpret_cast<const char*>(data + 1 + 2 * count), size - 1 - 2 * count);

    // The formatting runs inside `host::lend` with the heap's callback state.
    return host::lend(cx, heap->callbacks, [&] {
        // The arguments sit on the thread's stack from `base` to `base + count`.
        const size_t base = thread.stack.size();
        for (size_t i = 0; i < count; ++i) thread.stack.push_back(make_value(cx, data[1 + 2 * i], data[2 + 2 * i]));
        runner::api::format::FormatArgs args(thread, base, base + count);
        std::string out;
        auto r = runner::api::format::format_value(out, cx, thread, tmpl, args);
        // Formatting must leave the stack at its length even when the formatter fails or returns
        // nothing.
        check(thread.stack.size() == base + count, "the stack changed length");
        // Only a brace-free template has a known result; templates with braces may fail or produce
        // other text.
        if (tmpl.find_first_of("{}") == std::string_view::npos) {
            check(r.has_value(), "a template without braces failed");
            check(out == tmpl, "a template without braces changed");
        }
        // Popping the arguments lets the next run start from the same stack length.
        thread.stack.resize(base);
        return 0;
    });
}
