#pragma once
// The state while one function is lowered (used by the lowering's own sources only): the function
// under construction, the current block, the lexical scopes with their declarations, the break
// and continue targets, how closures made here bind `this`, and the function's mode.

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/compiler/lowering/ir_gen.hpp"

namespace anvil::compiler::ir_gen {

template <class T>
using R = Result<T, IrGenError>;

// What a declared name stands for.
struct Binding {
    enum class Kind : uint8_t {
        Var,                // a variable of this function (any kind)
        ConstructorStatic,  // field `key` of the constructor super object
        UpperField,         // field `key` of the object held in variable `var`
    };
    Kind kind = Kind::Var;
    ir::VarId var;
    vm::String* key = nullptr;

    static Binding variable(ir::VarId v) { return {Kind::Var, v, nullptr}; }
    static Binding constructor_static(vm::String* k) { return {Kind::ConstructorStatic, ir::VarId(), k}; }
    static Binding upper_field(ir::VarId v, vm::String* k) { return {Kind::UpperField, v, k}; }
};

// A declaration request: a new variable of a kind, or a ready binding.
struct DeclareRequest {
    std::optional<ir::Variable> variable;
    Binding binding;

    static DeclareRequest var(ir::Variable v) { return {v, {}}; }
    static DeclareRequest bind(Binding b) { return {std::nullopt, b}; }
};

struct Scope {
    std::vector<ir::VarId> owned;  // opened in this scope, in declaration order
    std::unordered_map<vm::String*, Binding> names;
};

// An assignable place whose sub-expressions are already evaluated.
struct Place {
    enum class Kind : uint8_t { Name, ThisField, GlobalField, Field, Index, Magic };
    Kind kind;
    Binding binding;              // Name
    ir::InstId object;            // Field; the array of Index
    ir::InstId key;               // ThisField, GlobalField, Field
    std::vector<ir::InstId> indexes;  // Index
    vm::String* magic = nullptr;  // Magic
};

struct Target {
    ir::BlockId block;
    size_t depth;  // index of the innermost scope when pushed
};

struct BindMode {
    std::optional<ir::InstId> bind_to;  // none: closures bind no `this`
};

struct FunctionMode {
    enum class Kind : uint8_t { Normal, Constructor, TryBody };
    Kind kind = Kind::Normal;
    // Constructor
    ir::InstId object;
    ir::InstId super_object;
    ir::VarId super_var;
    // TryBody
    bool has_break_target = false;
    bool has_continue_target = false;
    bool returns_values = true;
    ir::VarId status_var;
};

class IrGenerator {
public:
    IrGenerator(IrFlags flags, NameInterner& names, const GlobalResolver& resolver, ir::FunctionRef reference);
    IrGenerator(const IrGenerator&) = delete;
    IrGenerator& operator=(const IrGenerator&) = delete;

    // A generator for a function nested in `parent`; with closure capture on or `force_capture`,
    // every name visible in the parent is declared in it as an upper variable.
    static std::unique_ptr<IrGenerator> nested(IrGenerator& parent, ir::FunctionRef reference, bool force_capture);

    // Ends the current block with a return of nothing and hands out the function.
    ir::Function finish();

    // Blocks.
    ir::InstId push(util::Span span, ir::Instruction inst);
    void finish_block(util::Span span, ir::Exit exit);
    ir::BlockId new_block();
    void start_block(ir::BlockId b);
    bool has_current_block() const { return current_.has_value(); }

    // Scopes and declarations.
    void push_scope();
    void pop_scope();
    R<Binding> declare(vm::String* name, util::Span name_span, DeclareRequest request);
    std::optional<Binding> lookup(vm::String* name) const;
    ir::InstId read_binding(util::Span span, const Binding& b);
    void write_binding(util::Span span, const Binding& b, ir::InstId value);
    // A fresh `Owned` variable without a name, opened here.
    ir::VarId open_temp(util::Span span);

    R<void> declare_parameters(const std::vector<ast::Parameter>& parameters);
    R<void> lower_block_body(const std::vector<ast::Statement>& statements);
    ir::InstId make_closure(util::Span span, ir::FuncId func);
    // Lowers a function literal nested in this one and makes its closure.
    R<ir::InstId> lower_nested_function(const ast::Function& fn, ir::FunctionRef reference, util::Span span);

    // Statements.
    R<void> lower_statement(const ast::Statement& s);
    R<void> lower_statements(const std::vector<ast::Statement>& statements);
    void jump_to_target(util::Span span, Target target);
    R<void> lower_break(util::Span span);
    R<void> lower_continue(util::Span span);
    R<void> lower_return(util::Span span, std::optional<ir::InstId> value);

