// Lowering of statements and control flow: branches and loops, the break and continue targets,
// and the closing of the variables of the scopes a jump leaves.

#include "anvil/compiler/front_end/constant_evaluation.hpp"
#include "anvil/compiler/lowering/ir_generator.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::ir_gen {

namespace {

using Cond = ir::BranchCondition;

ir::Exit branch_true(ir::InstId c, ir::BlockId if_true, ir::BlockId if_false) {
    return ir::exit::Branch{Cond::unary(Cond::Kind::IsTrue, c), if_true, if_false};
}

}  // namespace

R<void> IrGenerator::lower_statement(const ast::Statement& s) {
    using K = ast::StatementKind;
    const util::Span span = s.span();
    switch (s.kind()) {
        case K::Empty:
            return {};
        case K::Block:
            return lower_block_statement(*s.as<ast::stmt::Block>());
        case K::Enum:
        case K::GlobalVar:
            return unexpected(IrGenError{IrGenErrorKind::MisplacedExport, span});
        case K::Function:
            return lower_function_statement(*s.as<ast::stmt::Function>());
        case K::Var:
            return lower_var(*s.as<ast::stmt::Var>());
        case K::Static:
            return lower_static(*s.as<ast::stmt::Static>());
        case K::Assignment:
            return lower_assignment(*s.as<ast::stmt::Assignment>());
        case K::Return: {
            const auto& r = *s.as<ast::stmt::Return>();
            std::optional<ir::InstId> v;
            if (r.value) v = ANVIL_TRY(lower_expression(*r.value));
            return lower_return(span, v);
        }
        case K::If:
            return lower_if(*s.as<ast::stmt::If>());
        case K::For:
            return lower_for(*s.as<ast::stmt::For>());
        case K::While:
            return lower_while(*s.as<ast::stmt::While>());
        case K::Repeat:
            return lower_repeat(*s.as<ast::stmt::Repeat>());
        case K::Switch:
            return lower_switch(*s.as<ast::stmt::Switch>());
        case K::With:
            return lower_with(*s.as<ast::stmt::With>());
        case K::Try:
            return lower_try(*s.as<ast::stmt::Try>());
        case K::Throw: {
            ir::InstId v = ANVIL_TRY(lower_expression(*s.as<ast::stmt::Throw>()->value));
            finish_block(span, ir::exit::Throw{v});
            return {};
        }
        case K::Call:
            ANVIL_TRY(lower_call(*s.as<ast::Call>()));
            return {};
        case K::Prefix:
            ANVIL_TRY(lower_increment(*s.as<ast::Prefix>()));
            return {};
        case K::Postfix:
            ANVIL_TRY(lower_increment(*s.as<ast::Postfix>()));
            return {};
        case K::Break:
            return lower_break(span);
        case K::Continue:
            return lower_continue(span);
    }
    return {};
}

R<void> IrGenerator::lower_block_statement(const ast::stmt::Block& s) {
    push_scope();
    ANVIL_TRY(lower_statements(s.block.statements));
    pop_scope();
    return {};
}

R<void> IrGenerator::lower_var(const ast::stmt::Var& v) {
    for (const ast::Declaration& d : v.declarations) {
        // The value is lowered first, so it sees an outer variable of the same name, never the
        // one it initialises.
        std::optional<ir::InstId> value;
        if (d.value) value = ANVIL_TRY(lower_expression(*d.value));
        Binding b = ANVIL_TRY(declare(d.name, d.span, DeclareRequest::var(ir::Variable::owned())));
        if (value) write_binding(v.span, b, *value);
    }
    return {};
}

