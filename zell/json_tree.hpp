#pragma once
// The value tree that scripts read from a zell asset: the statement list as JSON, every node an
// object tagged by "stmt_type", "expr_type" or "token_type" with its variant's name, keys in byte
// order. An absent optional part is null (the key is always there); a number token's value sits
// under "Value" (capital V) and is null when infinite.

#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "zell/syntax_tree.hpp"

namespace zell {

// Consumes the statements; their texts move into the tree.
anvil::stdlib::JsonValue to_json_tree(std::vector<ZellStmt> stmts);

}  // namespace zell
