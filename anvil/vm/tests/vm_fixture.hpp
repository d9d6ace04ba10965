#pragma once
// A heap with a rooted script thread and the core magic set, for running hand-assembled programs.

#include <optional>
#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/tests/assembler.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::vm::test {

inline Value I(int64_t i) { return Value::integer(i); }

struct Vm {
    Vm() : cx(interp.context()) {
        thread = Thread::create(cx);
        thread_root = cx.roots().stash(thread);
        magic = MagicSet::core(cx);
        magic_root = cx.roots().stash(magic);
        pinned = Array::create(cx);
        pinned_root = cx.roots().stash(pinned);
    }

    // A string that stays alive for the whole test (tests keep constants in plain vectors).
    Value string(std::string_view text) { return pin(Value::new_string(cx, text)); }
    Value pin(const Value& v) {
        pinned->push(cx, v);
        return v;
    }

    // Registers a native function as a read-only global; returns its magic position.
    uint32_t add_callback(std::string_view name, NativeFn fn) {
        return magic->add_constant(cx, intern_string(cx, name), Value::callback(Callback::from_fn(cx, fn))).value();
    }

    Closure* closure(const TestFunction& f, std::string_view chunk = "test.gml") {
        return build_closure(cx, f, magic, chunk);
    }

    // Runs `f` on the idle thread; a collection step follows, as between the host's script calls.
    Result<std::vector<Value>, ExternError> run(const TestFunction& f, std::vector<Value> args = {},
                                                std::optional<Value> this_value = std::nullopt) {
        Closure* c = closure(f);
        auto r = call_on_idle_thread(cx, *thread, Value::closure(c), this_value, args);
        keep(r);
        interp.collect_step();
        return r;
    }

    // Keeps the results of a run alive across the following safe point.
    void keep(const Result<std::vector<Value>, ExternError>& r) {
        kept.clear();
        if (r) kept.push_back(cx.roots().stash(Array::from_values(cx, *r)));
    }

    std::string run_error(const TestFunction& f, std::vector<Value> args = {}) {
        auto r = run(f, std::move(args));
        return r ? "no error" : r.error().to_string();
    }

    // The error line of a failed run (without its backtrace).
    std::string run_error_line(const TestFunction& f, std::vector<Value> args = {}) {
        std::string e = run_error(f, std::move(args));
        return e.substr(0, e.find('\n'));
    }

    std::string run_display(const TestFunction& f, std::vector<Value> args = {},
                            std::optional<Value> this_value = std::nullopt) {
        auto r = run(f, std::move(args), this_value);
        if (!r) return "error: " + r.error().to_string();
        std::string s;
        for (const Value& v : *r) {
            if (!s.empty()) s += ' ';
            s += v.display();
        }
        return s;
    }

    Interpreter interp;
    Context& cx;
    Thread* thread;
    gc::DynamicRoot<Thread> thread_root;
    MagicSet* magic;
    gc::DynamicRoot<MagicSet> magic_root;
    std::vector<gc::DynamicRoot<Array>> kept;
    Array* pinned;
    gc::DynamicRoot<Array> pinned_root;
};

}  // namespace anvil::vm::test
