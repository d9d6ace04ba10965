/*
 * Renders a syntax tree as indented text, one line per node: two spaces per depth level, an
 * optional role prefix such as "then: ", the node's kind, its span as `start..end` or `null`, and
 * optional detail such as a name or an operator. Each `dump` overload makes a fresh `Dumper` whose
 * `statement` and `expression` visitors recurse into the children and append to its single `out`
 * string. Recursion relies on the parser's height bound. Operator chains and else-if chains are
 * the exception: they are walked in loops through `binary_chain` and `else_if_chain`, yet print
 * the same nested layout that plain recursion would.
 */
#include "anvil/compiler/front_end/ast_dump.hpp"

#include "anvil/compiler/front_end/overloaded.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler::ast {

namespace {

// Most nodes append one header line at `depth`, then their children at `depth + 1` or deeper.
// Labelled children get a role prefix; the rest get an empty role.
class Dumper {
public:
    // The text built so far; each `dump` overload moves it out once the walk finishes.
    std::string out;

    // Prints no header of its own, so the caller supplies it (Block, Body, Case, Default or
    // Chunk). Each statement is printed at `depth` with no role.
    void block(const Block& b, int depth) {
        for (const Statement& s : b.statements) statement(s, depth, "");
    }

    // `role` is printed just before the kind. It is empty unless the parent labels this child
    // (then, else, init, body, ...).
    void statement(const Statement& s, int depth, std::string_view role) {
        std::visit(
            Overloaded{
                [&](const stmt::Empty& n) { line(depth, role, "Empty", n.span); },
                [&](const stmt::Block& n) {
                    // Uses the braces' span; `n.block.span` covers only the statements and is not
                    // printed.
                    line(depth, role, "Block", n.span);
                    block(n.block, depth + 1);
                },
                [&](const stmt::Enum& n) {
                    line(depth, role, "Enum", n.span, name(n.name));
                    for (const Declaration& d : n.variants) declaration(d, depth + 1, "Variant");
                },
                [&](const stmt::Function& n) { function(*n.function, depth, role, name(n.name)); },
                [&](const stmt::Var& n) {
                    line(depth, role, "Var", n.span);
                    for (const Declaration& d : n.declarations) declaration(d, depth + 1, "Declaration");
                },
                [&](const stmt::Static& n) {
                    line(depth, role, "Static", n.span);
                    for (const Declaration& d : n.declarations) declaration(d, depth + 1, "Declaration");
                },
                [&](const stmt::GlobalVar& n) { line(depth, role, "GlobalVar", n.span, name(n.name)); },
                [&](const stmt::Assignment& n) {
                    line(depth, role, "Assignment", n.span, std::string(assignment_op_name(n.op)));
                    place(n.target, depth + 1);
                    expression(*n.value, depth + 1, "");
                },
                [&](const stmt::Return& n) {
                    line(depth, role, "Return", n.span);
                    if (n.value) expression(*n.value, depth + 1, "");
                },
                [&](const stmt::If& n) {
                    // An else-if chain prints as the nesting it stands for, walked in a loop.
                    const std::vector<const stmt::If*> chain = else_if_chain(n);
                    // Link `i` goes `i` levels deeper than the top. For `if a {} else if b {} else
                    // {}`, the chain has two links: If at d, its condition and then-branch at d+1,
                    // the second If at d+1 with role "else: ", its children at d+2, and the final
                    // else at d+2.
                    for (size_t i = 0; i < chain.size(); ++i) {
                        line(depth + int(i), i == 0 ? role : "else: ", "If", chain[i]->span);
                        expression(*chain[i]->condition, depth + int(i) + 1, "");
                        statement(*chain[i]->then_branch, depth + int(i) + 1, "then: ");
                    }
                    // Only the last link's else branch remains to print, since every earlier else
                    // branch is the next link. Without an else it prints nothing.
                    if (chain.back()->else_branch)
                        statement(*chain.back()->else_branch, depth + int(chain.size()), "else: ");
                },
                [&](const stmt::For& n) {
                    line(depth, role, "For", n.span);
                    statement(*n.initializer, depth + 1, "init: ");
                    expression(*n.condition, depth + 1, "cond: ");
                    statement(*n.step, depth + 1, "step: ");
                    statement(*n.body, depth + 1, "body: ");
                },
                [&](const stmt::While& n) {
                    line(depth, role, "While", n.span);
                    expression(*n.condition, depth + 1, "");
                    statement(*n.body, depth + 1, "body: ");
                },
                [&](const stmt::Repeat& n) {
                    line(depth, role, "Repeat", n.span);
                    expression(*n.count, depth + 1, "");
                    statement(*n.body, depth + 1, "body: ");
                },
                [&](const stmt::Switch& n) {
                    line(depth, role, "Switch", n.span);
                    expression(*n.target, depth + 1, "");
                    // Case lines carry no role. The value is labelled "value: " and the body's
                    // statements sit directly under it, with no Body line.
                    for (const SwitchCase& c : n.cases) {
                        line(depth + 1, "", "Case", c.span);
                        expression(*c.value, depth + 2, "value: ");
                        block(c.body, depth + 2);
                    }
                    if (n.default_case) {
                        // The span is the default block's statement union, so it is null for an
                        // empty `default:`.
                        line(depth + 1, "", "Default", n.default_case->span);
                        block(*n.default_case, depth + 2);
                    }
                },
                [&](const stmt::With& n) {
                    line(depth, role, "With", n.span);
                    expression(*n.target, depth + 1, "");
                    statement(*n.body, depth + 1, "body: ");
                },
                [&](const stmt::Try& n) {
                    // The detail is the catch variable's name followed by that name's own span.
                    line(depth, role, "Try", n.span, name(n.catch_name) + " " + span_text(n.catch_name_span));
                    statement(*n.body, depth + 1, "body: ");
                    statement(*n.catch_body, depth + 1, "catch: ");
                },
                [&](const stmt::Throw& n) {
                    line(depth, role, "Throw", n.span);
                    expression(*n.value, depth + 1, "");
                },
                [&](const Call& n) { call(n, depth, role); },
                [&](const Prefix& n) { increment(n, "Prefix", depth, role); },
                [&](const Postfix& n) { increment(n, "Postfix", depth, role); },
                [&](const stmt::Break& n) { line(depth, role, "Break", n.span); },
                [&](const stmt::Continue& n) { line(depth, role, "Continue", n.span); },
            },
            s.node);
    }

