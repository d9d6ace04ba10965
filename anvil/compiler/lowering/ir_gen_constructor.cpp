// Lowering of constructor bodies. A call makes a new object (or takes the one the parent
// constructor returns) whose parent is the prototype's constructor super object; the
// constructor's statics live in that super object, computed once per prototype.

#include <unordered_set>

#include "anvil/compiler/lowering/ir_generator.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::ir_gen {

namespace {

using Cond = ir::BranchCondition;

}  // namespace

R<ir::Function> IrGenerator::lower_constructor(const std::optional<ast::Call>& inherit, const ast::Block& body) {
    const util::Span at = span_at_start(body.span);
    auto call = [&](util::Span span, ir::InstId func, std::vector<ir::InstId> args, size_t results) {
        ir::CallScope cs = fn_.call_scopes.insert(ir::Unit{});
        push(span, ir::op::OpenCall{cs, func, std::nullopt, std::move(args)});
        std::vector<ir::InstId> out;
        for (size_t i = 0; i < results; ++i) out.push_back(push(span, ir::op::GetReturn{cs, i}));
        push(span, ir::op::CloseCall{cs});
        return out;
    };

    // Prologue.
    ir::InstId init_super = push(at, ir::op::GetMagic{intern("__init_constructor_super")});
    ir::InstId get_super = push(at, ir::op::GetMagic{intern("__get_constructor_super")});
    ir::InstId set_super = push(at, ir::op::GetMagic{intern("set_super")});
    ir::InstId closure = push(at, ir::op::CurrentClosure{});
    ir::InstId super_object = call(at, init_super, {closure}, 1)[0];
    // The super object also lives in a variable, so nested functions can reach the statics.
    ir::VarId super_var = open_temp(at);
    push(at, ir::op::SetVar{super_var, super_object});

    ir::InstId object;
    std::optional<ir::InstId> parent;
    if (inherit) {
        parent = ANVIL_TRY(lower_expression(*inherit->base));
        std::vector<ir::InstId> args;
        for (const ast::Expression& a : inherit->arguments) args.push_back(ANVIL_TRY(lower_expression(a)));
        object = call(inherit->span, *parent, std::move(args), 1)[0];
    } else {
        object = push(at, ir::op::NewObject{});
    }
    call(at, set_super, {object, super_object}, 0);
    mode_.kind = FunctionMode::Kind::Constructor;
    mode_.object = object;
    mode_.super_object = super_object;
    mode_.super_var = super_var;

    // Statics, computed once per prototype.
    ir::BlockId compute = new_block(), rest = new_block();
    ir::VarId done = fn_.variables.insert(ir::Variable::static_var(Constant::boolean(false)));
    ir::InstId flag = push(at, ir::op::GetVar{done});
    finish_block(at, ir::exit::Branch{Cond::unary(Cond::Kind::IsTrue, flag), rest, compute});
    start_block(compute);
    if (parent) {
        ir::InstId parent_super = call(at, get_super, {*parent}, 1)[0];
        call(at, set_super, {super_object, parent_super}, 0);
    }
    ir::ThisScope statics_scope = fn_.this_scopes.insert(ir::Unit{});
    push(at, ir::op::OpenThisScope{statics_scope});
    push(at, ir::op::SetThis{statics_scope, super_object});
    // Function values computed here are shared by every object the constructor makes.
    push_bind_mode(BindMode{std::nullopt});
    std::unordered_set<vm::String*> seen;
    for (const ast::Statement& s : body.statements) {
        const auto* st = s.as<ast::stmt::Static>();
        if (!st) continue;
        for (const ast::Declaration& d : st->declarations) {
            if (!seen.insert(d.name).second)
                return unexpected(IrGenError{IrGenErrorKind::ConstructorStaticNotUnique, st->span});
            ir::InstId k = string_constant(st->span, d.name);
            if (!d.value) return unexpected(IrGenError{IrGenErrorKind::ConstructorStaticNotInitialized, st->span});
            ir::InstId v = ANVIL_TRY(lower_expression(*d.value));
            push(st->span, ir::op::SetField{super_object, k, v});
            ANVIL_TRY(declare(d.name, d.span, DeclareRequest::bind(Binding::constructor_static(d.name))));
        }
    }
    pop_bind_mode(std::nullopt);
    push(at, ir::op::CloseThisScope{statics_scope});
    push(at, ir::op::SetVar{done, constant(at, Constant::boolean(true))});
    finish_block(at, ir::exit::Jump{rest});
    start_block(rest);

    // The body, with `this` the new object for the rest of the call.
    ir::ThisScope body_scope = fn_.this_scopes.insert(ir::Unit{});
    push(at, ir::op::OpenThisScope{body_scope});
    push(at, ir::op::SetThis{body_scope, object});
    push_scope();
    for (const ast::Statement& s : body.statements)
        if (!s.as<ast::stmt::Static>()) ANVIL_TRY(lower_statement(s));
    pop_scope();
    if (has_current_block()) finish_block(span_at_end(body.span), ir::exit::Return{object});
    return finish();
}

}  // namespace anvil::compiler::ir_gen
