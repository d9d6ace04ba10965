// `try`/`catch` and `with` have no instructions of their own: a `try` body becomes a closure run
// through the core builtin "pcall"; a `with` loop asks "__with_loop_iter" for an iterator and runs
// its body once per value, each time with that value as `this`.

#include "anvil/compiler/lowering/ir_generator.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::ir_gen {

namespace {

using Cond = ir::BranchCondition;

// Lowers `try`/`catch` and `with` statements into ordinary blocks, nested functions and calls on
// the current generator. lower_try lowers the body in a nested generator whose mode tells it how
// to report an early exit, then calls the resulting closure. It branches on the call's first
// result: success goes to a dispatch on the status temp, failure goes to the catch block, and both
// meet at a join block. lower_with calls the iterator factory once and keeps the control value in
// a temp. It then loops through a head block that calls the iterator until it yields undefined,
// setting `this` inside a this-scope that stays open for the whole loop. branch_equal builds the
// two-operand equality branch that the status dispatch uses.
ir::Exit branch_equal(ir::InstId l, ir::InstId r, ir::BlockId if_true, ir::BlockId if_false) {
    return ir::exit::Branch{Cond::binary(Cond::Kind::Equal, l, r), if_true, if_false};
}

}  // namespace

// The body's closure sets a status variable of this function just before it leaves early: 0 for
// `return`, 1 for `break`, 2 for `continue`; after the call the same jump is taken here.
R<void> IrGenerator::lower_try(const ast::stmt::Try& t) {
    // The check comes before anything is pushed, so a rejected `try` leaves the current block
    // untouched.
    if (!flags_.allow_try_catch) return unexpected(IrGenError{IrGenErrorKind::TryCatchNotAllowed, t.span});
    const util::Span S = t.body->span();
    const bool has_break = !break_targets_.empty();
    const bool has_continue = !continue_targets_.empty();
    // A normal function returns a value and a constructor never does. A try body nested in another
    // try inherits the outer body's setting, so a try inside a constructor's try still returns
    // nothing.
    const bool returns_values = mode_.kind == FunctionMode::Kind::Normal      ? true
                                : mode_.kind == FunctionMode::Kind::Constructor ? false
                                                                                : mode_.returns_values;

    ir::InstId pcall = push(S, ir::op::GetMagic{intern("pcall")});
    // The status temp lives in this function; the body reaches it only through the Upper variable
    // made at the next step but one.
    ir::VarId status = open_temp(S);

    // With force_capture set, every name visible here is also declared in the body as an upper
    // variable, so the body can read and write this function's locals.
    std::unique_ptr<IrGenerator> body = nested(*this, ir::FunctionRef::expression(S), true);
    ir::VarId status_upper = body->fn_.variables.insert(ir::Variable::upper(status));
    // The body is a separate ir::Function, so this function's blocks are out of its reach; it
    // learns about enclosing loops and the return kind only through these mode fields.
    body->mode_.kind = FunctionMode::Kind::TryBody;
    body->mode_.has_break_target = has_break;
    body->mode_.has_continue_target = has_continue;
    body->mode_.returns_values = returns_values;
    body->mode_.status_var = status_upper;
    ANVIL_TRY(body->lower_statement(*t.body));
    // finish closes the body's last block with a return of nothing, and the function becomes a
    // child of this one; the nested generator is no longer needed after that.
    ir::FuncId func = fn_.functions.insert(body->finish());
    body.reset();
    // Bound directly: the body runs with the current `this`, whatever the closure bind mode.
    ir::InstId closure = push(S, ir::op::Closure{func, true});

    ir::CallScope cs = fn_.call_scopes.insert(ir::Unit{});
    push(S, ir::op::OpenCall{cs, pcall, std::nullopt, {closure}});
    // Index 0 tells whether the body succeeded; index 1 is used both as the value to return and as
    // the value bound to the catch name.
    ir::InstId ok = push(S, ir::op::GetReturn{cs, 0});
    ir::InstId value = push(S, ir::op::GetReturn{cs, 1});
    push(S, ir::op::CloseCall{cs});

    ir::BlockId completed = new_block(), caught = new_block();
    finish_block(S, ir::exit::Branch{Cond::unary(Cond::Kind::IsTrue, ok), completed, caught});
    start_block(completed);
    ir::InstId s = push(S, ir::op::GetVar{status});
    ir::InstId zero = constant(S, Constant::integer(0));
    ir::BlockId returned = new_block(), go_on = new_block();
    // A status of 0 takes the return path; any other value goes on to the break and continue
    // checks.
    finish_block(S, branch_equal(s, zero, returned, go_on));
    start_block(returned);
    // Every path that leaves early closes the status temp first, because return, break and
    // continue jump past the join block's close.
    push(S, ir::op::CloseVar{status});
    ANVIL_TRY(lower_return(S, returns_values ? std::optional<ir::InstId>(value) : std::nullopt));
    start_block(go_on);
    // The check for status 1 is emitted only when an enclosing break target exists; otherwise the
    // status 2 check or the join comes next.
    if (has_break) {
        ir::InstId one = constant(S, Constant::integer(1));
        ir::BlockId broke = new_block(), next = new_block();
        finish_block(S, branch_equal(s, one, broke, next));
        start_block(broke);
        push(S, ir::op::CloseVar{status});
        ANVIL_TRY(lower_break(S));
        start_block(next);
    }
    if (has_continue) {
        ir::InstId two = constant(S, Constant::integer(2));
        ir::BlockId continued = new_block(), next = new_block();
        finish_block(S, branch_equal(s, two, continued, next));
        start_block(continued);
        push(S, ir::op::CloseVar{status});
        ANVIL_TRY(lower_continue(S));
        start_block(next);
    }
    // Any status matched by none of the checks above falls through to join.
    ir::BlockId join = new_block();
    finish_block(span_at_end(S), ir::exit::Jump{join});

    start_block(caught);
    push_scope();
    // The catch name lives in its own scope as an owned variable holding pcall's second result.
    Binding b = ANVIL_TRY(declare(t.catch_name, t.catch_name_span, DeclareRequest::var(ir::Variable::owned())));
    write_binding(t.catch_name_span, b, value);
    ANVIL_TRY(lower_statement(*t.catch_body));
    pop_scope();
    finish_block(span_at_end(t.catch_body->span()), ir::exit::Jump{join});

    start_block(join);
    // Reached after normal completion and after the catch block, so the temp is closed on those
    // paths as well.
    push(S, ir::op::CloseVar{status});
    return {};
}