    void expression(const Expression& e, int depth, std::string_view role) {
        std::visit(
            Overloaded{
                [&](const expr::Global& n) { line(depth, role, "Global", n.span); },
                [&](const expr::This& n) { line(depth, role, "This", n.span); },
                [&](const expr::Other& n) { line(depth, role, "Other", n.span); },
                [&](const expr::Constant& n) { line(depth, role, "Constant", n.span, n.value.debug()); },
                [&](const expr::Identifier& n) { line(depth, role, "Identifier", n.span, name(n.name)); },
                [&](const expr::Group& n) {
                    line(depth, role, "Group", n.span);
                    expression(*n.inner, depth + 1, "");
                },
                [&](const expr::Object& n) {
                    line(depth, role, "Object", n.span);
                    for (const ObjectField& f : n.entries) {
                        // A shorthand entry `{a}` prints only the name. A `name: value` entry
                        // prints the name's span and then its value one level further down.
                        if (auto* s = std::get_if<ObjectShorthand>(&f)) {
                            line(depth + 1, "", "Shorthand", s->span, name(s->name));
                        } else {
                            auto& v = std::get<ObjectValue>(f);
                            line(depth + 1, "", "Value", v.name_span, name(v.name));
                            expression(*v.value, depth + 2, "");
                        }
                    }
                },
                [&](const expr::Array& n) {
                    line(depth, role, "Array", n.span);
                    for (const Expression& i : n.items) expression(i, depth + 1, "");
                },
                [&](const expr::Unary& n) {
                    line(depth, role, "Unary", n.span, std::string(unary_op_name(n.op)));
                    expression(*n.target, depth + 1, "");
                },
                [&](const Prefix& n) { increment(n, "Prefix", depth, role); },
                [&](const Postfix& n) { increment(n, "Postfix", depth, role); },
                [&](const expr::Binary& n) {
                    // An operator chain prints as the nesting it stands for, walked in a loop.
                    const std::vector<const expr::Binary*> chain = binary_chain(n);
                    // First, headers for every link, top first, one level deeper each. For `a + b
                    // + c`, the chain is [top, `a + b`], printed as Binary at d and Binary at d+1.
                    // This order matches a recursive pre-order walk, because every nested left
                    // operand's header comes before any right operand.
                    for (size_t i = 0; i < chain.size(); ++i)
                        line(depth + int(i), i == 0 ? role : "", "Binary", chain[i]->span,
                             std::string(binary_op_name(chain[i]->op)));
                    // The chain's first operand is the left child of the innermost link, so it
                    // goes one level below that link's header.
                    expression(*chain.back()->left, depth + int(chain.size()), "");
                    // Right operands are printed innermost first, each one level below its own
                    // link. Continuing `a + b + c`: `a` at d+2, `b` at d+2, `c` at d+1, exactly
                    // what recursion would print.
                    for (size_t i = chain.size(); i-- > 0;) expression(*chain[i]->right, depth + int(i) + 1, "");
                },
                [&](const expr::Ternary& n) {
                    line(depth, role, "Ternary", n.span);
                    expression(*n.condition, depth + 1, "");
                    expression(*n.if_true, depth + 1, "");
                    expression(*n.if_false, depth + 1, "");
                },
                [&](const Box<Function>& n) { function(*n, depth, role, ""); },
                [&](const Call& n) { call(n, depth, role); },
                [&](const Field& n) { field(n, depth, role); },
                [&](const Index& n) { index(n, depth, role); },
                [&](const expr::Argument& n) {
                    line(depth, role, "Argument", n.span);
                    expression(*n.index, depth + 1, "");
                },
                [&](const expr::ArgumentCount& n) { line(depth, role, "ArgumentCount", n.span); },
            },
            e.node);
    }

private:
    // A null name prints as `<null>` rather than being dereferenced.
    static std::string name(Name n) { return n ? std::string(n->view()) : std::string("<null>"); }

