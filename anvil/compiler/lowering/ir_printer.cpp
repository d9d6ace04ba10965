// The IR text form: a function with all its nested functions as indented lines. It appears in
// internal-error reports, so its layout is fixed.

#include <charconv>

#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler::ir {

namespace {

// Renders an IR function and all of its nested functions as indented text. Each id is printed as a
// type prefix followed by its index. Each instruction becomes a call-like form whose operands are
// ids or constants, and each block ends with a line for its exit. put_body prints one function's
// reference, start block, blocks, shadow variables and variables. display then interleaves those
// bodies with "function F<n>:" headers through an explicit stack of frames. instruction_text and
// operator<< expose the single-instruction form and the whole-function form.
void append_uint(std::string& out, uint64_t v) {
    // 24 bytes holds any uint64_t, whose largest value has 20 digits, so to_chars cannot run out
    // of room and its error code goes unchecked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// IdT needs an `index` field convertible to uint64_t; for example, a BlockId with index 3 prints
// as "B3".
template <class IdT>
void append_id(std::string& out, const char* prefix, IdT id) {
    out += prefix;
    append_uint(out, id.index);
}
// The overload is chosen by the id's type, so index 2 prints as "I2" for an instruction and as
// "Ts2" for a this-scope.
void put(std::string& out, InstId id) { append_id(out, "I", id); }
void put(std::string& out, BlockId id) { append_id(out, "B", id); }
void put(std::string& out, VarId id) { append_id(out, "V", id); }
void put(std::string& out, ShadowVar id) { append_id(out, "S", id); }
void put(std::string& out, ThisScope id) { append_id(out, "Ts", id); }
void put(std::string& out, CallScope id) { append_id(out, "Cs", id); }
void put(std::string& out, FuncId id) { append_id(out, "F", id); }

// A null name prints exactly like an empty name.
void put_name(std::string& out, const vm::String* name) {
    out += quote_text(name ? name->view() : std::string_view());
}

// Each exit form ends its line with a newline; an exit that matches none of the four forms appends
// nothing.
void put_exit(std::string& out, const Exit& exit) {
    if (auto* r = exit.get_if<exit::Return>()) {
        out += "return(";
        // A return without a value prints as "return()".
        if (r->value) put(out, *r->value);
        out += ")\n";
    } else if (auto* t = exit.get_if<exit::Throw>()) {
        out += "throw(";
        put(out, t->value);
        out += ")\n";
    } else if (auto* j = exit.get_if<exit::Jump>()) {
        out += "jump(";
        put(out, j->target);
        out += ")\n";
    } else if (auto* b = exit.get_if<exit::Branch>()) {
        out += "branch(";
        out += name(b->condition.kind);
        out += "(";
        put(out, b->condition.left);
        // Unary conditions such as IsTrue print one operand; binary ones such as Equal print two,
        // separated by a comma.
        if (b->condition.operand_count() == 2) {
            out += ", ";
            put(out, b->condition.right);
        }
        out += "), true => ";
        put(out, b->if_true);
        out += ", false => ";
        put(out, b->if_false);
        out += ")\n";
    }
}

// Ids are separated by ", ", and an empty list prints nothing, so arguments I1 and I2 give "I1,
// I2".
void put_list(std::string& out, const std::vector<InstId>& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        put(out, ids[i]);
    }
}

// The if-constexpr chain picks the text by the op's static type; an op type missing from the chain
// would print nothing.
void put_instruction(std::string& out, const Instruction& inst) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::NoOp>) {
                out += "no_op()";
            } else if constexpr (std::is_same_v<T, op::Copy>) {
                out += "copy(";
                put(out, o.source);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Constant>) {
                out += "constant(";
                // Constants are printed in their debug form.
                write_constant(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Closure>) {
                out += "closure(";
                put(out, o.func);
                out += o.bind_this ? ", bind_this = true)" : ", bind_this = false)";
            } else if constexpr (std::is_same_v<T, op::OpenVar>) {
                out += "open_var(";
                put(out, o.var);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::GetVar>) {
                out += "get_var(";
                put(out, o.var);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::SetVar>) {
                out += "set_var(";
                put(out, o.var);
                out += ", ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::CloseVar>) {
                out += "close_var(";
                put(out, o.var);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::GetMagic>) {
                out += "get_magic(";
                put_name(out, o.name);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::SetMagic>) {
                out += "set_magic(";
                put_name(out, o.name);
                out += ", ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Globals>) {
                out += "globals()";
            } else if constexpr (std::is_same_v<T, op::This>) {
                out += "this()";
            } else if constexpr (std::is_same_v<T, op::Other>) {
                out += "other()";
            } else if constexpr (std::is_same_v<T, op::CurrentClosure>) {
                out += "current_closure()";
            } else if constexpr (std::is_same_v<T, op::OpenThisScope>) {
                out += "open_this_scope(";
                put(out, o.scope);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::SetThis>) {
                out += "set_this(";
                put(out, o.scope);
                out += ", this = ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::CloseThisScope>) {
                out += "close_this_scope(";
                put(out, o.scope);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::NewObject>) {
                out += "new_object()";
            } else if constexpr (std::is_same_v<T, op::NewArray>) {
                out += "new_array()";
            } else if constexpr (std::is_same_v<T, op::FixedArgument>) {
                out += "fixed_argument(";
                append_uint(out, o.index);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::ArgumentCount>) {
                out += "argument_count()";
            } else if constexpr (std::is_same_v<T, op::Argument>) {
                out += "argument(";
                put(out, o.index);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::GetField>) {
                out += "get_field(object = ";
                put(out, o.object);
                out += ", key = ";
                put(out, o.key);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::SetField>) {
                out += "set_field(object = ";
                put(out, o.object);
                out += ", key = ";
                put(out, o.key);
                out += ", value = ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::GetFieldConst>) {
                // The constant-key variants reuse the names get_field and set_field; only the key
                // differs, shown as a constant rather than an instruction id.
                out += "get_field(object = ";
                put(out, o.object);
                out += ", key = ";
                write_constant(out, o.key);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::SetFieldConst>) {
                out += "set_field(object = ";
                put(out, o.object);
                out += ", key = ";
                write_constant(out, o.key);
                out += ", value = ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::GetIndex>) {
                out += "get_index(array = ";
                put(out, o.array);
                out += ", indexes = [";
                put_list(out, o.indexes);
                out += "])";
            } else if constexpr (std::is_same_v<T, op::SetIndex>) {
                out += "set_index(array = ";
                put(out, o.array);
                out += ", value = ";
                put(out, o.value);
                out += ", indexes = [";
                put_list(out, o.indexes);
                out += "])";
            } else if constexpr (std::is_same_v<T, op::GetIndexConst>) {
                out += "get_index(array = ";
                put(out, o.array);
                out += ", indexes = [";
                // A constant index is printed alone inside the brackets.
                write_constant(out, o.index);
                out += "])";
            } else if constexpr (std::is_same_v<T, op::SetIndexConst>) {
                out += "set_index(array = ";
                put(out, o.array);
                out += ", value = ";
                put(out, o.value);
                out += ", indexes = [";
                write_constant(out, o.index);
                out += "])";
            } else if constexpr (std::is_same_v<T, op::Phi>) {
                out += "phi(";
                put(out, o.shadow);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Upsilon>) {
                out += "upsilon(";
                put(out, o.shadow);
                out += ", ";
                put(out, o.value);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Unary>) {
                // Unary and binary ops use the operator's name as the function name.
                out += name(o.op);
                out += "(";
                put(out, o.source);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::Binary>) {
                out += name(o.op);
                out += "(";
                put(out, o.left);
                out += ", ";
                put(out, o.right);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::OpenCall>) {
                out += "open_call(";
                put(out, o.scope);
                out += ", ";
                put(out, o.func);
                out += ", ";
                // The `this` value has no label and appears only when present, between the callee
                // and the arguments, as in "open_call(Cs0, I3, I4, args = [I5])".
                if (o.this_value) {
                    put(out, *o.this_value);
                    out += ", ";
                }
                out += "args = [";
                put_list(out, o.args);
                out += "])";
            } else if constexpr (std::is_same_v<T, op::GetReturn>) {
                out += "get_return(";
                put(out, o.scope);
                out += ", ";
                // The return slot is printed as a plain number, as in "get_return(Cs1, 0)".
                append_uint(out, o.index);
                out += ")";
            } else if constexpr (std::is_same_v<T, op::CloseCall>) {
                out += "close_call(";
                put(out, o.scope);
                out += ")";
            }
        },
        inst.op);
}

