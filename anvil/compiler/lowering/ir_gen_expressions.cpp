// Lowering of expressions, places, increments and calls. Every instruction an expression emits
// carries that expression's span unless noted otherwise.

#include "anvil/compiler/lowering/ir_generator.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::ir_gen {

namespace {

using Cond = ir::BranchCondition;

// Maps only the eager operators. Callers must route And, Or and NullCoalesce to
// lower_short_circuit, because those need control flow rather than a single instruction.
ir::BinOp binary_op(ast::BinaryOp op) {
    switch (op) {
        case ast::BinaryOp::Add: return ir::BinOp::Add;
        case ast::BinaryOp::Sub: return ir::BinOp::Sub;
        case ast::BinaryOp::Mult: return ir::BinOp::Mult;
        case ast::BinaryOp::Div: return ir::BinOp::Div;
        // Rem and Mod both lower to the same Rem instruction.
        case ast::BinaryOp::Rem:
        case ast::BinaryOp::Mod: return ir::BinOp::Rem;
        case ast::BinaryOp::IDiv: return ir::BinOp::IDiv;
        case ast::BinaryOp::Equal: return ir::BinOp::Equal;
        case ast::BinaryOp::NotEqual: return ir::BinOp::NotEqual;
        case ast::BinaryOp::LessThan: return ir::BinOp::LessThan;
        case ast::BinaryOp::LessEqual: return ir::BinOp::LessEqual;
        case ast::BinaryOp::GreaterThan: return ir::BinOp::GreaterThan;
        case ast::BinaryOp::GreaterEqual: return ir::BinOp::GreaterEqual;
        case ast::BinaryOp::Xor: return ir::BinOp::Xor;
        case ast::BinaryOp::BitAnd: return ir::BinOp::BitAnd;
        case ast::BinaryOp::BitOr: return ir::BinOp::BitOr;
        case ast::BinaryOp::BitXor: return ir::BinOp::BitXor;
        case ast::BinaryOp::BitShiftLeft: return ir::BinOp::BitShiftLeft;
        case ast::BinaryOp::BitShiftRight: return ir::BinOp::BitShiftRight;
        case ast::BinaryOp::And:
        case ast::BinaryOp::Or:
        case ast::BinaryOp::NullCoalesce: break;
    }
    // Reached only for the three short-circuit operators, which break out of the switch instead of
    // returning.
    fatal("short-circuit operator lowered as a plain binary operation");
}

}  // namespace

// Dispatches on the expression kind, and each case returns the instruction that holds the
// expression's value. Operands are lowered before the instruction that uses them, so evaluation
// order follows emission order.
R<ir::InstId> IrGenerator::lower_expression(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    const util::Span span = e.span();
    switch (e.kind()) {
        case K::Global:
            return push(span, ir::op::Globals{});
        case K::This:
            return push(span, ir::op::This{});
        case K::Other:
            return push(span, ir::op::Other{});
        case K::Constant:
            return constant(span, e.as<ast::expr::Constant>()->value);
        case K::Identifier:
            return read_identifier(e.as<ast::expr::Identifier>()->name, span);
        case K::Group:
            // Parentheses emit nothing of their own. The inner expression keeps its own span.
            return lower_expression(*e.as<ast::expr::Group>()->inner);
        case K::Object:
            return lower_object(*e.as<ast::expr::Object>());
        case K::Array:
            return lower_array(*e.as<ast::expr::Array>());
        case K::Unary:
            return lower_unary(*e.as<ast::expr::Unary>());
        case K::Prefix: {
            // Prefix and postfix share one read-modify-write lowering and differ only in which
            // value they yield. For x = 5, ++x yields 6.
            auto [old_value, new_value] = ANVIL_TRY(lower_increment(*e.as<ast::Prefix>()));
            (void)old_value;
            return new_value;
        }
        case K::Postfix: {
            // For x = 5, x++ yields 5, although 6 is still written back.
            auto [old_value, new_value] = ANVIL_TRY(lower_increment(*e.as<ast::Postfix>()));
            (void)new_value;
            return old_value;
        }
        case K::Binary:
            return lower_binary(*e.as<ast::expr::Binary>());
        case K::Ternary:
            return lower_ternary(*e.as<ast::expr::Ternary>());
        case K::Function:
            return lower_function_expression(**e.as<ast::Box<ast::Function>>());
        case K::Call:
            return lower_call(*e.as<ast::Call>());
        case K::Field:
            return lower_field(*e.as<ast::Field>());
        case K::Index:
            return lower_index(*e.as<ast::Index>());
        case K::Argument: {
            // The index expression is lowered first, and its result selects the argument at run
            // time.
            ir::InstId i = ANVIL_TRY(lower_expression(*e.as<ast::expr::Argument>()->index));
            return push(span, ir::op::Argument{i});
        }
        case K::ArgumentCount:
            return push(span, ir::op::ArgumentCount{});
    }
    return ir::InstId();
}

