// The lowering's machinery: generators, blocks, scopes, declarations, name resolution, parameters,
// nested functions and closures, and the two entry points.

#include "anvil/compiler/lowering/ir_gen.hpp"

#include "anvil/compiler/lowering/ir_generator.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::ir_gen {

namespace {

// Heights up to and including `ast::kMaxTreeHeight` pass; anything taller aborts through `fatal`
// instead of returning an `IrGenError`.
void check_height(uint32_t height) {
    if (height > ast::kMaxTreeHeight) fatal("syntax tree taller than the parser's limit given to the lowering");
}

}  // namespace

// Sets up two blocks. The entry block only jumps to the body block, which becomes the current
// block. Without block scoping, `declare` later appends each owned variable's `OpenVar` to the
// entry block. The single scope pushed here is the function-wide scope that
// `push_scope`/`pop_scope` never remove. A chunk has no declaration span, so its entry jump gets
// the span (0, 0).
IrGenerator::IrGenerator(IrFlags flags, NameInterner& names, const GlobalResolver& resolver,
                         ir::FunctionRef reference)
    : fn_(reference), names_(&names), resolver_(&resolver), flags_(flags) {
    ir::BlockId entry = fn_.blocks.insert(ir::Block{});
    ir::BlockId body = fn_.blocks.insert(ir::Block{});
    util::Span at = reference.kind == ir::FunctionRef::Kind::Chunk ? util::Span(0, 0) : span_at_start(reference.span);
    fn_.blocks[entry].exit = ir::exit::Jump{body};
    fn_.blocks[entry].exit_span = at;
    fn_.start_block = entry;
    current_ = body;
    scopes_.emplace_back();
}

ir::Function IrGenerator::finish() {
    // A block still open here means control falls off the end, so it ends in a valueless `Return`.
    // A chunk uses the span with both ends at `UINT64_MAX`, and a named function uses the end of
    // its declaration span.
    if (current_) {
        util::Span at = fn_.reference.kind == ir::FunctionRef::Kind::Chunk
                            ? util::Span(UINT64_MAX, UINT64_MAX)
                            : span_at_end(fn_.reference.span);
        finish_block(at, ir::exit::Return{});
    }
    // Every loop must have popped the break and continue targets it pushed before its function is
    // finished.
    if (!break_targets_.empty()) fatal("assertion failed: self.break_target_stack.is_empty()");
    if (!continue_targets_.empty()) fatal("assertion failed: self.continue_target_stack.is_empty()");
    // Moves the function out, so the generator is spent after this call.
    return std::move(fn_);
}

// --- blocks ---

ir::InstId IrGenerator::push(util::Span span, ir::Instruction inst) {
    // After a block has been finished (for example by a `return` or `break`), later code still
    // needs somewhere to go. It lands in a fresh block that no exit jumps to, instead of being
    // appended to a closed block.
    if (!current_) current_ = new_block();
    ir::InstId id = fn_.add_instruction(std::move(inst), span);
    fn_.blocks[*current_].instructions.push_back(id);
    return id;
}

void IrGenerator::finish_block(util::Span span, ir::Exit exit) {
    // With no current block there is nothing to finish, so exits issued after a terminator are
    // dropped.
    if (!current_) return;
    ir::Block& b = fn_.blocks[*current_];
    b.exit = std::move(exit);
    b.exit_span = span;
    current_.reset();
}

ir::BlockId IrGenerator::new_block() { return fn_.blocks.insert(ir::Block{}); }

void IrGenerator::start_block(ir::BlockId b) {
    // Callers must finish the current block, giving it an exit, before switching to another.
    if (current_) fatal("cannot start new block when current block is not finished");
    current_ = b;
}

// --- scopes ---

void IrGenerator::push_scope() {
    // Without block scoping the constructor's single scope holds every declaration, and
    // `pop_scope` skips in step with this.
    if (flags_.block_scoping) scopes_.emplace_back();
}

