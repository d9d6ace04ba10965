#pragma once
// Shared helpers of the compiler tests: a heap with a name interner, compact dumps, golden files.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anvil/compiler/lexer.hpp"
#include "anvil/compiler/name_interner.hpp"
#include "anvil/compiler/token.hpp"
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

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compares `actual` with the golden file; VELMORA_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden(const std::string& path, const std::string& actual) {
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "missing golden file " << path;
    EXPECT_EQ(read_file(path), actual) << "golden file " << path << " differs";
}

}  // namespace anvil::compiler::testing