// A locally bound name is read through its binding. Otherwise the resolver's classification
// decides: an ordinary name becomes a field of this, an exported name becomes a field of the
// globals object, and both writable and read-only magic values are read with GetMagic. Reading a
// read-only magic value is allowed here; writing one is rejected in resolve_place.
R<ir::InstId> IrGenerator::read_identifier(vm::String* name, util::Span span) {
    if (auto b = lookup(name)) return read_binding(span, *b);
    switch (resolver_->global_kind(name)) {
        case GlobalKind::NotGlobal: {
            ir::InstId t = push(span, ir::op::This{});
            ir::InstId k = string_constant(span, name);
            return push(span, ir::op::GetField{t, k});
        }
        case GlobalKind::ExportName: {
            ir::InstId g = push(span, ir::op::Globals{});
            ir::InstId k = string_constant(span, name);
            return push(span, ir::op::GetField{g, k});
        }
        case GlobalKind::WritableMagic:
        case GlobalKind::ReadOnlyMagic:
            return push(span, ir::op::GetMagic{name});
    }
    return ir::InstId();
}

// Fields are stored in source order onto one NewObject, each with a constant string key, and the
// object instruction itself is the result.
R<ir::InstId> IrGenerator::lower_object(const ast::expr::Object& o) {
    ir::InstId obj = push(o.span, ir::op::NewObject{});
    for (const ast::ObjectField& field : o.entries) {
        // A shorthand field { a } stores the current value of a under the key "a". It is lowered
        // without a bind mode, at the shorthand's own span.
        if (auto* sh = std::get_if<ast::ObjectShorthand>(&field)) {
            ir::InstId v = ANVIL_TRY(read_identifier(sh->name, sh->span));
            push(sh->span, ir::op::SetFieldConst{obj, Constant::string(sh->name), v});
            continue;
        }
        const auto& val = std::get<ast::ObjectValue>(field);
        // The store covers the field from its name to the end of its value.
        util::Span s = val.name_span.combine(val.value->span());
        // Function values written anywhere in the field's value become closures bound to the
        // new object.
        push_bind_mode(BindMode{obj});
        ir::InstId v = ANVIL_TRY(lower_expression(*val.value));
        push(s, ir::op::SetFieldConst{obj, Constant::string(val.name), v});
        pop_bind_mode(obj);
    }
    return obj;
}

R<ir::InstId> IrGenerator::lower_array(const ast::expr::Array& a) {
    // Items are lowered in order and each is stored at its constant position, so [x, y] stores x
    // at 0 and y at 1. Every store carries the whole array's span.
    ir::InstId arr = push(a.span, ir::op::NewArray{});
    for (size_t i = 0; i < a.items.size(); ++i) {
        ir::InstId v = ANVIL_TRY(lower_expression(a.items[i]));
        push(a.span, ir::op::SetIndexConst{arr, v, Constant::integer(int64_t(i))});
    }
    return arr;
}

R<ir::InstId> IrGenerator::lower_unary(const ast::expr::Unary& u) {
    ir::InstId v = ANVIL_TRY(lower_expression(*u.target));
    // Not and Negate have their own mappings, and any other unary operator becomes BitNeg.
    ir::UnOp op = u.op == ast::UnaryOp::Not ? ir::UnOp::Not : u.op == ast::UnaryOp::Negate ? ir::UnOp::Neg : ir::UnOp::BitNeg;
    return push(u.span, ir::op::Unary{op, v});
}

