/*
 * Builds and verifies compiled functions for the virtual machine. `build_prototype` turns a
 * `PrototypeSource` tree into prototypes from the leaves up, making a fresh `HeapCell` for each
 * static variable, and passes everything to `Prototype::create`. `create` checks the heap-variable
 * descriptors, the children's up-value references and each instruction's operands through
 * `check_instruction`, which also tracks the highest register named. Only after every check passes
 * does it allocate the prototype, decode its bytecode for dispatch and size its registers and
 * owned heap slots. `HeapCell` and `ConstructorSuperSlot` are the small collected cells a
 * prototype points at.
 */
#include "anvil/vm/prototype.hpp"

#include "anvil/util/fatal.hpp"
#include "anvil/vm/chunk_source_map.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/thread/dispatch.hpp"

namespace anvil::vm {

HeapCell* HeapCell::create(Context& cx, const Value& v) { return cx.arena().make<HeapCell>(v); }

void HeapCell::set(Context& cx, const Value& v) {
    // The barrier comes before the store so that a cell the collector has already traced is seen
    // again and the new value is not missed.
    cx.arena().write_barrier(this);
    value_ = v;
}

void ConstructorSuperSlot::trace(gc::Tracer& t) const { t.mark(object); }

// Each operand is printed with a letter for what it indexes, e.g. kind BadHeapIdx with a = 2 and b
// = 9 gives `BadHeapIdx(H2, I9)`.
std::string PrototypeError::debug() const {
    auto idx = [](char letter, uint64_t v) { return std::string(1, letter) + std::to_string(v); };
    auto pair = [&](const char* name, char l1, char l2) {
        return std::string(name) + "(" + idx(l1, a) + ", " + idx(l2, b) + ")";
    };
    switch (kind) {
        case Kind::InstructionOverflow: return "InstructionOverflow(" + std::to_string(a) + ")";
        case Kind::PrototypeOverflow: return "PrototypeOverflow(" + std::to_string(a) + ")";
        case Kind::BadStaticIdx: return "BadStaticIdx(" + idx('H', a) + ")";
        case Kind::BadUpValueIdx: return pair("BadUpValueIdx", 'H', 'P');
        case Kind::BadConstIdx: return pair("BadConstIdx", 'C', 'I');
        case Kind::BadHeapIdx: return pair("BadHeapIdx", 'H', 'I');
        case Kind::BadProtoIdx: return pair("BadProtoIdx", 'P', 'I');
        case Kind::BadMagicIdx: return pair("BadMagicIdx", 'M', 'I');
        case Kind::FieldIsNotString: return pair("FieldIsNotString", 'C', 'I');
        case Kind::IndexIsNotUsize: return pair("IndexIsNotUsize", 'C', 'I');
        case Kind::ResetSharedHeap: return pair("ResetSharedHeap", 'H', 'I');
    }
    // Reached only for a `kind` value outside the enumerators, since every enumerator has a case
    // above.
    return "?";
}

namespace {

using K = PrototypeError::Kind;

// The operand checks of one instruction; raises `max_register` by the registers it names.
std::optional<PrototypeError> check_instruction(const Instruction& in, uint64_t n, const std::vector<Value>& constants,
                                                const std::vector<Prototype*>& prototypes,
                                                const std::vector<HeapVarDescriptor>& heap_vars, size_t magic_count,
                                                int64_t& max_register) {
    // Operand kinds are used only by the default case; the opcodes named below place their
    // register operands by hand.
    const OpcodeInfo& info = opcode_info(in.op);
    // Keeps a running maximum that `Prototype::create` turns into `register_count` as maximum plus
    // one.
    auto count = [&](uint32_t r) { max_register = std::max<int64_t>(max_register, r); };
    auto heap_ok = [&](uint32_t h) { return h < heap_vars.size(); };
    switch (in.op) {
        // Operand 2 always counts as a register; operand 1 counts only when operand 0 is nonzero.
        case Opcode::Call:
            count(in[2]);
            if (in[0]) count(in[1]);
            return std::nullopt;
        case Opcode::LoadConstant:
            count(in[0]);
            if (in[1] >= constants.size()) return PrototypeError{K::BadConstIdx, in[1], n};
            return std::nullopt;
        case Opcode::GetHeap:
            count(in[0]);
            if (!heap_ok(in[1])) return PrototypeError{K::BadHeapIdx, in[1], n};
            return std::nullopt;
        case Opcode::SetHeap:
            count(in[1]);
            if (!heap_ok(in[0])) return PrototypeError{K::BadHeapIdx, in[0], n};
            return std::nullopt;
        case Opcode::ResetHeap:
            if (!heap_ok(in[0])) return PrototypeError{K::BadHeapIdx, in[0], n};
            // Only an `Owned` slot may be reset; a Static or UpValue slot gives ResetSharedHeap.
            if (heap_vars[in[0]].kind != HeapVarKind::Owned) return PrototypeError{K::ResetSharedHeap, in[0], n};
            return std::nullopt;
        case Opcode::Closure:
            count(in[1]);
            if (in[2] >= prototypes.size()) return PrototypeError{K::BadProtoIdx, in[2], n};
            return std::nullopt;
        case Opcode::FixedArgument:
        // The constant must be a nonnegative integer, e.g. constant 4 holding -1 at instruction 7
        // gives IndexIsNotUsize(C4, I7).
        case Opcode::StackGetConst: {
            count(in[0]);
            if (in[1] >= constants.size()) {
                fatal("constant index " + std::to_string(in[1]) + " of instruction " + std::to_string(n) +
                      " beyond the " + std::to_string(constants.size()) + " constants");
            }
            const Value& c = constants[in[1]];
            if (!c.is_integer() || c.as_integer() < 0) return PrototypeError{K::IndexIsNotUsize, in[1], n};
            return std::nullopt;
        }
        case Opcode::GetFieldConst:
        case Opcode::SetFieldConst: {
            // The constant sits in operand 2 for a get and operand 1 for a set; the other two
            // operands are registers.
            uint32_t c = in.op == Opcode::GetFieldConst ? in[2] : in[1];
            count(in[0]);
            count(in.op == Opcode::GetFieldConst ? in[1] : in[2]);
            if (c >= constants.size()) return PrototypeError{K::BadConstIdx, c, n};
            // Field constants must be strings, while the index constants below may hold any value.
            if (!constants[c].is_string()) return PrototypeError{K::FieldIsNotString, c, n};
            return std::nullopt;
        }
        case Opcode::GetIndexConst:
        case Opcode::SetIndexConst: {
            uint32_t c = in.op == Opcode::GetIndexConst ? in[2] : in[1];
            count(in[0]);
            count(in.op == Opcode::GetIndexConst ? in[1] : in[2]);
            if (c >= constants.size()) return PrototypeError{K::BadConstIdx, c, n};
            return std::nullopt;
        }
        case Opcode::GetMagic:
        case Opcode::SetMagic: {
            // The magic index is operand 1 for a get and operand 0 for a set, checked against the
            // magic set's size (0 when there is no set).
            uint32_t m = in.op == Opcode::GetMagic ? in[1] : in[0];
            count(in.op == Opcode::GetMagic ? in[0] : in[1]);
            if (m >= magic_count) return PrototypeError{K::BadMagicIdx, m, n};
            return std::nullopt;
        }
        default:
            // Every other opcode: its register operands count, nothing to check.
            for (size_t i = 0; i < info.operand_count; ++i)
                if (info.operands[i] == OperandKind::Register) count(in[i]);
            return std::nullopt;
    }
}

}  // namespace

Result<Prototype*, PrototypeError> Prototype::create(Context& cx, FunctionRef reference, ChunkSourceMap* chunk,
                                                     MagicSet* magic, ByteCode bytecode, std::vector<Value> constants,
                                                     std::vector<Prototype*> prototypes,
                                                     std::vector<HeapCell*> static_vars,
                                                     std::vector<HeapVarDescriptor> heap_vars) {
    // `owned` ends as one more than the highest Owned index, e.g. Owned indices 0 and 3 give 4
    // slots although only two are named.
    uint32_t owned = 0;
    for (const HeapVarDescriptor& d : heap_vars) {
        if (d.kind == HeapVarKind::Owned) owned = std::max<uint32_t>(owned, uint32_t(d.index) + 1);
        else if (d.kind == HeapVarKind::Static && d.index >= static_vars.size())
            return unexpected(PrototypeError{K::BadStaticIdx, d.index});
    }
    // A child's UpValue descriptor indexes this prototype's heap_vars, e.g. with 3 heap vars,
    // child 1 naming up-value 5 gives BadUpValueIdx(H5, P1).
    for (size_t p = 0; p < prototypes.size(); ++p) {
        // A list with more than 65536 children fails when the loop reaches index 65536, before
        // that child's descriptors are read.
        if (p >= 65536) return unexpected(PrototypeError{K::PrototypeOverflow, 65536});
        for (const HeapVarDescriptor& d : prototypes[p]->heap_vars())
            if (d.kind == HeapVarKind::UpValue && d.index >= heap_vars.size())
                return unexpected(PrototypeError{K::BadUpValueIdx, d.index, p});
    }
    // Starts at -1 so a body that names no register gets register_count 0; a highest register of 7
    // gives 8.
    int64_t max_register = -1;
    size_t magic_count = magic ? magic->size() : 0;
    for (uint64_t n = 0; n < bytecode.instruction_len(); ++n) {
        Instruction in = bytecode.decode(n);
        if (n > UINT32_MAX) return unexpected(PrototypeError{K::InstructionOverflow, n});
        if (auto err = check_instruction(in, n, constants, prototypes, heap_vars, magic_count, max_register))
            return unexpected(*err);
    }
    // Nothing is allocated before this point, so a rejected input returns without touching the
    // arena.
    Prototype* p = cx.arena().make<Prototype>();
    p->constructor_super_ = cx.arena().make<ConstructorSuperSlot>();
    p->reference_ = reference;
    p->chunk_ = chunk;
    p->magic_ = magic;
    p->bytecode_ = std::move(bytecode);
    // Decoding reads the still-local `constants`, so it has to run before they are moved into the
    // prototype just below.
    p->decoded_ = DecodedCode::decode(p->bytecode_, constants, magic, step_handlers());
    p->constants_ = std::move(constants);
    p->prototypes_ = std::move(prototypes);
    p->static_vars_ = std::move(static_vars);
    p->heap_vars_ = std::move(heap_vars);
    p->register_count_ = uint32_t(max_register + 1);
    p->owned_heap_count_ = owned;
    return p;
}

// Heap-variable descriptors hold only indices, so they are the one table not marked here.
void Prototype::trace(gc::Tracer& t) const {
    t.mark(reference_.name);
    t.mark(chunk_);
    t.mark(magic_);
    for (const Value& c : constants_) c.trace(t);
    for (Prototype* p : prototypes_) t.mark(p);
    for (HeapCell* c : static_vars_) t.mark(c);
    t.mark(constructor_super_);
}

// Recursion is depth first: every child and its subtree is built and verified before this
// function's own `create` runs with them.
Prototype* build_prototype(Context& cx, PrototypeSource source, ChunkSourceMap* chunk, MagicSet* magic) {
    std::vector<Prototype*> children;
    children.reserve(source.functions.size());
    for (PrototypeSource& f : source.functions) children.push_back(build_prototype(cx, std::move(f), chunk, magic));
    std::vector<HeapCell*> statics;
    std::vector<HeapVarDescriptor> heap_vars;
    heap_vars.reserve(source.heap_vars.size());
    // Owned and UpValue entries are copied unchanged; each Static entry is replaced by the
    // position of a new cell, e.g. [Owned 0, Static x, Static y] becomes [Owned 0, Static 0,
    // Static 1].
    for (const PrototypeSource::HeapVar& v : source.heap_vars) {
        if (v.kind != HeapVarKind::Static) {
            heap_vars.push_back({v.kind, v.index});
            continue;
        }
        // The position must fit the descriptor's 16-bit index.
        if (statics.size() >= 65536) fatal("too many static variables in one function");
        heap_vars.push_back({HeapVarKind::Static, uint16_t(statics.size())});
        statics.push_back(HeapCell::create(cx, v.initial));
    }
    auto built = Prototype::create(cx, source.reference, chunk, magic, std::move(source.bytecode),
                                   std::move(source.constants), std::move(children), std::move(statics),
                                   std::move(heap_vars));
    if (!built) fatal("called `Result::unwrap()` on an `Err` value: " + built.error().debug());
    return *built;
}

}  // namespace anvil::vm