R<void> IrGenerator::lower_with(const ast::stmt::With& w) {
    const util::Span W = w.span;
    // The target is evaluated once, before the loop starts.
    ir::InstId target = ANVIL_TRY(lower_expression(*w.target));
    ir::VarId control = open_temp(W);
    ir::InstId iter_fn = push(W, ir::op::GetMagic{intern("__with_loop_iter")});
    ir::CallScope first = fn_.call_scopes.insert(ir::Unit{});
    // The factory's three results are the iterator function, its state and the first control
    // value.
    push(W, ir::op::OpenCall{first, iter_fn, std::nullopt, {target}});
    ir::InstId iter = push(W, ir::op::GetReturn{first, 0});
    ir::InstId state = push(W, ir::op::GetReturn{first, 1});
    ir::InstId c0 = push(W, ir::op::GetReturn{first, 2});
    push(W, ir::op::CloseCall{first});
    push(W, ir::op::SetVar{control, c0});
    // The this-scope is opened once around the whole loop; each iteration only replaces `this`
    // within it.
    ir::ThisScope ts = fn_.this_scopes.insert(ir::Unit{});
    push(W, ir::op::OpenThisScope{ts});

    ir::BlockId head = new_block(), body = new_block(), exit = new_block();
    // A `continue` re-runs the head and so asks the iterator for the next value; a `break` goes to
    // exit, which closes the this-scope and the control temp.
    push_target(continue_targets_, head);
    push_target(break_targets_, exit);
    finish_block(span_at_start(w.body->span()), ir::exit::Jump{head});

    start_block(head);
    ir::InstId g = push(W, ir::op::GetVar{control});
    ir::CallScope step = fn_.call_scopes.insert(ir::Unit{});
    // Each step calls iter(state, control); result 0 is the next control value and result 1 is the
    // instance used as `this`.
    push(W, ir::op::OpenCall{step, iter, std::nullopt, {state, g}});
    ir::InstId next = push(W, ir::op::GetReturn{step, 0});
    ir::InstId instance = push(W, ir::op::GetReturn{step, 1});
    push(W, ir::op::CloseCall{step});
    // An undefined next value ends the loop before the body runs with it.
    finish_block(w.target->span(), ir::exit::Branch{Cond::unary(Cond::Kind::IsUndefined, next), exit, body});

    start_block(body);
    // The control temp is updated before the body runs, so a `continue` resumes from this value.
    push(W, ir::op::SetVar{control, next});
    push(W, ir::op::SetThis{ts, instance});
    push_scope();
    ANVIL_TRY(lower_statement(*w.body));
    pop_scope();
    finish_block(span_at_end(W), ir::exit::Jump{head});

    start_block(exit);
    // The targets are popped in the reverse order of their pushes; a string is passed in case the
    // top does not match.
    pop_target(break_targets_, exit, "mismatched break target pop");
    pop_target(continue_targets_, head, "mismatched continue target pop");
    push(W, ir::op::CloseThisScope{ts});
    push(W, ir::op::CloseVar{control});
    return {};
}

}  // namespace anvil::compiler::ir_gen