void put_reference(std::string& out, const FunctionRef& ref) {
    // A span prints as, for example, "Span { start: 3, end: 9 }".
    auto span = [&](Span s) {
        out += "Span { start: ";
        append_uint(out, s.start);
        out += ", end: ";
        append_uint(out, s.end);
        out += " }";
    };
    switch (ref.kind) {
        case FunctionRef::Kind::Chunk:
            out += "Chunk";
            break;
        case FunctionRef::Kind::Expression:
            out += "Expression(";
            span(ref.span);
            out += ")";
            break;
        case FunctionRef::Kind::Named:
            out += "Named(";
            put_name(out, ref.name);
            out += ", ";
            span(ref.span);
            out += ")";
            break;
    }
}

// The body of one function at an indent, without its nested functions.
void put_body(std::string& out, const Function& f, size_t indent) {
    // Instruction and exit lines sit 4 spaces deeper than the block headers.
    const std::string pad(indent, ' ');
    const std::string inner(indent + 4, ' ');
    out += pad;
    out += "reference: ";
    put_reference(out, f.reference);
    out += "\n";
    out += pad;
    out += "start_block(";
    put(out, f.start_block);
    out += ")\n";
    // Blocks are printed in the iteration order of f.blocks, each instruction as "I5: ..." on its
    // own line.
    for (const auto& [bid, block] : f.blocks) {
        out += pad;
        out += "block ";
        put(out, bid);
        out += ":\n";
        for (InstId id : block.instructions) {
            const Instruction& inst = f.inst(id);
            out += inner;
            put(out, id);
            out += ": ";
            put_instruction(out, inst);
            out += "\n";
        }
        out += inner;
        // The exit comes after the block's last instruction at the same indent and supplies the
        // line's newline.
        put_exit(out, block.exit);
    }
    // Shadow variables share one line, and the line is left out when there are none.
    if (!f.shadow_vars.empty()) {
        out += pad;
        out += "shadow_vars:";
        for (const auto& entry : f.shadow_vars) {
            out += " ";
            put(out, entry.first);
        }
        out += "\n";
    }
    // The variables section is left out when empty; an Upper variable shows the parent variable it
    // refers to.
    if (!f.variables.empty()) {
        out += pad;
        out += "variables:\n";
        for (const auto& [vid, var] : f.variables) {
            out += inner;
            put(out, vid);
            out += ": ";
            switch (var.kind) {
                case Variable::Kind::Owned:
                    out += "Owned";
                    break;
                case Variable::Kind::Static:
                    out += "Static(";
                    write_constant(out, var.initial);
                    out += ")";
                    break;
                case Variable::Kind::Upper:
                    out += "Upper(";
                    put(out, var.parent);
                    out += ")";
                    break;
            }
            out += "\n";
        }
    }
}

}  // namespace