R<void> IrGenerator::lower_static(const ast::stmt::Static& s) {
    if (mode_.kind == FunctionMode::Kind::Constructor)
        return unexpected(IrGenError{IrGenErrorKind::ConstructorStaticNotTopLevel, s.span});
    for (const ast::Declaration& d : s.declarations) {
        if (!d.value) {
            ANVIL_TRY(declare(d.name, d.span, DeclareRequest::var(ir::Variable::static_var(Constant::undefined()))));
            continue;
        }
        if (auto c = evaluate_constant_expression(*d.value)) {
            ANVIL_TRY(declare(d.name, d.span, DeclareRequest::var(ir::Variable::static_var(*c))));
            continue;
        }
        // Computed on the first execution of the statement, guarded by a static flag.
        ir::VarId flag = fn_.variables.insert(ir::Variable::static_var(Constant::boolean(false)));
        Binding b =
            ANVIL_TRY(declare(d.name, d.span, DeclareRequest::var(ir::Variable::static_var(Constant::undefined()))));
        ir::BlockId init = new_block(), done = new_block();
        ir::InstId g = push(s.span, ir::op::GetVar{flag});
        finish_block(s.span, branch_true(g, done, init));
        start_block(init);
        ir::InstId v = ANVIL_TRY(lower_expression(*d.value));
        write_binding(s.span, b, v);
        ir::InstId t = constant(s.span, Constant::boolean(true));
        push(s.span, ir::op::SetVar{flag, t});
        finish_block(s.span, ir::exit::Jump{done});
        start_block(done);
    }
    return {};
}

namespace {

ir::BinOp assignment_op(ast::AssignmentOp op) {
    switch (op) {
        case ast::AssignmentOp::Add: return ir::BinOp::Add;
        case ast::AssignmentOp::Sub: return ir::BinOp::Sub;
        case ast::AssignmentOp::Mult: return ir::BinOp::Mult;
        case ast::AssignmentOp::Div: return ir::BinOp::Div;
        case ast::AssignmentOp::Rem: return ir::BinOp::Rem;
        case ast::AssignmentOp::BitAnd: return ir::BinOp::BitAnd;
        case ast::AssignmentOp::BitOr: return ir::BinOp::BitOr;
        case ast::AssignmentOp::BitXor: return ir::BinOp::BitXor;
        case ast::AssignmentOp::NullCoalesce: return ir::BinOp::NullCoalesce;
        case ast::AssignmentOp::Assign: break;
    }
    fatal("plain assignment has no operator");
}

}  // namespace

R<void> IrGenerator::lower_assignment(const ast::stmt::Assignment& a) {
    Place p = ANVIL_TRY(resolve_place(a.target));
    ir::InstId v = ANVIL_TRY(lower_expression(*a.value));
    if (a.op == ast::AssignmentOp::Assign) {
        write_place(a.span, p, v);
        return {};
    }
    // `??=` is an ordinary compound operator: its value is always evaluated.
    ir::InstId old = read_place(a.span, p);
    ir::InstId n = push(a.span, ir::op::Binary{assignment_op(a.op), old, v});
    write_place(a.span, p, n);
    return {};
}

R<void> IrGenerator::lower_if(const ast::stmt::If& top) {
    // An else-if chain in a loop: each `if` is lowered into the else block of the one before, in
    // a scope of its own, and the joins are closed from the last one back, as nesting would.
    const std::vector<const ast::stmt::If*> chain = ast::else_if_chain(top);
    std::vector<ir::BlockId> joins;
    joins.reserve(chain.size());
    for (const ast::stmt::If* s : chain) {
        ir::InstId c = ANVIL_TRY(lower_expression(*s->condition));
        ir::BlockId then_block = new_block(), else_block = new_block(), join = new_block();
        joins.push_back(join);
        finish_block(s->condition->span(), branch_true(c, then_block, else_block));
        start_block(then_block);
        push_scope();
        ANVIL_TRY(lower_statement(*s->then_branch));
        pop_scope();
        finish_block(span_at_end(s->then_branch->span()), ir::exit::Jump{join});
        start_block(else_block);
        if (s->else_branch) push_scope();
    }
    const ast::stmt::If& last = *chain.back();
    if (last.else_branch) ANVIL_TRY(lower_statement(*last.else_branch));
    for (size_t i = chain.size(); i-- > 0;) {
        if (chain[i]->else_branch) pop_scope();
        finish_block(span_at_end(chain[i]->span), ir::exit::Jump{joins[i]});
        start_block(joins[i]);
    }
    return {};
}