void IrGenerator::pop_scope() {
    if (!flags_.block_scoping) return;
    Scope scope = std::move(scopes_.back());
    scopes_.pop_back();
    // Owned variables opened in this scope are closed where the scope ends, in declaration order.
    // If no block is current, `push` starts a new one for them.
    for (ir::VarId v : scope.owned) push(util::Span::null(), ir::op::CloseVar{v});
    // Each name declared in the popped scope must have that scope's index as the last entry of its
    // stack. After popping scopes 0..2, `scopes_.size()` is 2, which is exactly the popped index.
    for (const auto& [name, binding] : scope.names) {
        auto it = name_index_.find(name);
        if (it == name_index_.end()) fatal("no entry found for key");
        NameEntry& entry = name_entries_[it->second];
        if (entry.scopes.empty() || entry.scopes.back() != scopes_.size())
            fatal("assertion failed: scope_index == self.scopes.len()");
        entry.scopes.pop_back();
        // The name is no longer visible anywhere, so it leaves the index. Its entry stays in
        // `name_entries_` with an empty stack until the compaction below.
        if (entry.scopes.empty()) name_index_.erase(it);
    }
    // Drop erased entries once they outnumber the live ones, keeping the order of the rest.
    if (name_entries_.size() > 2 * name_index_.size() + 16) {
        std::vector<NameEntry> kept;
        kept.reserve(name_index_.size());
        for (NameEntry& e : name_entries_)
            if (!e.scopes.empty()) {
                name_index_[e.name] = kept.size();
                kept.push_back(std::move(e));
            }
        name_entries_ = std::move(kept);
    }
}

R<Binding> IrGenerator::declare(vm::String* name, util::Span name_span, DeclareRequest request) {
    // Without block scoping every declaration lands in the one scope, so a name already visible is
    // checked for conflicts. An upper field or an upper variable is simply hidden by the new
    // declaration. Re-declaring an owned variable as owned returns the same binding, so no second
    // variable is made.
    if (!flags_.block_scoping) {
        if (auto visible = lookup(name)) {
            switch (visible->kind) {
                case Binding::Kind::UpperField:
                    break;
                case Binding::Kind::ConstructorStatic:
                    return unexpected(IrGenError{IrGenErrorKind::ConstructorStaticRedeclared, name_span});
                case Binding::Kind::Var: {
                    const ir::Variable& existing = fn_.variables[visible->var];
                    if (request.variable && request.variable->kind == ir::Variable::Kind::Upper)
                        fatal("multiple upper variables with the same name cannot be in scope");
                    if (existing.kind == ir::Variable::Kind::Owned) {
                        if (request.variable && request.variable->kind == ir::Variable::Kind::Owned) return *visible;
                        return unexpected(IrGenError{IrGenErrorKind::BadVariableRedeclaration, name_span});
                    }
                    if (existing.kind == ir::Variable::Kind::Static)
                        return unexpected(IrGenError{IrGenErrorKind::BadVariableRedeclaration, name_span});
                    break;  // an upper variable: the new declaration hides it
                }
            }
        }
    }

    Binding binding = request.binding;
    if (request.variable) {
        // Only requests that create a variable are checked against the resolver; pure bindings
        // such as constructor statics skip this check.
        if (!resolver_->declaration_allowed(name))
            return unexpected(IrGenError{IrGenErrorKind::DeclarationNotPermitted, name_span});
        ir::VarId v = fn_.variables.insert(*request.variable);
        // Only owned variables are opened; upper and static variables are not.
        if (request.variable->kind == ir::Variable::Kind::Owned) {
            if (flags_.block_scoping) {
                // Recorded so that `pop_scope` closes the variable when this scope ends.
                scopes_.back().owned.push_back(v);
                push(name_span, ir::op::OpenVar{v});
            } else {
                // Function-wide variables are all opened on entry, in declaration order.
                ir::InstId open = fn_.add_instruction(ir::op::OpenVar{v}, name_span);
                fn_.blocks[fn_.start_block].instructions.push_back(open);
            }
        }
        binding = Binding::variable(v);
    }

    const size_t top = scopes_.size() - 1;
    // `fresh` is false when the name is already bound in the innermost scope. The new binding then
    // replaces the old one, and the name's scope stack is left unchanged.
    auto [pos, fresh] = scopes_.back().names.insert_or_assign(name, binding);
    (void)pos;
    if (fresh) {
        auto it = name_index_.find(name);
        if (it == name_index_.end()) {
            name_index_.emplace(name, name_entries_.size());
            name_entries_.push_back(NameEntry{name, name_span, {top}});
        } else {
            NameEntry& entry = name_entries_[it->second];
            // A name's scope stack holds at most one entry per scope, in strictly increasing
            // order. This is what lets `lookup` read only the last entry.
            if (!entry.scopes.empty() && entry.scopes.back() >= top)
                fatal("assertion failed: scope_list.last().is_none_or(|&ind| ind < top_scope_index)");
            entry.scopes.push_back(top);
        }
    } else {
        auto it = name_index_.find(name);
        if (it == name_index_.end() || name_entries_[it->second].scopes.back() != top)
            fatal("assertion failed: the name's last scope is the innermost scope");
    }
    return binding;
}

