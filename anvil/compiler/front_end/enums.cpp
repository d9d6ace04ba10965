/*
 * Gathers enum declarations out of statement lists, gives every variant an integer, and keeps the
 * results in name-indexed tables. DeclaredEnumSet::add_declarations moves the enum statements out
 * and indexes enums and variants by name. evaluate then orders the variants by the references
 * among them and folds each value with the compile-time evaluator, giving an EnumSet. EnumSet's
 * insert and extend merge further evaluated enums into it. The error types only render their
 * fields as display or debug text.
 */
#include "anvil/compiler/front_end/enums.hpp"

#include "anvil/compiler/front_end/constant_evaluation.hpp"
#include "anvil/compiler/front_end/enum_references.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler {

namespace {

std::string span_debug(Span s) {
    return "Span { start: " + std::to_string(s.start) + ", end: " + std::to_string(s.end) + " }";
}

}  // namespace

std::string EnumError::display() const {
    if (kind == EnumErrorKind::DuplicateEnum) return "enum name is a duplicate of enum #" + std::to_string(earlier);
    return "enum variant name is a duplicate of a previous one";
}

std::string EnumError::debug() const {
    std::string k = kind == EnumErrorKind::DuplicateEnum ? "DuplicateEnum(" + std::to_string(earlier) + ")"
                                                         : std::string("DuplicateVariantName");
    return "EnumError { kind: " + k + ", span: " + span_debug(span) + " }";
}

std::string EnumResolutionError::display() const {
    return "enum #" + std::to_string(enum_index) + " variant #" + std::to_string(variant_index) + " " +
           (kind == EnumResolutionErrorKind::RecursiveEnumVariant ? "variant depends on itself recursively"
                                                                  : "variant value is not a constant integer");
}

std::string EnumResolutionError::debug() const {
    return std::string("EnumResolutionError { kind: ") +
           (kind == EnumResolutionErrorKind::RecursiveEnumVariant ? "RecursiveEnumVariant"
                                                                  : "EnumVariantNotConstantInteger") +
           ", enum_index: " + std::to_string(enum_index) + ", variant_index: " + std::to_string(variant_index) + " }";
}

std::string EnumEvaluationError::display() const {
    return kind == EnumEvaluationErrorKind::BadVariant ? "reference to enum with an invalid variant"
                                                       : "reference to enum with no variant";
}

std::string EnumEvaluationError::debug() const {
    return std::string("EnumEvaluationError { kind: ") +
           (kind == EnumEvaluationErrorKind::BadVariant ? "BadVariant" : "NoVariant") +
           ", enum_index: " + std::to_string(enum_index) + ", span: " + span_debug(span) + " }";
}

Result<void, EnumError> DeclaredEnumSet::add_declarations(std::vector<ast::Statement>& statements) {
    // Names already held are checked before the list is touched, so a clash with an earlier batch
    // leaves the statements as they were.
    if (!enums_.empty()) {
        for (const ast::Statement& s : statements) {
            if (auto* e = s.as<ast::stmt::Enum>())
                if (auto earlier = find_enum(e->name))
                    return unexpected(EnumError{EnumErrorKind::DuplicateEnum, e->span, *earlier});
        }
    }
    std::vector<ast::stmt::Enum> declarations;
    std::vector<ast::Statement> rest;
    rest.reserve(statements.size());
    // Non-enum statements keep their relative order; the enum statements move to a separate list.
    for (ast::Statement& s : statements) {
        if (auto* e = s.as<ast::stmt::Enum>()) declarations.push_back(std::move(*e));
        else rest.push_back(std::move(s));
    }
    statements = std::move(rest);

    for (ast::stmt::Enum& e : declarations) {
        DeclaredEnum declared{{e.name, e.name_span}, {}, e.span};
        VariantDict dict;
        for (ast::Declaration& d : e.variants) {
            // With a value, the variant's span runs from its name through its value.
            Span span = d.value ? d.span.combine(d.value->span()) : d.span;
            // A variant's index is its position in the declaration. A repeated name fails with the
            // span of the repeat.
            if (!dict.emplace(d.name, uint32_t(declared.variants.size())).second)
                return unexpected(EnumError{EnumErrorKind::DuplicateVariantName, span});
            declared.variants.push_back(DeclaredVariant{{d.name, d.span}, std::move(d.value), span});
        }
        auto index = uint32_t(enums_.size());
        auto [it, inserted] = enum_dict_.emplace(e.name, index);
        // A clash between two enums of the same list is caught here, by the name dictionary.
        if (!inserted) return unexpected(EnumError{EnumErrorKind::DuplicateEnum, e.span, it->second});
        enums_.push_back(std::move(declared));
        variant_dicts_.push_back(std::move(dict));
    }
    return {};
}

