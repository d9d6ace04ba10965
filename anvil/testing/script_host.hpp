#pragma once
// Compiles script programs and runs their top-level code on a fresh heap, for script-level tests
// and the benchmark driver.
//
// A program is a list of source files compiled together, one chunk each. The host's globals are
// the standard library plus `print`, which records the display text of its arguments (separated by
// spaces) as one line of the run's transcript. Script tests compare that transcript with an
// expected text.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/compiler/compile.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::vm {
class MagicSet;
class Prototype;
class Thread;
}  // namespace anvil::vm

namespace anvil::compiler::testing {

struct SourceFile {
    std::string name;  // the chunk name
    std::string text;
};

class ScriptHost {
public:
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    vm::Interpreter& interpreter() { return interp_; }
    vm::Context& cx() { return interp_.context(); }
    vm::MagicSet* magic() const { return magic_; }

    // Compiles the files as one program with the same settings for every chunk. Gives the error
    // text ("lex error: ... at chunk:line", "parse error: ...") on failure.
    std::optional<std::string> compile(const std::vector<SourceFile>& files, CompileSettings settings);

    // Runs the compiled chunks' top-level code in chunk order, with a collector safe point before
    // each; stops at the first error. Appends to the transcript: what `print` printed, "=> values"
    // for a chunk that returned values, and "error: ..." with the script frames of a failure (heap
    // addresses in the error shown as "0x…").
    // Returns false when a chunk failed.
    bool run();

    // Compiles and runs; the transcript (a compile error shows as "compile error: ...").
    std::string run_program(const std::vector<SourceFile>& files, CompileSettings settings);

    // Runs the scripts with the plain loop instead of the decoded code (`Thread::set_plain_dispatch`).
    void set_plain_dispatch(bool on);

    // For a failed run: each frame of the error's backtrace, innermost first, as
    // "chunk:line @instruction" lines ("<callback>" for a native one).
    const std::string& error_positions() const { return error_positions_; }

    const std::string& transcript() const { return transcript_; }
    std::string& transcript() { return transcript_; }

    // The compile's output (after a successful `compile`).
    const CompileOutput& output() const { return *output_; }

private:
    vm::Interpreter interp_;
    vm::MagicSet* magic_;
    gc::DynamicRoot<vm::MagicSet> magic_root_;
    vm::Thread* thread_;
    gc::DynamicRoot<vm::Thread> thread_root_;
    std::optional<CompileOutput> output_;
    std::string transcript_;
    std::string error_positions_;
};

// A program of a script folder: `NAME.gml` is a one-chunk program and a folder `NAME/` one whose
// chunks are its `.gml` files in name order; the expected transcript is `NAME.out` beside either.
//
// A line "//@ closure_capture" or "//@ block_scoping" in any of its files switches that setting on
// for the whole program.
struct ScriptProgram {
    std::string name;
    std::vector<SourceFile> files;
    std::string expected_path;
    bool closure_capture = false;
    bool block_scoping = false;

    // Switches on what a "//@" line in any of the files asks for.
    void read_flags();

    CompileSettings settings(bool verify, uint8_t rounds) const {
        CompileSettings s = CompileSettings::with(verify, rounds);
        s.bytes[0] = block_scoping ? 1 : 0;
        s.bytes[1] = closure_capture ? 1 : 0;
        return s;
    }
};

// For test names and failure messages.
void PrintTo(const ScriptProgram& program, std::ostream* os);

// Every program of a folder, in name order.
std::vector<ScriptProgram> find_programs(const std::string& folder);

std::string read_text_file(const std::string& path);

// Every instruction of a prototype tree, with its operands and bytes, for golden tests and for
// reading what the compiler made of a script.
std::string bytecode_listing(const vm::Prototype& prototype);

// Heap addresses change from run to run: appends `text` with "0x55d0c2a4" written as "0x…".
void append_without_addresses(std::string& out, std::string_view text);

}  // namespace anvil::compiler::testing