// The last index in the name's scope stack is the innermost scope binding it, so lookup costs one
// hash probe rather than a walk over all scopes.
std::optional<Binding> IrGenerator::lookup(vm::String* name) const {
    auto it = name_index_.find(name);
    if (it == name_index_.end()) return std::nullopt;
    const Scope& scope = scopes_[name_entries_[it->second].scopes.back()];
    auto found = scope.names.find(name);
    if (found == scope.names.end()) fatal("no entry found for key");
    return found->second;
}

ir::InstId IrGenerator::read_binding(util::Span span, const Binding& b) {
    switch (b.kind) {
        case Binding::Kind::Var:
            return push(span, ir::op::GetVar{b.var});
        case Binding::Kind::ConstructorStatic:
            if (mode_.kind != FunctionMode::Kind::Constructor)
                fatal("constructor static var in non-constructor function");
            // Constructor statics are fields of the super object, keyed by the static's name, so
            // this binding is only valid after `lower_constructor` has set the mode.
            return push(span, ir::op::GetFieldConst{mode_.super_object, Constant::string(b.key)});
        case Binding::Kind::UpperField: {
            // An upper field is reached by reading an upper variable that holds an enclosing
            // constructor's super object, then reading the keyed field.
            ir::InstId o = push(span, ir::op::GetVar{b.var});
            return push(span, ir::op::GetFieldConst{o, Constant::string(b.key)});
        }
    }
    // Reached only if `b.kind` holds none of the three kinds handled above.
    return {};
}

void IrGenerator::write_binding(util::Span span, const Binding& b, ir::InstId value) {
    switch (b.kind) {
        case Binding::Kind::Var:
            push(span, ir::op::SetVar{b.var, value});
            return;
        case Binding::Kind::ConstructorStatic:
            if (mode_.kind != FunctionMode::Kind::Constructor)
                fatal("constructor static var in non-constructor function");
            push(span, ir::op::SetFieldConst{mode_.super_object, Constant::string(b.key), value});
            return;
        case Binding::Kind::UpperField: {
            ir::InstId o = push(span, ir::op::GetVar{b.var});
            push(span, ir::op::SetFieldConst{o, Constant::string(b.key), value});
            return;
        }
    }
}

// The temporary is named in no scope, so `pop_scope` never closes it; the caller must emit its
// `CloseVar`.
ir::VarId IrGenerator::open_temp(util::Span span) {
    ir::VarId v = fn_.variables.insert(ir::Variable::owned());
    push(span, ir::op::OpenVar{v});
    return v;
}

// --- parameters, bodies, nested functions ---

