#pragma once
// Enums of a compile. After a chunk is parsed its `enum` declarations move out of its statements
// into the compile's `DeclaredEnumSet`; once every chunk is parsed, all variants of all enums are
// evaluated together (a variant may refer to variants of enums of any chunk, in any order), giving
// the `EnumSet` whose values replace `Enum.Variant` expressions in the trees.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

using util::Span;

struct SpannedName {
    vm::String* inner;
    Span span;
};

struct DeclaredVariant {
    SpannedName name;
    ast::OptionalBox<ast::Expression> value;
    Span span;  // the name .. the end of the value
};

struct DeclaredEnum {
    SpannedName name;
    std::vector<DeclaredVariant> variants;
    Span span;  // the whole declaration
};

struct EvaluatedVariant {
    SpannedName name;
    int64_t value;
};

struct EvaluatedEnum {
    SpannedName name;
    std::vector<EvaluatedVariant> variants;
};

enum class EnumErrorKind : uint8_t {
    DuplicateEnum,  // `earlier`: the index of the enum of the same name
    DuplicateVariantName,
};

struct EnumError {
    EnumErrorKind kind;
    Span span;
    uint64_t earlier = 0;

    std::string display() const;
    std::string debug() const;
};

enum class EnumResolutionErrorKind : uint8_t {
    RecursiveEnumVariant,
    EnumVariantNotConstantInteger,
};

// A variant whose value cannot be computed. Indexes count the compile's own enums only.
struct EnumResolutionError {
    EnumResolutionErrorKind kind;
    uint32_t enum_index;
    uint32_t variant_index;

    std::string display() const;
    std::string debug() const;
};

enum class EnumEvaluationErrorKind : uint8_t {
    BadVariant,  // `Enum.Name` where the enum has no variant `Name`
    NoVariant,   // an enum name used without a variant
};

// A bad reference to an enum in a syntax tree.
struct EnumEvaluationError {
    EnumEvaluationErrorKind kind;
    uint32_t enum_index;
    Span span;

    std::string display() const;
    std::string debug() const;
};

using VariantDict = std::unordered_map<const vm::String*, uint32_t>;

// The tables both forms of enum set share: enums by index, a variant dictionary per enum and the
// enum names. Enum and variant names are interned strings, looked up by identity.
template <class Enum>
class BasicEnumSet {
public:
    const std::vector<Enum>& enums() const { return enums_; }
    size_t size() const { return enums_.size(); }
    bool empty() const { return enums_.empty(); }
    std::optional<uint32_t> find_enum(const vm::String* name) const {
        auto it = enum_dict_.find(name);
        if (it == enum_dict_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<uint32_t> find_variant(uint32_t enum_index, const vm::String* name) const {
        const VariantDict& dict = variant_dicts_[enum_index];
        auto it = dict.find(name);
        if (it == dict.end()) return std::nullopt;
        return it->second;
    }

protected:
    std::vector<Enum> enums_;
    std::vector<VariantDict> variant_dicts_;  // one per enum, same order
    std::unordered_map<const vm::String*, uint32_t> enum_dict_;
};

class EnumSet;

// Enums as declared, with their value expressions.
class DeclaredEnumSet : public BasicEnumSet<DeclaredEnum> {
public:
    // Moves the `enum` declarations out of a chunk's top-level statements (the others keep their
    // order) into the set.
    Result<void, EnumError> add_declarations(std::vector<ast::Statement>& statements);

    // Computes every variant of every enum; the declared set is left as it was.
    Result<EnumSet, EnumResolutionError> evaluate() const;
};

// Enums with every variant's integer value.
class EnumSet : public BasicEnumSet<EvaluatedEnum> {
public:
    // Appends one enum and enters its name (replacing an enum of the same name in the name
    // index); returns its index.
    uint32_t insert(EvaluatedEnum e);
    // Inserts the other set's enums one by one, in order.
    void extend(const EnumSet& other);

    int64_t value(uint32_t enum_index, uint32_t variant_index) const {
        return enums_[enum_index].variants[variant_index].value;
    }

    // Keeps the interner of the names alive as long as this set (sets outlive their compile).
    void keep_names(const NamePin& pin) { pins_.push_back(pin); }

private:
    friend class DeclaredEnumSet;
    std::vector<NamePin> pins_;
};

}  // namespace anvil::compiler
