#pragma once
// A small assembler for tests: builds prototypes by hand from a text of one instruction per line,
// in the form `Instruction::to_string` prints ("add r0 r1 r2", "jump_if true @loop r5",
// "load_constant r0 c3", "get_magic r1 m0"). A line "name:" defines a label for `@name` targets;
// `#` starts a comment. Each instruction's span is its line number, and the chunk the prototypes
// get maps position n to line n, so backtraces print the assembler line (1-based).

#include <string>
#include <string_view>
#include <vector>

#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/instructions/bytecode.hpp"
#include "anvil/vm/prototype.hpp"

namespace anvil::vm::test {

struct TestFunction {
    std::string code;
    std::vector<Value> constants = {};
    std::vector<TestFunction> functions = {};
    std::vector<PrototypeSource::HeapVar> heap_vars = {};
};

// The instructions of `text` with their spans; fatal on a malformed line.
std::vector<std::pair<Instruction, util::Span>> parse_assembly(std::string_view text);
ByteCode assemble(std::string_view text);

ChunkSourceMap* test_chunk(Context& cx, std::string_view name);
Prototype* build(Context& cx, const TestFunction& f, MagicSet* magic = nullptr, std::string_view chunk = "test.gml");
Closure* build_closure(Context& cx, const TestFunction& f, MagicSet* magic = nullptr,
                       std::string_view chunk = "test.gml");

// A function that pushes every argument it got onto a new stack frame, between `head` and `tail`.
TestFunction push_arguments(const std::string& head, std::string_view tail);
// Calls the magic value at `position` with the function's arguments and returns its results.
TestFunction call_magic(uint32_t position);

inline PrototypeSource::HeapVar owned(uint16_t i) { return {HeapVarKind::Owned, i, {}}; }
inline PrototypeSource::HeapVar up_value(uint16_t i) { return {HeapVarKind::UpValue, i, {}}; }
inline PrototypeSource::HeapVar static_var(const Value& initial) { return {HeapVarKind::Static, 0, initial}; }

}  // namespace anvil::vm::test