R<ir::InstId> IrGenerator::lower_binary(const ast::expr::Binary& top) {
    // An operator chain from its first operand on, in a loop.
    const std::vector<const ast::expr::Binary*> chain = ast::binary_chain(top);
    // chain.back() is the innermost link, and its left operand is the chain's first operand. For a
    // - b - c, parsed as (a - b) - c, the chain is [outer, inner] and lowering starts from a.
    ir::InstId value = ANVIL_TRY(lower_expression(*chain.back()->left));
    // Walking in reverse applies the innermost link first. In the a - b - c example that yields a
    // - b, and then that result minus c.
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        const ast::expr::Binary& b = **link;
        if (b.op == ast::BinaryOp::And || b.op == ast::BinaryOp::Or || b.op == ast::BinaryOp::NullCoalesce) {
            // The value built so far becomes the left operand, so a short-circuit link inside a
            // chain, such as a + b && c, tests a + b.
            value = ANVIL_TRY(lower_short_circuit(b, value));
        } else {
            ir::InstId r = ANVIL_TRY(lower_expression(*b.right));
            value = push(b.span, ir::op::Binary{binary_op(b.op), value, r});
        }
    }
    return value;
}

// The right operand is evaluated only on the path that needs it. `&&` and `||` yield booleans
// (the `and`/`or` of both operands' truth), `??` one of its operands unchanged.
R<ir::InstId> IrGenerator::lower_short_circuit(const ast::expr::Binary& b, ir::InstId l) {
    const util::Span span = b.span;
    // Each path writes the result into one temporary, and the join reads it back, because the two
    // paths produce different instructions.
    ir::VarId v = open_temp(span);
    ir::InstId condition = l;
    if (b.op == ast::BinaryOp::NullCoalesce) condition = push(span, ir::op::Unary{ir::UnOp::IsUndefined, l});
    ir::BlockId yes = new_block(), no = new_block(), join = new_block();
    finish_block(span, ir::exit::Branch{Cond::unary(Cond::Kind::IsTrue, condition), yes, no});

    start_block(yes);
    switch (b.op) {
        // With a true left operand, && evaluates the right operand and yields And of the two.
        case ast::BinaryOp::And: {
            ir::InstId r = ANVIL_TRY(lower_expression(*b.right));
            ir::InstId t = push(span, ir::op::Binary{ir::BinOp::And, l, r});
            push(span, ir::op::SetVar{v, t});
            break;
        }
        case ast::BinaryOp::Or:
            // With a true left operand, || yields true without evaluating the right operand.
            push(span, ir::op::SetVar{v, constant(span, Constant::boolean(true))});
            break;
        default: {
            ir::InstId r = ANVIL_TRY(lower_expression(*b.right));
            push(span, ir::op::SetVar{v, r});
            break;
        }
    }
    finish_block(span, ir::exit::Jump{join});

    start_block(no);
    switch (b.op) {
        // With a false left operand, && yields false without evaluating the right operand.
        case ast::BinaryOp::And:
            push(span, ir::op::SetVar{v, constant(span, Constant::boolean(false))});
            break;
        case ast::BinaryOp::Or: {
            ir::InstId r = ANVIL_TRY(lower_expression(*b.right));
            ir::InstId o = push(span, ir::op::Binary{ir::BinOp::Or, l, r});
            push(span, ir::op::SetVar{v, o});
            break;
        }
        default:
            push(span, ir::op::SetVar{v, l});
            break;
    }
    finish_block(span, ir::exit::Jump{join});

    start_block(join);
    ir::InstId result = push(span, ir::op::GetVar{v});
    // The temporary is closed right after it is read, so it lives only for this expression.
    push(span, ir::op::CloseVar{v});
    return result;
}

