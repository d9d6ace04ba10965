#pragma once
// Lowering scripts for the IR tests: parse a source text and lower it as a chunk, with a small
// table of globals.

#include <string>
#include <string_view>

#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler::testing {

// Globals of the test scripts: `ro_magic` and the core builtins are read-only magics, `magic` a
// writable one, `gv` a `globalvar` name and `Color` an enum.
class TestResolver final : public GlobalResolver {
public:
    explicit TestResolver(NameInterner& names) {
        for (const char* n : {"ro_magic", "pcall", "__with_loop_iter", "__init_constructor_super",
                              "__get_constructor_super", "set_super", "print"})
            read_only.insert(names.intern(n));
        writable.insert(names.intern("magic"));
        exports.insert(names.intern("gv"));
        enums.insert(names.intern("Color"));
    }
    bool declaration_allowed(const vm::String* name) const override { return !enums.count(name); }
    GlobalKind global_kind(const vm::String* name) const override {
        if (read_only.count(name)) return GlobalKind::ReadOnlyMagic;
        if (writable.count(name)) return GlobalKind::WritableMagic;
        if (exports.count(name)) return GlobalKind::ExportName;
        return GlobalKind::NotGlobal;
    }

    NameSet read_only, writable, exports, enums;
};

class IrTest : public CompilerTest {
protected:
    TestResolver resolver{names};

    ast::Block parse(std::string_view text) {
        auto tokens = tokenize(text, names);
        if (!tokens) {
            ADD_FAILURE() << "lex error in: " << text;
            return {};
        }
        auto block = parse_tokens({}, std::move(tokens).value());
        if (!block) {
            ADD_FAILURE() << "parse error in: " << text << ": " << block.error().display();
            return {};
        }
        return std::move(block).value();
    }

    Result<ir::Function, IrGenError> lower(std::string_view text, IrFlags flags = {}) {
        ast::Block block = parse(text);
        return ir_gen::lower_chunk(flags, names, resolver, block);
    }

    // The IR text of a script that must lower.
    std::string ir_text(std::string_view text, IrFlags flags = {}) {
        auto f = lower(text, flags);
        if (!f) return "error: " + f.error().display() + "\n";
        return ir::display(*f);
    }
};

}  // namespace anvil::compiler::testing
