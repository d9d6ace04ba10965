#pragma once
// Script tests of host builtins: compile a script with the game's settings (try and catch allowed)
// against a set of globals and the compiler's predefined enums, run its top level, and compare the
// transcript: what `print` printed, "=> values" for values the script returned, "error: ..." for a
// failure that escaped the script.
//
//   HostScripts host;
//   host.add_builtins(kMyTestBuiltins);
//   EXPECT_EQ(host.run("print(my_builtin(1, 2));"), "3\n");
//
// Lending host state around a run: `lend<World>(host.cx(), world, [&] { return host.run(...); })`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::host::testing {

// Forgets the process-wide enum conversion table, so that a test can set its own.
void reset_enum_to_string_data();

class HostScripts {
public:
    // A fresh heap whose globals are the standard library and `print`.
    HostScripts();
    HostScripts(const HostScripts&) = delete;
    HostScripts& operator=(const HostScripts&) = delete;

    vm::Interpreter& interpreter() { return interp_; }
    vm::Context& cx() { return interp_.context(); }
    vm::MagicSet& globals() { return *globals_; }
    Registration registration() { return Registration{cx(), *globals_}; }

    // Replaces the globals by `set` (for example what `register_builtins` built) plus `print`.
    void use_globals(vm::MagicSet* set);
    // Adds a table of builtins to the globals; a duplicate name fails as registration says.
    Result<void, DuplicateMagicName> add_builtins(std::span<const BuiltinRow> rows);
    // The enums every later compile starts from.
    void set_enums(anvil::compiler::EnumSet enums) { enums_ = std::move(enums); }

    // Compiles `source` as one chunk and runs its top level on the host's thread, with a collector
    // safe point before the run. Gives the transcript of this run ("compile error: ..." when it does
    // not compile).
    std::string run(std::string_view source, uint8_t optimisation_rounds = 2);

    // The two halves of `run`, for running one compiled chunk many times (benchmarks).
    using Compiled = anvil::gc::DynamicRoot<vm::Closure>;
    Result<Compiled, std::string> compile(std::string_view source, uint8_t optimisation_rounds = 2);
    std::string run(const Compiled& chunk);

    vm::Thread& thread() { return *thread_; }

private:
    void add_print();

    vm::Interpreter interp_;
    vm::MagicSet* globals_ = nullptr;
    anvil::gc::DynamicRoot<vm::MagicSet> globals_root_;
    vm::Thread* thread_ = nullptr;
    anvil::gc::DynamicRoot<vm::Thread> thread_root_;
    anvil::compiler::EnumSet enums_;
    std::string transcript_;
};

}  // namespace velmora::host::testing