    // Expressions.
    R<ir::InstId> lower_expression(const ast::Expression& e);
    R<ir::InstId> read_identifier(vm::String* name, util::Span span);
    R<Place> resolve_place(const ast::MutableExpression& target);
    ir::InstId read_place(util::Span span, const Place& place);
    void write_place(util::Span span, const Place& place, ir::InstId value);
    R<std::pair<ir::InstId, ir::InstId>> lower_increment(const ast::Increment& inc);
    R<ir::InstId> lower_call(const ast::Call& call);

    // Constructors, try/catch, with.
    R<ir::Function> lower_constructor(const std::optional<ast::Call>& inherit, const ast::Block& body);
    R<void> lower_try(const ast::stmt::Try& t);
    R<void> lower_with(const ast::stmt::With& w);

    ir::InstId constant(util::Span span, Constant c) { return push(span, ir::op::Constant{c}); }
    ir::InstId string_constant(util::Span span, vm::String* s) { return constant(span, Constant::string(s)); }

    IrFlags flags() const { return flags_; }
    ir::Function& function() { return fn_; }
    const FunctionMode& mode() const { return mode_; }

private:
    // Statement forms.
    [[gnu::noinline]] R<void> lower_var(const ast::stmt::Var& v);
    [[gnu::noinline]] R<void> lower_static(const ast::stmt::Static& s);
    [[gnu::noinline]] R<void> lower_assignment(const ast::stmt::Assignment& a);
    [[gnu::noinline]] R<void> lower_if(const ast::stmt::If& s);
    [[gnu::noinline]] R<void> lower_while(const ast::stmt::While& s);
    [[gnu::noinline]] R<void> lower_for(const ast::stmt::For& s);
    [[gnu::noinline]] R<void> lower_loop(util::Span span, const ast::Expression& condition,
                                         const ast::Statement& body, const ast::Statement* step);
    [[gnu::noinline]] R<void> lower_repeat(const ast::stmt::Repeat& s);
    [[gnu::noinline]] R<void> lower_switch(const ast::stmt::Switch& s);
    [[gnu::noinline]] R<void> lower_function_statement(const ast::stmt::Function& s);
    [[gnu::noinline]] R<void> lower_block_statement(const ast::stmt::Block& s);

    // Expression forms.
    [[gnu::noinline]] R<ir::InstId> lower_object(const ast::expr::Object& o);
    [[gnu::noinline]] R<ir::InstId> lower_array(const ast::expr::Array& a);
    [[gnu::noinline]] R<ir::InstId> lower_unary(const ast::expr::Unary& u);
    [[gnu::noinline]] R<ir::InstId> lower_binary(const ast::expr::Binary& b);
    // `l` is the lowered left operand.
    [[gnu::noinline]] R<ir::InstId> lower_short_circuit(const ast::expr::Binary& b, ir::InstId l);
    [[gnu::noinline]] R<ir::InstId> lower_ternary(const ast::expr::Ternary& t);
    [[gnu::noinline]] R<ir::InstId> lower_field(const ast::Field& f);
    [[gnu::noinline]] R<ir::InstId> lower_index(const ast::Index& i);
    [[gnu::noinline]] R<ir::InstId> lower_function_expression(const ast::Function& f);

    void push_target(std::vector<Target>& stack, ir::BlockId b) { stack.push_back({b, scopes_.size() - 1}); }
    void pop_target(std::vector<Target>& stack, ir::BlockId b, const char* mismatch);
    void push_bind_mode(BindMode m) { bind_modes_.push_back(m); }
    void pop_bind_mode(std::optional<ir::InstId> expected);
    vm::String* intern(std::string_view text) { return names_->intern(text); }

    // One entry per name some open scope declares, in the order the entries were made.
    struct NameEntry {
        vm::String* name;
        util::Span first_span;
        std::vector<size_t> scopes;  // declaring scope indexes, ascending
    };

    ir::Function fn_;
    std::vector<Target> break_targets_;
    std::vector<Target> continue_targets_;
    std::vector<BindMode> bind_modes_;
    std::vector<Scope> scopes_;
    NameInterner* names_;
    const GlobalResolver* resolver_;
    std::vector<NameEntry> name_entries_;  // erased entries have no scopes left
    std::unordered_map<vm::String*, size_t> name_index_;
    std::optional<ir::BlockId> current_;
    IrFlags flags_;
    FunctionMode mode_;
    // The unnamed upper variables made for a parent's variables, one per parent variable.
    std::unordered_map<uint32_t, ir::VarId> upper_of_parent_var_;

    friend class ConstructorLowering;
};

// The span that starts (or ends) where `s` starts (ends).
inline util::Span span_at_start(util::Span s) { return util::Span(s.start, s.start); }
inline util::Span span_at_end(util::Span s) { return util::Span(s.end, s.end); }

}  // namespace anvil::compiler::ir_gen