R<void> IrGenerator::declare_parameters(const std::vector<ast::Parameter>& parameters) {
    // Each parameter becomes an owned variable, declared in order and filled from the argument at
    // its position.
    fn_.num_parameters = parameters.size();
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ast::Parameter& p = parameters[i];
        Binding b = ANVIL_TRY(declare(p.name, p.name_span, DeclareRequest::var(ir::Variable::owned())));
        ir::InstId a = push(p.span, ir::op::FixedArgument{i});
        ir::InstId value = a;
        // When the argument is undefined, the default is used instead. For `f(a = 5)` called with
        // no arguments, argument 0 is undefined, so the `yes` block stores 5 in the temporary.
        // Otherwise the `no` block stores the argument, and `join` reads the temporary. The
        // default is lowered after the earlier parameters are declared, so it can name them.
        if (p.default_value) {
            ir::InstId d = push(p.span, ir::op::Unary{ir::UnOp::IsUndefined, a});
            ir::VarId t = open_temp(p.span);
            ir::BlockId yes = new_block(), no = new_block(), join = new_block();
            finish_block(p.span, ir::exit::Branch{ir::BranchCondition::unary(ir::BranchCondition::Kind::IsTrue, d),
                                                  yes, no});
            start_block(yes);
            ir::InstId v = ANVIL_TRY(lower_expression(*p.default_value));
            push(p.span, ir::op::SetVar{t, v});
            finish_block(p.span, ir::exit::Jump{join});
            start_block(no);
            push(p.span, ir::op::SetVar{t, a});
            finish_block(p.span, ir::exit::Jump{join});
            start_block(join);
            value = push(p.span, ir::op::GetVar{t});
            push(p.span, ir::op::CloseVar{t});
        }
        write_binding(p.name_span, b, value);
    }
    return {};
}

R<void> IrGenerator::lower_statements(const std::vector<ast::Statement>& statements) {
    for (const ast::Statement& s : statements) ANVIL_TRY(lower_statement(s));
    return {};
}

R<void> IrGenerator::lower_block_body(const std::vector<ast::Statement>& statements) {
    push_scope();
    ANVIL_TRY(lower_statements(statements));
    pop_scope();
    return {};
}

std::unique_ptr<IrGenerator> IrGenerator::nested(IrGenerator& parent, ir::FunctionRef reference, bool force_capture) {
    // The child shares the parent's flags, interner and resolver. Without capture it starts with
    // no names from the parent, except when `force_capture` is set.
    auto g = std::make_unique<IrGenerator>(parent.flags_, *parent.names_, *parent.resolver_, reference);
    if (!parent.flags_.closure_capture && !force_capture) return g;
    // Gives each parent variable at most one upper variable in the child. Many statics reached
    // through the same super object therefore share a single upper variable.
    auto upper_of = [&](ir::VarId parent_var) {
        auto [it, fresh] = g->upper_of_parent_var_.try_emplace(parent_var.index);
        if (fresh) it->second = g->fn_.variables.insert(ir::Variable::upper(parent_var));
        return it->second;
    };
    // Every name visible in the parent is re-declared in the child's outer scope under its
    // innermost binding. The declaration is made as an upper variable or as an upper field through
    // the parent's super-object variable. A failure here means the parent's own bindings conflict,
    // so it aborts.
    for (const NameEntry& entry : parent.name_entries_) {
        if (entry.scopes.empty()) continue;
        Binding b = *parent.lookup(entry.name);
        DeclareRequest request;
        switch (b.kind) {
            case Binding::Kind::Var:
                request = DeclareRequest::var(ir::Variable::upper(b.var));
                break;
            case Binding::Kind::ConstructorStatic:
                if (parent.mode_.kind != FunctionMode::Kind::Constructor)
                    fatal("constructor static var in non-constructor function");
                request = DeclareRequest::bind(Binding::upper_field(upper_of(parent.mode_.super_var), b.key));
                break;
            case Binding::Kind::UpperField:
                request = DeclareRequest::bind(Binding::upper_field(upper_of(b.var), b.key));
                break;
        }
        if (!g->declare(entry.name, entry.first_span, request).has_value())
            fatal("called `Result::unwrap()` on an `Err` value");
    }
    return g;
}

