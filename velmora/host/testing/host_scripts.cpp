/*
 * Runs script tests against a VM context that owns a rooted thread and a globals set. The globals
 * are copied from the standard library, plus a `print` builtin that appends to the object's
 * transcript string. compile turns one source chunk into a rooted closure. run clears the
 * transcript, calls the closure on the idle thread between two collector steps, and appends either
 * the escaped error line or the returned values. What run gives back is therefore only what that
 * run wrote.
 */
#include "velmora/host/testing/host_scripts.hpp"

#include "anvil/compiler/compile.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/testing/script_host.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/string.hpp"

namespace velmora::host {
void reset_enum_to_string_data_for_tests();
}

namespace velmora::host::testing {

namespace {

// `print(...)`: one transcript line with the display texts of the arguments. The transcript is the
// value bound into the callback.
void print(BuiltinCall& call, RestArgs args) {
    // The captured word is the address of transcript_, bound in add_print. HostScripts cannot be
    // copied, so that address is never duplicated into a second object.
    std::string& out = *reinterpret_cast<std::string*>(call.captured());
    for (size_t i = 0; i < args.values.size(); ++i) {
        // A space goes only between arguments, so print(1, 2) writes "1 2\n" and print() writes
        // just "\n".
        if (i) out += ' ';
        args.values[i].display(out);
    }
    out += '\n';
}

}  // namespace

void reset_enum_to_string_data() { reset_enum_to_string_data_for_tests(); }

HostScripts::HostScripts() {
    vm::Context& c = cx();
    thread_ = vm::Thread::create(c);
    // Stashing the thread and the globals as roots keeps the collector steps in run from
    // reclaiming them.
    thread_root_ = c.roots().stash(thread_);
    use_globals(vm::MagicSet::copy_of(c, *anvil::stdlib::stdlib_library(c)));
}

void HostScripts::use_globals(vm::MagicSet* set) {
    globals_ = set;
    globals_root_ = cx().roots().stash(set);
    // A replacing set may lack `print`, so it is registered again on every replacement.
    add_print();
}

void HostScripts::add_print() {
    Registration r = registration();
    register_named_builtin(r, "print", &call_builtin<&print>, reinterpret_cast<uint64_t>(&transcript_)).value();
}

Result<void, DuplicateMagicName> HostScripts::add_builtins(std::span<const BuiltinRow> rows) {
    Registration r = registration();
    return register_builtin_table(r, rows);
}

Result<HostScripts::Compiled, std::string> HostScripts::compile(std::string_view source, uint8_t optimisation_rounds) {
    namespace compiler = anvil::compiler;
    vm::Context& c = cx();
    compiler::CompileInput input(c);
    input.predefined_enums = enums_;
    if (auto added = compiler::preprocessing::add_chunk(input, "test", source); !added) {
        return unexpected("compile error: " + added.error().display() + '\n');
    }
    const std::vector<compiler::CompileSettings> settings{compiler::CompileSettings::with(false, optimisation_rounds)};
    auto out = compiler::compile(std::move(input), settings, {}, globals_);
    if (!out) return unexpected("compile error: " + out.error().display() + '\n');
    // The first prototype is the chunk's top level, created here with an undefined up-value.
    auto closure = vm::Closure::create(c, out->prototypes.front(), vm::Value());
    if (!closure) return unexpected(std::string("error: the chunk's top level needs an up-value\n"));
    return c.roots().stash(*closure);
}

std::string HostScripts::run(const Compiled& chunk) {
    // Cleared first, so a chunk run many times reports only its latest run.
    transcript_.clear();
    vm::Context& c = cx();
    interp_.collect_step();
    auto results = vm::call_on_idle_thread(c, *thread_, vm::Value::closure(c.roots().fetch(chunk)), std::nullopt, {});
    if (!results) {
        std::string line;
        results.error().error_line(line);
        transcript_ += "error: ";
        anvil::compiler::testing::append_without_addresses(transcript_, line);
        transcript_ += '\n';
    } else if (!results->empty()) {
        transcript_ += "=>";
        for (const vm::Value& v : *results) {
            transcript_ += ' ';
            v.display(transcript_);
        }
        transcript_ += '\n';
    }
    interp_.collect_step();
    return transcript_;
}

std::string HostScripts::run(std::string_view source, uint8_t optimisation_rounds) {
    auto chunk = compile(source, optimisation_rounds);
    // A compile failure is the whole transcript, since nothing ran.
    if (!chunk) return chunk.error();
    return run(*chunk);
}

}  // namespace velmora::host::testing
