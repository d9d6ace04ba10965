// Parsed input through the lowering and the analyses. Whatever parses must either lower or be
// refused with an `IrGenError`; lowered functions must pass every verifier, before and after SSA
// conversion and shadow reduction, and the liveness, types and heap-slot analyses must run on them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_arguments.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/code_gen/heap_alloc.hpp"
#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"

using namespace anvil;
using namespace anvil::compiler;

namespace {

// Prints the message and the function's displayed IR to stderr before aborting, so a crash report
// shows the IR that broke the check.
[[noreturn]] void fail(const ir::Function& f, const std::string& what) {
    std::fprintf(stderr, "%s\nIR: %s", what.c_str(), ir::display(f).c_str());
    std::abort();
}

// Runs every verifier and liveness analysis in a fixed order and stops at the first error. It then
// recurses into each nested function, so the whole function tree is checked, not just the chunk's
// top level.
void verify(const ir::Function& f) {
    if (auto r = analysis::verify_instructions(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::verify_arguments(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::instruction_liveness(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::shadow_liveness(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::variable_liveness(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::this_scope_liveness(f); !r) fail(f, r.error().to_string());
    if (auto r = analysis::call_scope_liveness(f); !r) fail(f, r.error().to_string());
    for (const auto& [id, nested] : f.functions) verify(nested);
}

// Nested functions are visited before `f` itself.
void convert(ir::Function& f) {
    for (auto [id, nested] : f.functions) convert(nested);
    analysis::ssa_conversion(f);
    // Shadow reduction reports failure only as a boolean, so the abort carries a fixed message.
    if (!analysis::shadow_reduction(f)) fail(f, "shadow reduction failed");
}

// Heap slots as code generation takes them: each function with its parent's slots.
void slots(const ir::Function& f, const util::SecondaryMap<ir::VarId, code_gen::HeapIdx>& parent) {
    (void)analysis::types_and_effects(f);
    // Variable liveness is computed again here because heap allocation takes it as input; the
    // result of types and effects is not used.
    auto live = analysis::variable_liveness(f);
    if (!live) fail(f, live.error().to_string());
    auto heap = code_gen::heap_alloc(f, *live, parent);
    // A heap allocation that fails is an allowed outcome, so the descent into this function's
    // nested functions stops without aborting.
    if (!heap) return;
    // Each nested function gets this function's heap indexes as its parent map, the same way code
    // generation passes them down.
    for (const auto& [id, nested] : f.functions) slots(nested, heap->heap_indexes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One interpreter is created on the first run, never deleted, and shared by every run; the
    // collection at the end reclaims what each run made.
    static vm::Interpreter* interp = new vm::Interpreter();
    {
        vm::Context& cx = interp->context();
        std::string_view text(reinterpret_cast<const char*>(data), size);
        NameInterner names(cx);
        auto tokens = tokenize(text, names);
        // Input that does not lex or parse is of no interest to this target and ends the run here.
        if (!tokens) return 0;
        auto block = parse_tokens(ParseSettings{}, std::move(tokens).value());
        if (!block) return 0;
        vm::MagicSet* magics = vm::MagicSet::core(cx);
        // The resolver's tables hold one enum name, "Color", and one export name, "gv", so inputs
        // that use these names resolve against them.
        NameSet enum_names{names.intern("Color")}, export_names{names.intern("gv")};
        TableGlobalResolver resolver(&enum_names, &export_names, magics);
        // The input's length picks the flags, so every combination gets exercised.
        IrFlags flags{(size & 1) != 0, (size & 2) != 0, (size & 4) == 0, (size & 8) == 0};
        // For example, size 5 (binary 0101) gives the flags {true, false, false, true}.
        auto lowered = ir_gen::lower_chunk(flags, names, resolver, *block);
        // Refusal is an allowed result; rendering the error's debug text also exercises that text.
        if (!lowered) {
            (void)lowered.error().debug();
        } else {
            ir::Function& f = *lowered;
            (void)ir::display(f);
            // The same verification runs before and after conversion, so both the lowered form and
            // the SSA form must pass it.
            verify(f);
            convert(f);
            verify(f);
            // The top-level function starts with an empty parent map.
            slots(f, {});
        }
    }
    interp->collect_all();
    return 0;
}