// Both instruction text and variable initial values go through this one constant form.
void write_constant(std::string& out, const compiler::Constant& c) { out += c.debug(); }

// Unlike the lines of a function dump, the result has no trailing newline.
std::string instruction_text(const Instruction& inst) {
    std::string out;
    put_instruction(out, inst);
    return out;
}

std::string display(const Function& f) {
    std::string out = "Function(\n";
    // Nested functions follow their parent's body, each introduced by "function F{}:" at the
    // parent's indent; an explicit stack keeps deep nesting off the native stack.
    struct Frame {
        const Function* f;
        size_t indent;
        std::vector<std::pair<FuncId, const Function*>> children;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](const Function& fn, size_t indent) {
        put_body(out, fn, indent);
        Frame frame{&fn, indent, {}, 0};
        for (const auto& [id, nested] : fn.functions) frame.children.push_back({id, &nested});
        stack.push_back(std::move(frame));
    };
    // The top function's body sits at indent 4. With F0 nested in it and F1 nested in F0, the
    // output is "function F0:" at 4, F0's body at 8, "function F1:" at 8 and F1's body at 12.
    open(f, 4);
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A frame is popped once all its children are printed, and the parent then goes on with
        // its next child.
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        // The child is copied and the counter advanced before open pushes a frame, because the
        // push can move the frames that top refers to.
        auto [id, nested] = top.children[top.next++];
        size_t indent = top.indent;
        out.append(indent, ' ');
        out += "function ";
        put(out, id);
        out += ":\n";
        open(*nested, indent + 4);
    }
    out += ")\n";
    return out;
}

// The whole text is built in a string before anything is written to the stream.
std::ostream& operator<<(std::ostream& os, const Function& f) { return os << display(f); }

}  // namespace anvil::compiler::ir
