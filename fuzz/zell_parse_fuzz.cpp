// Random bytes as a zell source: every token lies inside the text after the previous one; every
// parse ends in a tree or one diagnostic whose label covers a token of the text; every tree
// converts into the JSON value tree and from there into script values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anvil/stdlib/json.hpp"
#include "anvil/vm/context.hpp"
#include "zell/json_tree.hpp"
#include "zell/lexer.hpp"
#include "zell/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static anvil::vm::Interpreter* interp = new anvil::vm::Interpreter();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    zell::Lexer lexer(text);
    std::size_t previous_end = 0;
    while (auto token = lexer.next_token()) {
        if (token->start < previous_end || token->end <= token->start || token->end > size) std::abort();
        previous_end = token->end;
    }

    auto stmts = zell::parse_source(text);
    if (!stmts) {
        const zell::Diagnostic& d = stmts.error();
        if (d.message.empty()) std::abort();
        if (d.label && (d.label->start >= d.label->end || d.label->end > size)) std::abort();
        return 0;
    }
    const anvil::stdlib::JsonValue tree = zell::to_json_tree(std::move(*stmts));
    if (tree.kind() != anvil::stdlib::JsonValue::Kind::Array) std::abort();
    if (anvil::stdlib::to_json_text(tree).empty()) std::abort();
    if (!anvil::stdlib::json_to_value(interp->context(), tree).is_array()) std::abort();
    interp->collect_all();
    return 0;
}
