/*
 * Walks syntax trees with one traversal template, Walker, which calls a step function on each
 * expression and then descends into the expression as the step left it. Any false answer, from the
 * step or from a child, unwinds the whole walk. The three public functions differ only in their
 * step: resolution rewrites valid references and records the first error, collection appends index
 * pairs without touching the tree, and substitution rewrites the references a caller's lookup
 * answers for. A reference is replaced before its children are visited, so a rewritten
 * `Enum.Variant` never exposes its base identifier to the step.
 */
#include "anvil/compiler/front_end/enum_references.hpp"

#include "anvil/compiler/front_end/overloaded.hpp"

namespace anvil::compiler::enums {

using namespace ast;

namespace {

// Visits expressions in the fixed order: the step first (it may replace the expression or stop
// the walk by answering false), then the children of the expression as it now stands. Places
// are never stepped on, only their parts. Recursion follows the tree, whose height the parser
// bounds; operator and else-if chains are walked in loops.
template <class Step>
class Walker {
public:
    // The step is held by reference and must outlive the walker.
    explicit Walker(Step& step) : step_(step) {}

    bool expression(Expression& e) {
        if (!step_(e)) return false;
        // Children are read after the step, so a replacement such as a constant is walked instead
        // of the node it replaced.
        return children(e);
    }

    // The children of an expression already stepped on.
    bool children(Expression& e) {
        // Field visits only its base, since the field name is not an expression. The generic case
        // covers leaves such as identifiers and constants.
        return std::visit(
            Overloaded{
                [&](expr::Group& n) { return expression(*n.inner); },
                [&](expr::Unary& n) { return expression(*n.target); },
                [&](expr::Object& n) {
                    // Only ObjectValue entries carry an expression; other entry kinds are skipped.
                    for (ObjectField& f : n.entries)
                        if (auto* v = std::get_if<ObjectValue>(&f); v && !expression(*v->value)) return false;
                    return true;
                },
                [&](expr::Array& n) { return expressions(n.items); },
                [&](Prefix& n) { return place(*n.target); },
                [&](Postfix& n) { return place(*n.target); },
                [&](expr::Binary& n) { return binary_chain(n); },
                [&](expr::Ternary& n) {
                    return expression(*n.condition) && expression(*n.if_true) && expression(*n.if_false);
                },
                [&](Box<Function>& n) { return function(*n); },
                [&](Call& n) { return call(n); },
                [&](Field& n) { return expression(*n.base); },
                [&](Index& n) { return expression(*n.base) && expressions(n.indexes); },
                [&](expr::Argument& n) { return expression(*n.index); },
                [&](auto&) { return true; },  // leaves
            },
            e.node);
    }

    bool statement(Statement& s) {
        // Statements themselves are never stepped on; only the expressions inside them are.
        return std::visit(
            Overloaded{
                [&](stmt::Block& n) { return block(n.block); },
                [&](stmt::Enum& n) { return declarations(n.variants); },
                [&](stmt::Function& n) { return function(*n.function); },
                [&](stmt::Var& n) { return declarations(n.declarations); },
                [&](stmt::Static& n) { return declarations(n.declarations); },
                [&](stmt::Assignment& n) { return place(n.target) && expression(*n.value); },
                [&](stmt::Return& n) { return !n.value || expression(*n.value); },
                [&](stmt::If& n) {
                    // Each link's condition and then-branch are walked in order, followed by only
                    // the last link's else branch, which avoids recursing down an else-if ladder.
                    const std::vector<stmt::If*> chain = else_if_chain(n);
                    for (stmt::If* link : chain)
                        if (!expression(*link->condition) || !statement(*link->then_branch)) return false;
                    return !chain.back()->else_branch || statement(*chain.back()->else_branch);
                },
                [&](stmt::For& n) {
                    return statement(*n.initializer) && expression(*n.condition) && statement(*n.step) &&
                           statement(*n.body);
                },
                [&](stmt::While& n) { return expression(*n.condition) && statement(*n.body); },
                [&](stmt::Repeat& n) { return expression(*n.count) && statement(*n.body); },
                [&](stmt::With& n) { return expression(*n.target) && statement(*n.body); },
                [&](stmt::Switch& n) {
                    // The switch target comes first, then each case's value and body, then the
                    // default.
                    if (!expression(*n.target)) return false;
                    for (SwitchCase& c : n.cases)
                        if (!expression(*c.value) || !block(c.body)) return false;
                    return !n.default_case || block(*n.default_case);
                },
                [&](stmt::Try& n) { return statement(*n.body) && statement(*n.catch_body); },
                [&](stmt::Throw& n) { return expression(*n.value); },
                [&](Call& n) { return call(n); },
                [&](Prefix& n) { return place(*n.target); },
                [&](Postfix& n) { return place(*n.target); },
                [&](auto&) { return true; },  // Empty, GlobalVar, Break, Continue
            },
            s.node);
    }

private:
    // An operator chain in the recursion's order, with a loop along the chain: each link's left
    // operand is stepped on going down (the step may replace it, which ends the chain there), then
    // the first operand's children, then the right operands from the innermost link out.
    bool binary_chain(expr::Binary& top) {
        // The top link was already stepped on by expression(). For `A.x + 1 + 2` the chain is the
        // top link and `A.x + 1`. Stepping on `A.x` may turn it into a constant, which is not a
        // binary node and so becomes the first operand. Its children follow, then the right
        // operands 1 and 2.
        std::vector<expr::Binary*> chain{&top};
        Expression* first = nullptr;
        while (!first) {
            Expression& left = *chain.back()->left;
            if (!step_(left)) return false;
            if (auto* b = left.as<expr::Binary>()) chain.push_back(b);
            else first = &left;
        }
        if (!children(*first)) return false;
        for (auto link = chain.rbegin(); link != chain.rend(); ++link)
            if (!expression(*(*link)->right)) return false;
        return true;
    }