R<ir::InstId> IrGenerator::lower_ternary(const ast::expr::Ternary& t) {
    const util::Span span = t.span;
    ir::InstId c = ANVIL_TRY(lower_expression(*t.condition));
    // The condition is lowered before the temporary is opened and before the branch is emitted.
    // Each arm then stores its value into the temporary, and the join reads it back.
    ir::VarId v = open_temp(span);
    ir::BlockId yes = new_block(), no = new_block(), join = new_block();
    finish_block(span, ir::exit::Branch{Cond::unary(Cond::Kind::IsTrue, c), yes, no});
    start_block(yes);
    ir::InstId a = ANVIL_TRY(lower_expression(*t.if_true));
    push(span, ir::op::SetVar{v, a});
    finish_block(span, ir::exit::Jump{join});
    start_block(no);
    ir::InstId b = ANVIL_TRY(lower_expression(*t.if_false));
    push(span, ir::op::SetVar{v, b});
    finish_block(span, ir::exit::Jump{join});
    start_block(join);
    ir::InstId r = push(span, ir::op::GetVar{v});
    push(span, ir::op::CloseVar{v});
    return r;
}

R<ir::InstId> IrGenerator::lower_field(const ast::Field& f) {
    ir::InstId o = ANVIL_TRY(lower_expression(*f.base));
    // The field name becomes a string-constant key that GetField looks up on the base's value.
    ir::InstId k = string_constant(f.span, f.field);
    return push(f.span, ir::op::GetField{o, k});
}

R<ir::InstId> IrGenerator::lower_index(const ast::Index& i) {
    // The accessor does not change the lowering.
    ir::InstId a = ANVIL_TRY(lower_expression(*i.base));
    std::vector<ir::InstId> indexes;
    indexes.reserve(i.indexes.size());
    // The base is lowered first, then every index from left to right. All indexes go into a single
    // GetIndex.
    for (const ast::Expression& e : i.indexes) indexes.push_back(ANVIL_TRY(lower_expression(e)));
    return push(i.span, ir::op::GetIndex{a, std::move(indexes)});
}

R<ir::InstId> IrGenerator::lower_function_expression(const ast::Function& f) {
    // The function's own span serves both as the reference span and as the span of the emitted
    // value.
    return lower_nested_function(f, ir::FunctionRef::expression(f.span), f.span);
}

// --- places ---

R<Place> IrGenerator::resolve_place(const ast::MutableExpression& target) {
    // Only the members relevant to the chosen kind are filled in. For Field and Index places, the
    // base and the indexes are lowered here, once, so that a later read and write reuse the same
    // instructions.
    Place p{};
    if (auto* id = std::get_if<ast::expr::Identifier>(&target.node)) {
        if (auto b = lookup(id->name)) {
            p.kind = Place::Kind::Name;
            p.binding = *b;
            return p;
        }
        // A name with no local binding is classified as in read_identifier.
        switch (resolver_->global_kind(id->name)) {
            case GlobalKind::NotGlobal:
                p.kind = Place::Kind::ThisField;
                p.key = string_constant(id->span, id->name);
                return p;
            case GlobalKind::ExportName:
                p.kind = Place::Kind::GlobalField;
                p.key = string_constant(id->span, id->name);
                return p;
            case GlobalKind::WritableMagic:
                p.kind = Place::Kind::Magic;
                p.magic = id->name;
                return p;
            case GlobalKind::ReadOnlyMagic:
                // Only writes reach this code path, so assigning to or incrementing a read-only
                // magic value fails at the identifier.
                return unexpected(IrGenError{IrGenErrorKind::ReadOnlyMagic, id->span});
        }
    }
    if (auto* f = std::get_if<ast::Field>(&target.node)) {
        p.kind = Place::Kind::Field;
        p.object = ANVIL_TRY(lower_expression(*f->base));
        p.key = string_constant(f->span, f->field);
        return p;
    }
    const auto& i = std::get<ast::Index>(target.node);
    p.kind = Place::Kind::Index;
    p.object = ANVIL_TRY(lower_expression(*i.base));
    // Index expressions are evaluated now, left to right, not again on each read or write of the
    // place.
    for (const ast::Expression& e : i.indexes) p.indexes.push_back(ANVIL_TRY(lower_expression(e)));
    return p;
}

