#pragma once
// Prototypes: compiled functions as the virtual machine keeps them. `Prototype::create` checks every
// instruction against the prototype's tables once, so the dispatch loop can index constants, heap
// variables, sub-prototypes and magic values without checking again.

#include <cstdint>
#include <string>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/util/span.hpp"
#include "anvil/vm/instructions/bytecode.hpp"
#include "anvil/vm/instructions/decoded_code.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class ChunkSourceMap;
class Context;
class MagicSet;
class Object;
class String;

// What a function was lowered from.
struct FunctionRef {
    enum class Kind : uint8_t { Named, Expression, Chunk };
    Kind kind = Kind::Chunk;
    String* name = nullptr;  // Named only
    util::Span span;         // Named and Expression

    static FunctionRef named(String* name, util::Span span) { return {Kind::Named, name, span}; }
    static FunctionRef expression(util::Span span) { return {Kind::Expression, nullptr, span}; }
    static FunctionRef chunk() { return {}; }
};

// A heap variable shared between calls or closures: statics and captured variables.
class HeapCell final : public gc::Cell {
public:
    explicit HeapCell(const Value& v) : value_(v) {}
    static HeapCell* create(Context& cx, const Value& v);
    const Value& get() const { return value_; }
    void set(Context& cx, const Value& v);
    // For a cell made in the same mutation, or one already barriered.
    void set_raw(const Value& v) { copy_value(value_, v); }
    void trace(gc::Tracer& t) const override { value_.trace(t); }

private:
    Value value_;
};

// Holds a prototype's constructor super object once `__init_constructor_super` made it.
class ConstructorSuperSlot final : public gc::Cell {
public:
    Object* object = nullptr;
    void trace(gc::Tracer& t) const override;
};

enum class HeapVarKind : uint16_t { Owned = 0, Static = 1, UpValue = 2 };

struct HeapVarDescriptor {
    HeapVarKind kind;
    uint16_t index;  // Owned: own slot; Static: entry of `static_vars`; UpValue: enclosing list entry
    friend bool operator==(const HeapVarDescriptor&, const HeapVarDescriptor&) = default;
};

struct PrototypeError {
    enum class Kind : uint8_t {
        InstructionOverflow,  // a = instruction number
        PrototypeOverflow,    // a = 65536
        BadStaticIdx,         // a = heap index
        BadUpValueIdx,        // a = heap index, b = prototype index
        BadConstIdx,          // a = constant, b = instruction
        BadHeapIdx,           // a = heap index, b = instruction
        BadProtoIdx,          // a = prototype index, b = instruction
        BadMagicIdx,          // a = magic index, b = instruction
        FieldIsNotString,     // a = constant, b = instruction
        IndexIsNotUsize,      // a = constant, b = instruction
        ResetSharedHeap,      // a = heap index, b = instruction
    };
    Kind kind;
    uint64_t a = 0;
    uint64_t b = 0;

    // "BadConstIdx(C3, I5)", "BadUpValueIdx(H3, P0)", "PrototypeOverflow(65536)"
    std::string debug() const;
    friend bool operator==(const PrototypeError&, const PrototypeError&) = default;
};

class Prototype final : public gc::Cell {
public:
    // Verifies the instructions against the tables and builds the prototype.
    static Result<Prototype*, PrototypeError> create(Context& cx, FunctionRef reference, ChunkSourceMap* chunk,
                                                     MagicSet* magic, ByteCode bytecode, std::vector<Value> constants,
                                                     std::vector<Prototype*> prototypes,
                                                     std::vector<HeapCell*> static_vars,
                                                     std::vector<HeapVarDescriptor> heap_vars);

    const FunctionRef& reference() const { return reference_; }
    ChunkSourceMap* chunk() const { return chunk_; }
    MagicSet* magic() const { return magic_; }
    const ByteCode& bytecode() const { return bytecode_; }
    // The bytecode as the dispatch loop runs it, decoded when the prototype was made.
    const DecodedCode& decoded() const { return decoded_; }
    const std::vector<Value>& constants() const { return constants_; }
    const std::vector<Prototype*>& prototypes() const { return prototypes_; }
    const std::vector<HeapCell*>& static_vars() const { return static_vars_; }
    const std::vector<HeapVarDescriptor>& heap_vars() const { return heap_vars_; }
    ConstructorSuperSlot* constructor_super() const { return constructor_super_; }
    // One more than the highest register any instruction names (0 when none does).
    uint32_t register_count() const { return register_count_; }
    // Heap slots each call reserves: one more than the highest `Owned` index.
    uint32_t owned_heap_count() const { return owned_heap_count_; }

    void trace(gc::Tracer& t) const override;

private:
    friend class gc::Arena;
    Prototype() = default;

    FunctionRef reference_;
    ChunkSourceMap* chunk_ = nullptr;
    MagicSet* magic_ = nullptr;
    ByteCode bytecode_;
    DecodedCode decoded_;
    std::vector<Value> constants_;
    std::vector<Prototype*> prototypes_;
    std::vector<HeapCell*> static_vars_;
    std::vector<HeapVarDescriptor> heap_vars_;
    ConstructorSuperSlot* constructor_super_ = nullptr;
    uint32_t register_count_ = 0;
    uint32_t owned_heap_count_ = 0;
};

// Code generation's output for one function, in the virtual machine's terms: constants are already
// values (undefined, boolean, integer, float or interned string), and a static variable carries its
// initial value instead of an index.
struct PrototypeSource {
    struct HeapVar {
        HeapVarKind kind;
        uint16_t index;  // Owned and UpValue
        Value initial;   // Static
    };
    FunctionRef reference;
    ByteCode bytecode;
    std::vector<Value> constants;
    std::vector<PrototypeSource> functions;  // nested functions in declaration order
    std::vector<HeapVar> heap_vars;
};

// Builds the prototype of a function and, inside it, of its whole tree (children first). A
// verification failure is a fault of code generation and stops the program.
Prototype* build_prototype(Context& cx, PrototypeSource source, ChunkSourceMap* chunk, MagicSet* magic);

}  // namespace anvil::vm
