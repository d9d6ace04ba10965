#pragma once
// Compile-time evaluation of expressions built only from constants, parentheses and operators.
// Every operator goes through the virtual machine's own operator functions, so a value computed
// here is exactly what the instruction would compute at run time.

#include <optional>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/front_end/constant.hpp"

namespace anvil::compiler {

// The expression's value, or nothing when it is not constant: a name, a call, any other
// non-constant node, operand kinds an operator does not take, `+` of two strings (concatenation
// happens at run time) and integer `div`, `%` or `mod` by zero (left to fail at run time).
std::optional<Constant> evaluate_constant_expression(const ast::Expression& expression);

}  // namespace anvil::compiler
