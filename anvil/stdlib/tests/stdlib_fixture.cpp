/*
 * Loads the standard library's magic set into a test heap and calls its builtins by name, plus
 * `repr`, which renders values as text for expectations. `Lib` stashes the magic set in the roots
 * once, then `call` pins the arguments and runs the calling script that `call_magic` assembles for
 * a magic's position. `show` and `result` are built on `call`: `show` turns success or failure
 * into text, and `result` insists on success. `arr` and `obj` build pinned values to pass as
 * arguments.
 */
#include "anvil/stdlib/tests/stdlib_fixture.hpp"

#include "anvil/vm/float_text.hpp"
#include "anvil/vm/object.hpp"

namespace anvil::stdlib::test {

// Recurses into array elements and struct fields, so nested containers print in full.
std::string repr(const Value& v) {
    std::string s;
    switch (v.tag()) {
        // Floats go through the JSON formatter, so a whole float keeps its ".0" (the text "1e3"
        // read by `real` prints as 1000.0), which keeps it apart from the integer 1000.
        case vm::Tag::Float: vm::format_float_json(s, v.as_float()); return s;
        // The text is wrapped in quotes as it stands, with nothing inside escaped.
        case vm::Tag::String: return "\"" + std::string(v.as_string()->view()) + "\"";
        case vm::Tag::Array: {
            s = "[";
            bool first = true;
            for (const Value& e : v.as_array()->borrow().values()) {
                if (!first) s += ", ";
                first = false;
                s += repr(e);
            }
            return s + "]";
        }
        case vm::Tag::Object: {
            s = "{";
            bool first = true;
            v.as_object()->borrow().fields().for_each([&](vm::String* k, const Value& e) {
                if (!first) s += ", ";
                first = false;
                s += std::string(k->view()) + ": " + repr(e);
            });
            return s + "}";
        }
        case vm::Tag::Closure:
        case vm::Tag::Callback: return "<function>";
        case vm::Tag::UserData: return "<userdata>";
        // Integers, booleans and undefined use the value's own display text, such as "undefined"
        // or "true".
        default: return v.display();
    }
}

TestFunction echo_function() { return vm::test::push_arguments("", "return"); }

std::string error_message(const vm::ExternError& e) {
    std::string line;
    e.error_line(line);
    constexpr std::string_view prefix = "runtime error: ";
    // The prefix is dropped only when it is there, so expectations compare the bare message.
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    return line;
}

Lib::Lib() {
    // Stashing the magic set in the roots keeps it alive for as long as the fixture is in use.
    magic = stdlib_library(cx);
    magic_root = cx.roots().stash(magic);
}

uint32_t Lib::position(std::string_view name) {
    auto p = magic->find(vm::intern_string(cx, name));
    // An unknown name stops the test at once rather than failing one expectation.
    if (!p) fatal("no such magic: " + std::string(name));
    return *p;
}

// Reads the current value held in the magic at that position.
Value Lib::global(std::string_view name) { return *magic->at(position(name))->get(cx); }

Result<std::vector<Value>, vm::ExternError> Lib::call(std::string_view name, std::vector<Value> args) {
    // Each argument is pinned before the run, so it stays alive for the rest of the test.
    for (const Value& a : args) pin(a);
    return run(call_magic(position(name)), std::move(args));
}

std::string Lib::show(std::string_view name, std::vector<Value> args) {
    auto r = call(name, std::move(args));
    // A failed call becomes text, so error cases sit in the same expectation tables as results.
    if (!r) return "error: " + error_message(r.error());
    std::string s;
    for (const Value& v : *r) {
        if (!s.empty()) s += ' ';
        s += repr(v);
    }
    return s;
}

Value Lib::result(std::string_view name, std::vector<Value> args) {
    auto r = call(name, std::move(args));
    if (!r) fatal("call failed: " + r.error().to_string());
    // With no results this gives undefined; otherwise the first result is pinned, so it outlives
    // the call.
    return r->empty() ? Value() : pin(r->front());
}

Value Lib::arr(std::vector<Value> values) { return pin(Value::array(vm::Array::from_values(cx, std::move(values)))); }

Value Lib::obj(std::vector<std::pair<std::string_view, Value>> fields, Value parent) {
    vm::Object* o = vm::Object::create(cx);
    for (auto& [k, v] : fields) o->set_field(cx, vm::intern_string(cx, k), v);
    // The parent is set only when it is an object, so the default `Value()` means no parent.
    if (parent.is_object()) o->borrow_mut(cx).set_parent(parent.as_object());
    return pin(Value::object(o));
}

}  // namespace anvil::stdlib::test