// Emits a load from a resolved place. For ThisField and GlobalField, a fresh This or Globals
// instruction is pushed on every call, while Field and Index reuse the object and indexes that
// resolve_place computed.
ir::InstId IrGenerator::read_place(util::Span span, const Place& p) {
    switch (p.kind) {
        case Place::Kind::Name:
            return read_binding(span, p.binding);
        case Place::Kind::ThisField:
            return push(span, ir::op::GetField{push(span, ir::op::This{}), p.key});
        case Place::Kind::GlobalField:
            return push(span, ir::op::GetField{push(span, ir::op::Globals{}), p.key});
        case Place::Kind::Field:
            return push(span, ir::op::GetField{p.object, p.key});
        case Place::Kind::Index:
            return push(span, ir::op::GetIndex{p.object, p.indexes});
        case Place::Kind::Magic:
            return push(span, ir::op::GetMagic{p.magic});
    }
    return ir::InstId();
}

// The store counterpart of read_place, with the same per-kind handling. For Index, the value
// precedes the indexes in SetIndex.
void IrGenerator::write_place(util::Span span, const Place& p, ir::InstId value) {
    switch (p.kind) {
        case Place::Kind::Name:
            write_binding(span, p.binding, value);
            return;
        case Place::Kind::ThisField:
            push(span, ir::op::SetField{push(span, ir::op::This{}), p.key, value});
            return;
        case Place::Kind::GlobalField:
            push(span, ir::op::SetField{push(span, ir::op::Globals{}), p.key, value});
            return;
        case Place::Kind::Field:
            push(span, ir::op::SetField{p.object, p.key, value});
            return;
        case Place::Kind::Index:
            push(span, ir::op::SetIndex{p.object, value, p.indexes});
            return;
        case Place::Kind::Magic:
            push(span, ir::op::SetMagic{p.magic, value});
            return;
    }
}

// Resolving the place once means a[f()]++ calls f a single time. The old value is read, stepped by
// one and written back, and the pair (old, new) is returned for the prefix and postfix forms to
// choose from.
R<std::pair<ir::InstId, ir::InstId>> IrGenerator::lower_increment(const ast::Increment& inc) {
    Place p = ANVIL_TRY(resolve_place(*inc.target));
    ir::InstId old_value = read_place(inc.span, p);
    ir::UnOp op = inc.op == ast::IncrementOp::Increment ? ir::UnOp::Increment : ir::UnOp::Decrement;
    ir::InstId new_value = push(inc.span, ir::op::Unary{op, old_value});
    write_place(inc.span, p, new_value);
    return std::pair{old_value, new_value};
}

// A call whose callee is a field access, such as o.m(x), evaluates o once, reads m from it and
// passes o as this. Any other callee has no this value. The callee is evaluated before the
// arguments, and the arguments are evaluated left to right.
R<ir::InstId> IrGenerator::lower_call(const ast::Call& call) {
    // `new` changes nothing: constructors make their object themselves.
    ir::InstId func;
    std::optional<ir::InstId> this_value;
    if (auto* f = call.base->as<ast::Field>()) {
        ir::InstId o = ANVIL_TRY(lower_expression(*f->base));
        ir::InstId k = string_constant(call.span, f->field);
        func = push(f->span, ir::op::GetField{o, k});
        this_value = o;
    } else {
        func = ANVIL_TRY(lower_expression(*call.base));
    }
    std::vector<ir::InstId> args;
    args.reserve(call.arguments.size());
    for (const ast::Expression& a : call.arguments) args.push_back(ANVIL_TRY(lower_expression(a)));
    // Each call gets a fresh call scope that ties together its open, its return read and its
    // close.
    ir::CallScope cs = fn_.call_scopes.insert(ir::Unit{});
    push(call.span, ir::op::OpenCall{cs, func, this_value, std::move(args)});
    // Only return value 0 is read, and it is read before CloseCall ends the scope.
    ir::InstId r = push(call.span, ir::op::GetReturn{cs, 0});
    push(call.span, ir::op::CloseCall{cs});
    return r;
}

}  // namespace anvil::compiler::ir_gen