    // A null span prints as `null`; any other span prints as `start..end`, e.g. `4..9`.
    static std::string span_text(Span s) {
        if (s.is_null()) return "null";
        return std::to_string(s.start) + ".." + std::to_string(s.end);
    }

    // Line format: indentation, role, kind, a space and the span. The detail follows after another
    // space only when it is non-empty, so no trailing space is left.
    void line(int depth, std::string_view role, std::string_view kind, Span span, const std::string& detail = {}) {
        out.append(size_t(depth) * 2, ' ');
        out += role;
        out += kind;
        out += ' ';
        out += span_text(span);
        if (!detail.empty()) {
            out += ' ';
            out += detail;
        }
        out += '\n';
    }

    // Shared by enum variants and `var` or `static` entries; `kind` picks the label and the span
    // is the name's.
    void declaration(const Declaration& d, int depth, std::string_view kind) {
        line(depth, "", kind, d.span, name(d.name));
        if (d.value) expression(*d.value, depth + 1, "");
    }

    void function(const Function& f, int depth, std::string_view role, const std::string& fname) {
        std::string detail = fname;
        // The space goes before "constructor" only when a name precedes it. An anonymous
        // constructor literal's detail is just "constructor".
        if (f.is_constructor) detail += detail.empty() ? "constructor" : " constructor";
        line(depth, role, "Function", f.span, detail);
        for (const Parameter& p : f.parameters) {
            // The line shows the parameter's full span (name through default value), with the name
            // and the name's own span as detail.
            line(depth + 1, "", "Parameter", p.span, name(p.name) + " " + span_text(p.name_span));
            if (p.default_value) expression(*p.default_value, depth + 2, "");
        }
        // The parent constructor call is printed before the body and marked with the role
        // "inherit: ".
        if (f.inherit) call(*f.inherit, depth + 1, "inherit: ");
        // The Body line uses the statements' union span, which is null for an empty body.
        line(depth + 1, "", "Body", f.body.span);
        block(f.body, depth + 2);
    }

    void call(const Call& c, int depth, std::string_view role) {
        // The detail is "new" for `new base(...)` and empty otherwise, so a plain call's line ends
        // at its span.
        line(depth, role, "Call", c.span, c.has_new ? "new" : "");
        expression(*c.base, depth + 1, "");
        for (const Expression& a : c.arguments) expression(a, depth + 1, "arg: ");
    }

    void field(const Field& f, int depth, std::string_view role) {
        line(depth, role, "Field", f.span, name(f.field) + " " + span_text(f.field_span));
        expression(*f.base, depth + 1, "");
    }

    void index(const Index& i, int depth, std::string_view role) {
        // The detail is the accessor's name, or empty for a plain `[`.
        line(depth, role, "Index", i.span, i.accessor ? std::string(accessor_name(*i.accessor)) : "");
        expression(*i.base, depth + 1, "");
        for (const Expression& x : i.indexes) expression(x, depth + 1, "index: ");
    }

    // The target of an assignment or increment; whichever of its three kinds it is, it prints with
    // the role "place: ".
    void place(const MutableExpression& p, int depth) {
        std::visit(Overloaded{
                       [&](const expr::Identifier& n) { line(depth, "place: ", "Identifier", n.span, name(n.name)); },
                       [&](const Field& f) { field(f, depth, "place: "); },
                       [&](const Index& i) { index(i, depth, "place: "); },
                   },
                   p.node);
    }

    // Prefix and Postfix share this layout; the `kind` string tells them apart, and the detail
    // names the operator.
    void increment(const Increment& inc, std::string_view kind, int depth, std::string_view role) {
        line(depth, role, kind, inc.span, std::string(increment_op_name(inc.op)));
        place(*inc.target, depth + 1);
    }
};

}  // namespace

// The header is the root's statement-union span (null for an empty chunk), at depth 0. The
// statements follow at depth 1.
std::string dump(const Block& block) {
    Dumper d;
    d.out = "Chunk " + (block.span.is_null() ? std::string("null")
                                             : std::to_string(block.span.start) + ".." + std::to_string(block.span.end)) +
            "\n";
    d.block(block, 1);
    return std::move(d.out);
}

// Starts at depth 0 with no role and no Chunk header.
std::string dump(const Statement& statement) {
    Dumper d;
    d.statement(statement, 0, "");
    return std::move(d.out);
}

// Starts at depth 0 with no role; chains inside are still walked in loops.
std::string dump(const Expression& expression) {
    Dumper d;
    d.expression(expression, 0, "");
    return std::move(d.out);
}

}  // namespace anvil::compiler::ast
