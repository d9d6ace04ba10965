#pragma once
// A compact, indented text form of a syntax tree: one node per line with its kind, span and
// payload. Tests compare it with golden files; it is also handy when debugging the lowering.

#include <string>

#include "anvil/compiler/front_end/ast.hpp"

namespace anvil::compiler::ast {

std::string dump(const Block& block);
std::string dump(const Statement& statement);
std::string dump(const Expression& expression);

}  // namespace anvil::compiler::ast
