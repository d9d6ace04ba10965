#pragma once
// The array module: creating, resizing, searching, copying, mapping and sorting script arrays.

#include <cstdint>

#include "anvil/vm/magic.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

// The library's total order of values (sorts without a comparator): strings (bytewise) before
// numbers (booleans and integers as floats, IEEE total order) before heap references (by cell)
// before undefined. Negative, zero or positive.
int value_order(const vm::Value& a, const vm::Value& b);

void array_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