// The loop of `while` and `for`: a head that tests the condition, the body, for `for` a step block
// (the continue target), and the exit.
R<void> IrGenerator::lower_loop(util::Span span, const ast::Expression& condition, const ast::Statement& body,
                                const ast::Statement* step) {
    ir::BlockId head = new_block(), body_block = new_block();
    ir::BlockId step_block = step ? new_block() : head;
    ir::BlockId exit = new_block();
    push_target(break_targets_, exit);
    push_target(continue_targets_, step_block);
    finish_block(span_at_start(span), ir::exit::Jump{head});
    start_block(head);
    ir::InstId c = ANVIL_TRY(lower_expression(condition));
    finish_block(condition.span(), branch_true(c, body_block, exit));
    start_block(body_block);
    push_scope();
    ANVIL_TRY(lower_statement(body));
    pop_scope();
    finish_block(span_at_end(body.span()), ir::exit::Jump{step_block});
    if (step) {
        start_block(step_block);
        push_scope();
        ANVIL_TRY(lower_statement(*step));
        pop_scope();
        finish_block(span_at_end(step->span()), ir::exit::Jump{head});
    }
    start_block(exit);
    pop_target(continue_targets_, step_block, "mismatched continue target pop");
    pop_target(break_targets_, exit, "mismatched break target pop");
    return {};
}

R<void> IrGenerator::lower_while(const ast::stmt::While& s) { return lower_loop(s.span, *s.condition, *s.body, nullptr); }

R<void> IrGenerator::lower_for(const ast::stmt::For& s) {
    push_scope();  // the loop's own scope: the initializer's variables, closed after the loop
    ANVIL_TRY(lower_statement(*s.initializer));
    ANVIL_TRY(lower_loop(s.span, *s.condition, *s.body, s.step.get()));
    pop_scope();
    return {};
}

R<void> IrGenerator::lower_repeat(const ast::stmt::Repeat& s) {
    ir::InstId n = ANVIL_TRY(lower_expression(*s.count));
    ir::VarId counter = fn_.variables.insert(ir::Variable::owned());
    push(s.span, ir::op::OpenVar{counter});
    push(s.span, ir::op::SetVar{counter, n});
    ir::BlockId head = new_block(), body = new_block(), exit = new_block();
    push_target(break_targets_, exit);
    push_target(continue_targets_, head);
    finish_block(span_at_start(s.span), ir::exit::Jump{head});
    start_block(head);
    ir::InstId v = push(s.span, ir::op::GetVar{counter});
    finish_block(span_at_start(s.body->span()), branch_true(v, body, exit));
    start_block(body);
    ir::InstId u = push(s.span, ir::op::Unary{ir::UnOp::Decrement, v});
    push(s.span, ir::op::SetVar{counter, u});
    push_scope();
    ANVIL_TRY(lower_statement(*s.body));
    pop_scope();
    finish_block(span_at_end(s.body->span()), ir::exit::Jump{head});
    start_block(exit);
    pop_target(continue_targets_, head, "mismatched continue target pop");
    pop_target(break_targets_, exit, "mismatched break target pop");
    push(s.span, ir::op::CloseVar{counter});
    return {};
}

R<void> IrGenerator::lower_switch(const ast::stmt::Switch& s) {
    ir::InstId t = ANVIL_TRY(lower_expression(*s.target));
    ir::BlockId exit = new_block();
    push_target(break_targets_, exit);
    if (!s.cases.empty()) {
        std::vector<ir::BlockId> bodies;
        bodies.reserve(s.cases.size());
        for (size_t i = 0; i < s.cases.size(); ++i) bodies.push_back(new_block());
        for (size_t i = 0; i < s.cases.size(); ++i) {
            const ast::SwitchCase& c = s.cases[i];
            // The test chain: case values are evaluated one after another until one is equal.
            ir::InstId v = ANVIL_TRY(lower_expression(*c.value));
            ir::BlockId next = new_block();
            finish_block(c.span, ir::exit::Branch{Cond::binary(Cond::Kind::Equal, t, v), bodies[i], next});
            start_block(bodies[i]);
            push_scope();
            ANVIL_TRY(lower_statements(c.body.statements));
            pop_scope();
            // Without `break` a case falls through into the next one, the last into the default.
            finish_block(span_at_end(c.span), ir::exit::Jump{i + 1 < s.cases.size() ? bodies[i + 1] : next});
            start_block(next);
        }
    }
    if (s.default_case) ANVIL_TRY(lower_block_body(s.default_case->statements));
    finish_block(span_at_end(s.span), ir::exit::Jump{exit});
    start_block(exit);
    pop_target(break_targets_, exit, "mismatched break target pop");
    return {};
}

