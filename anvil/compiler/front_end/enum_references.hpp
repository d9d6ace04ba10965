#pragma once
// `Enum.Variant` references in syntax trees: their replacement by the variant's value, and the
// two visitors enum evaluation uses on variant values. A reference is recognised by its form
// alone: a `Field` whose base is an `Identifier` naming an enum of the set, whatever variables of
// that name the script also has. The three share one traversal order.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::enums {

using util::Span;

// Replaces, in place, every `Enum.Variant` of the set's enums inside the statement by the
// variant's integer; a bare enum name read as an expression is `NoVariant`, a variant the enum
// lacks `BadVariant`. The first error in visiting order ends the walk (earlier replacements stay).
Result<void, EnumEvaluationError> resolve_enum_references(ast::Statement& statement, const EnumSet& set);

// Appends (enum index, variant index) for every `Enum.Variant` inside the expression whose enum is
// in the set and has that variant, in visiting order.
void collect_enum_references(const ast::Expression& expression, const DeclaredEnumSet& set,
                             std::vector<std::pair<uint32_t, uint32_t>>& out);

// Given (enum name, variant name, span of the reference), the value to put in its place, if any.
using EnumLookup = std::function<std::optional<int64_t>(const vm::String*, const vm::String*, Span)>;

// Replaces every `Name.field` the lookup answers for by an integer constant.
void substitute_enum_references(ast::Expression& expression, const EnumLookup& lookup);

}  // namespace anvil::compiler::enums