ir::InstId IrGenerator::make_closure(util::Span span, ir::FuncId func) {
    // With no bind mode active, the closure is made with its second operand true. An active mode
    // without a target makes it false, as for constructor statics.
    if (bind_modes_.empty()) return push(span, ir::op::Closure{func, true});
    const BindMode& mode = bind_modes_.back();
    if (!mode.bind_to) return push(span, ir::op::Closure{func, false});
    // A bind target is set as `this` in a scope wrapped around only the closure creation.
    ir::ThisScope s = fn_.this_scopes.insert(ir::Unit{});
    push(span, ir::op::OpenThisScope{s});
    push(span, ir::op::SetThis{s, *mode.bind_to});
    ir::InstId c = push(span, ir::op::Closure{func, true});
    push(span, ir::op::CloseThisScope{s});
    return c;
}

R<ir::InstId> IrGenerator::lower_nested_function(const ast::Function& fn, ir::FunctionRef reference, util::Span span) {
    if (fn.is_constructor && !flags_.allow_constructors)
        return unexpected(IrGenError{IrGenErrorKind::ConstructorsNotAllowed, span});
    // Parameters are declared first, so their defaults and the body see them. A constructor's
    // lowering finishes its own generator.
    std::unique_ptr<IrGenerator> g = nested(*this, reference, false);
    ANVIL_TRY(g->declare_parameters(fn.parameters));
    ir::Function lowered;
    if (fn.is_constructor) {
        lowered = ANVIL_TRY(g->lower_constructor(fn.inherit, fn.body));
    } else {
        ANVIL_TRY(g->lower_block_body(fn.body.statements));
        lowered = g->finish();
    }
    g.reset();
    // The child's function is stored in this function's table, and the expression's value is the
    // closure made from it.
    ir::FuncId id = fn_.functions.insert(std::move(lowered));
    return make_closure(span, id);
}

void IrGenerator::pop_target(std::vector<Target>& stack, ir::BlockId b, const char* mismatch) {
    // Targets must be popped in the reverse order they were pushed, and the one on top must be for
    // block `b`.
    if (stack.empty() || !(stack.back().block == b)) fatal(mismatch);
    stack.pop_back();
}

void IrGenerator::pop_bind_mode(std::optional<ir::InstId> expected) {
    // Bind modes are strictly nested: each pop must name the same target as the matching push.
    if (bind_modes_.empty() || bind_modes_.back().bind_to != expected) fatal("mismatched closure bind mode pop");
    bind_modes_.pop_back();
}

// --- entry points ---

Result<ir::Function, IrGenError> lower_chunk(IrFlags flags, NameInterner& names, const GlobalResolver& resolver,
                                             const ast::Block& statements) {
    // Each top-level statement is checked on its own, before any lowering starts.
    for (const ast::Statement& s : statements.statements) check_height(s.height());
    auto g = std::make_unique<IrGenerator>(flags, names, resolver, ir::FunctionRef::chunk());
    ANVIL_TRY(g->lower_block_body(statements.statements));
    return g->finish();
}

Result<ir::Function, IrGenError> lower_function(IrFlags flags, NameInterner& names, const GlobalResolver& resolver,
                                                const ast::stmt::Function& declaration) {
    const ast::Function& fn = *declaration.function;
    // The extra 1 counts the function node above its body or default expression.
    check_height(ast::block_height(fn.body) + 1);
    for (const ast::Parameter& p : fn.parameters)
        if (p.default_value) check_height(p.default_value->height() + 1);
    auto g = std::make_unique<IrGenerator>(flags, names, resolver,
                                           ir::FunctionRef::named(declaration.name, fn.span));
    ANVIL_TRY(g->declare_parameters(fn.parameters));
    if (!fn.is_constructor) {
        ANVIL_TRY(g->lower_block_body(fn.body.statements));
        return g->finish();
    }
    // Here constructors are refused only after the parameters are lowered, so an error in a
    // parameter comes back first.
    if (!flags.allow_constructors) return unexpected(IrGenError{IrGenErrorKind::ConstructorsNotAllowed, fn.span});
    return g->lower_constructor(fn.inherit, fn.body);
}

}  // namespace anvil::compiler::ir_gen