R<void> IrGenerator::lower_function_statement(const ast::stmt::Function& s) {
    const ast::Function& fn = *s.function;
    ir::InstId c = ANVIL_TRY(lower_nested_function(fn, ir::FunctionRef::named(s.name, fn.span), fn.span));
    // The name is declared after the body is lowered, so the body cannot see it as a local.
    Binding b = ANVIL_TRY(declare(s.name, s.name_span, DeclareRequest::var(ir::Variable::owned())));
    write_binding(fn.span, b, c);
    ir::InstId t = push(fn.span, ir::op::This{});
    ir::InstId k = string_constant(fn.span, s.name);
    push(fn.span, ir::op::SetField{t, k, c});
    return {};
}

// --- jumps ---

void IrGenerator::jump_to_target(util::Span span, Target target) {
    ir::BlockId k = new_block();
    finish_block(span, ir::exit::Jump{k});
    start_block(k);
    // Close the variables of every scope deeper than the target's; the scopes stay open, since the
    // statements after the jump still see their names.
    for (size_t i = scopes_.size(); i-- > target.depth + 1;)
        for (ir::VarId v : scopes_[i].owned) push(span, ir::op::CloseVar{v});
    finish_block(span, ir::exit::Jump{target.block});
}

R<void> IrGenerator::lower_break(util::Span span) {
    if (!break_targets_.empty()) {
        jump_to_target(span, break_targets_.back());
        return {};
    }
    if (mode_.kind == FunctionMode::Kind::TryBody && mode_.has_break_target) {
        ir::InstId c = constant(span, Constant::integer(1));
        push(span, ir::op::SetVar{mode_.status_var, c});
        finish_block(span, ir::exit::Return{});
        return {};
    }
    return unexpected(IrGenError{IrGenErrorKind::BreakWithNoTarget, span});
}

R<void> IrGenerator::lower_continue(util::Span span) {
    if (!continue_targets_.empty()) {
        jump_to_target(span, continue_targets_.back());
        return {};
    }
    if (mode_.kind == FunctionMode::Kind::TryBody && mode_.has_continue_target) {
        ir::InstId c = constant(span, Constant::integer(2));
        push(span, ir::op::SetVar{mode_.status_var, c});
        finish_block(span, ir::exit::Return{});
        return {};
    }
    return unexpected(IrGenError{IrGenErrorKind::ContinueWithNoTarget, span});
}

R<void> IrGenerator::lower_return(util::Span span, std::optional<ir::InstId> value) {
    switch (mode_.kind) {
        case FunctionMode::Kind::Normal:
            finish_block(span, ir::exit::Return{value});
            return {};
        case FunctionMode::Kind::Constructor:
            if (value) return unexpected(IrGenError{IrGenErrorKind::CannotReturnValue, span});
            finish_block(span, ir::exit::Return{mode_.object});
            return {};
        case FunctionMode::Kind::TryBody: {
            if (value && !mode_.returns_values) return unexpected(IrGenError{IrGenErrorKind::CannotReturnValue, span});
            ir::InstId c = constant(span, Constant::integer(0));
            push(span, ir::op::SetVar{mode_.status_var, c});
            finish_block(span, ir::exit::Return{value});
            return {};
        }
    }
    return {};
}

}  // namespace anvil::compiler::ir_gen