Result<EnumSet, EnumResolutionError> DeclaredEnumSet::evaluate() const {
    using Pair = std::pair<uint32_t, uint32_t>;
    const auto n = uint32_t(enums_.size());
    // Variant (e, v) is item offsets[e] + v of the flat tables below.
    std::vector<uint64_t> offsets(n + 1, 0);
    // Enums of 2 and 3 variants give offsets [0, 2, 5], so variant (1, 0) is flat item 2.
    for (uint32_t e = 0; e < n; ++e) offsets[e + 1] = offsets[e] + enums_[e].variants.size();
    auto flat = [&](Pair p) { return offsets[p.first] + p.second; };

    std::vector<std::vector<Pair>> dependencies(offsets[n]);
    for (uint32_t e = 0; e < n; ++e) {
        for (uint32_t v = 0; v < enums_[e].variants.size(); ++v) {
            const DeclaredVariant& variant = enums_[e].variants[v];
            auto& deps = dependencies[flat({e, v})];
            // An explicit value depends on each existing variant it names. An implicit value
            // depends on the variant before it, and a first implicit variant depends on nothing.
            if (variant.value) enums::collect_enum_references(*variant.value, *this, deps);
            else if (v > 0) deps.emplace_back(e, v - 1);
        }
    }

    // Evaluation order by an explicit depth-first walk: the last variant of the last enum is
    // taken first; a variant seen "visiting" twice lies on a cycle.
    std::vector<bool> done(offsets[n], false), visiting(offsets[n], false);
    std::vector<Pair> stack;
    stack.reserve(offsets[n]);
    for (uint32_t e = 0; e < n; ++e)
        for (uint32_t v = 0; v < enums_[e].variants.size(); ++v) stack.emplace_back(e, v);
    std::vector<Pair> order;
    order.reserve(offsets[n]);
    // A variant with unfinished dependencies is marked visiting and pushed back under them; it
    // joins the order once it is popped with all of them done. For A.x = A.y and A.y = A.x: y is
    // marked and pushed under x, then x is marked and pushed under y. When y is popped again,
    // still waiting on x, it is reported.
    while (!stack.empty()) {
        Pair p = stack.back();
        stack.pop_back();
        if (done[flat(p)]) continue;
        bool pending = false;
        for (const Pair& d : dependencies[flat(p)]) {
            if (done[flat(d)]) continue;
            if (!pending) {
                pending = true;
                if (visiting[flat(p)])
                    return unexpected(EnumResolutionError{EnumResolutionErrorKind::RecursiveEnumVariant, p.first, p.second});
                visiting[flat(p)] = true;
                stack.push_back(p);
            }
            stack.push_back(d);
        }
        if (!pending) {
            done[flat(p)] = true;
            order.push_back(p);
        }
    }

    std::vector<std::optional<int64_t>> values(offsets[n]);
    auto value_of = [&](Pair p) -> int64_t {
        const auto& v = values[flat(p)];
        // Each dependency precedes its dependents in the order, so the values read here are
        // already set.
        if (!v) fatal("enum #" + std::to_string(p.first) + " variant #" + std::to_string(p.second) + " has not been evaluated");
        return *v;
    };
    for (const Pair& p : order) {
        const DeclaredVariant& variant = enums_[p.first].variants[p.second];
        if (!variant.value) {
            // Wraps from the largest integer to the smallest.
            values[flat(p)] = p.second == 0 ? 0 : int64_t(uint64_t(value_of({p.first, p.second - 1})) + 1);
            continue;
        }
        // The declared expression is copied, so evaluate stays const and leaves the declarations
        // intact.
        ast::Expression value = *variant.value;
        // Only variants of this set are substituted, each by a value the order has already
        // computed. Any other `Name.field` stays in place and makes the expression non-constant.
        enums::substitute_enum_references(value, [&](const vm::String* enum_name, const vm::String* variant_name,
                                                     Span) -> std::optional<int64_t> {
            auto e = find_enum(enum_name);
            if (!e) return std::nullopt;
            auto v = find_variant(*e, variant_name);
            if (!v) return std::nullopt;
            return value_of({*e, *v});
        });
        auto constant = evaluate_constant_expression(value);
        // A float, boolean or string result is rejected, e.g. `1.5`.
        if (!constant || !constant->is_integer())
            return unexpected(EnumResolutionError{EnumResolutionErrorKind::EnumVariantNotConstantInteger, p.first, p.second});
        values[flat(p)] = constant->as_integer();
    }

    EnumSet result;
    for (uint32_t e = 0; e < n; ++e) {
        EvaluatedEnum evaluated{enums_[e].name, {}};
        for (uint32_t v = 0; v < enums_[e].variants.size(); ++v)
            evaluated.variants.push_back(EvaluatedVariant{enums_[e].variants[v].name, value_of({e, v})});
        result.enums_.push_back(std::move(evaluated));
    }
    // The dictionaries are copied unchanged, since the evaluated enums keep their declared
    // indexes.
    result.variant_dicts_ = variant_dicts_;
    result.enum_dict_ = enum_dict_;
    return result;
}

// The enum name is assigned, not emplaced, so a name already present now maps to the new index. A
// repeated variant name keeps its first index.
uint32_t EnumSet::insert(EvaluatedEnum e) {
    VariantDict dict;
    for (uint32_t v = 0; v < e.variants.size(); ++v) dict.emplace(e.variants[v].name.inner, v);
    auto index = uint32_t(enums_.size());
    enum_dict_[e.name.inner] = index;
    enums_.push_back(std::move(e));
    variant_dicts_.push_back(std::move(dict));
    return index;
}

void EnumSet::extend(const EnumSet& other) {
    // The other set's enums are appended after this set's, so their indexes shift by the number of
    // enums held before the call.
    for (const EvaluatedEnum& e : other.enums_) insert(e);
    pins_.insert(pins_.end(), other.pins_.begin(), other.pins_.end());
}

}  // namespace anvil::compiler
