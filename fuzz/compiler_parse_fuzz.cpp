// Random bytes through the lexer and the parser; successful trees are copied, dumped and checked
// against the height limit that keeps every later recursive pass within the native stack.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anvil/compiler/front_end/ast_dump.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/vm/context.hpp"

using namespace anvil;
using namespace anvil::compiler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vm::Interpreter* interp = new vm::Interpreter();
    {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        NameInterner names(interp->context());
        auto tokens = tokenize(text, names);
        if (tokens) {
            // The input's length picks the settings, so every combination gets exercised.
            ParseSettings settings{size % 2 == 1, size % 3 != 1, size % 5 != 1};
            auto block = parse_tokens(settings, std::move(tokens).value());
            if (block) {
                ast::Block copy = *block;
                if (ast::block_height(copy) > ast::kMaxTreeHeight) std::abort();
                if (ast::dump(copy) != ast::dump(*block)) std::abort();
            } else {
                (void)block.error().display();
            }
        } else {
            (void)tokens.error().display();
        }
    }
    // A full collection frees everything the input made, which also keeps the leak checker quiet.
    interp->collect_all();
    return 0;
}