    bool expressions(std::vector<Expression>& list) {
        for (Expression& e : list)
            if (!expression(e)) return false;
        return true;
    }

    bool block(Block& b) {
        for (Statement& s : b.statements)
            if (!statement(s)) return false;
        return true;
    }

    bool declarations(std::vector<Declaration>& list) {
        for (Declaration& d : list)
            if (d.value && !expression(*d.value)) return false;
        return true;
    }

    bool call(Call& c) { return expression(*c.base) && expressions(c.arguments); }

    bool function(Function& f) {
        // The inherit call is walked before the parameter defaults and the body.
        if (f.inherit && !call(*f.inherit)) return false;
        for (Parameter& p : f.parameters)
            if (p.default_value && !expression(*p.default_value)) return false;
        return block(f.body);
    }

    bool place(MutableExpression& p) {
        // The place itself is never stepped on, so an assignment target written as `Enum.Variant`
        // stays as written. Only its base and indexes are walked.
        return std::visit(Overloaded{
                              [&](expr::Identifier&) { return true; },
                              [&](Field& f) { return expression(*f.base); },
                              [&](Index& i) { return expression(*i.base) && expressions(i.indexes); },
                          },
                          p.node);
    }

    Step& step_;
};

// The enum name of a `Name.field` reference, if the expression has that form.
const expr::Identifier* reference_base(const Expression& e) {
    // Matches only the syntactic form; whether the name is an enum is for the caller to decide.
    const Field* f = e.as<Field>();
    return f ? f->base->as<expr::Identifier>() : nullptr;
}

}  // namespace

Result<void, EnumEvaluationError> resolve_enum_references(Statement& statement, const EnumSet& set) {
    // With no enums there is nothing to resolve or report, so the walk is skipped.
    if (set.empty()) return {};
    std::optional<EnumEvaluationError> error;
    auto step = [&](Expression& e) {
        // A valid reference is replaced before its base identifier is reached. An identifier that
        // still names an enum at this point was therefore written bare, as in `x = Color;`.
        if (auto* id = e.as<expr::Identifier>()) {
            if (auto index = set.find_enum(id->name)) {
                error = EnumEvaluationError{EnumEvaluationErrorKind::NoVariant, *index, id->span};
                return false;
            }
            return true;
        }
        const expr::Identifier* base = reference_base(e);
        // A field of something that is not an enum name falls through, and the walker then visits
        // its base.
        if (!base) return true;
        auto index = set.find_enum(base->name);
        if (!index) return true;
        const Field& field = *e.as<Field>();
        Span span = field.span;
        auto variant = set.find_variant(*index, field.field);
        if (!variant) {
            error = EnumEvaluationError{EnumEvaluationErrorKind::BadVariant, *index, span};
            return false;
        }
        // The constant carries the span of the whole reference.
        e = Expression(expr::Constant{Constant::integer(set.value(*index, *variant)), span});
        return true;
    };
    Walker<decltype(step)> walker(step);
    // The walker's result only says whether the walk stopped; any error was recorded by the step.
    walker.statement(statement);
    if (error) return unexpected(*error);
    return {};
}

void collect_enum_references(const Expression& expression, const DeclaredEnumSet& set,
                             std::vector<std::pair<uint32_t, uint32_t>>& out) {
    auto step = [&](Expression& e) {
        if (const expr::Identifier* base = reference_base(e)) {
            if (auto index = set.find_enum(base->name)) {
                // Unknown enums and missing variants are skipped silently, and a reference seen
                // twice is appended twice.
                if (auto variant = set.find_variant(*index, e.as<Field>()->field)) out.emplace_back(*index, *variant);
            }
        }
        return true;
    };
    Walker<decltype(step)> walker(step);
    // The step never changes the tree, so walking it through the shared walker is read-only.
    walker.expression(const_cast<Expression&>(expression));
}

void substitute_enum_references(Expression& expression, const EnumLookup& lookup) {
    auto step = [&](Expression& e) {
        if (const expr::Identifier* base = reference_base(e)) {
            const Field& field = *e.as<Field>();
            Span span = field.span;
            // When the lookup has no answer the field stays, and its base identifier is then
            // walked and ignored.
            if (auto value = lookup(base->name, field.field, span))
                e = Expression(expr::Constant{Constant::integer(*value), span});
        }
        return true;
    };
    Walker<decltype(step)> walker(step);
    walker.expression(expression);
}

}  // namespace anvil::compiler::enums
