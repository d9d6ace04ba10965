#pragma once
// Shared helpers of the compiler tests: a heap with a name interner, compact dumps, golden files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/compiler/front_end/token.hpp"
#include "anvil/util/testing/golden.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler::testing {

class CompilerTest : public ::testing::Test {
protected:
    vm::Interpreter interp;
    NameInterner names{interp.context()};

    vm::Context& cx() { return interp.context(); }
};

// "<identifier>a@0..1 <nl>@1..3 <eof>@4..4": kind display, payload, span.
inline std::string token_text(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += ' ';
        out += token_display(t.kind);
        if (t.payload) out += t.payload->view();
        out += '@' + std::to_string(t.span.start) + ".." + std::to_string(t.span.end);
    }
    return out;
}

using anvil::test_support::expect_golden;
using anvil::test_support::read_file;

}  // namespace anvil::compiler::testing
