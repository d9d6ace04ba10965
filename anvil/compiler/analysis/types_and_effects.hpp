#pragma once
// Types and effects: for every instruction of the reachable blocks, what category of value it
// yields, whether it may raise a runtime error and what it does to state. An instruction has an
// effect (dead code elimination keeps it even when nothing reads its value) when it writes a
// variable or a shadow variable, writes state, or may fail; a read alone is no effect.

#include <cstdint>
#include <optional>

#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::analysis {

enum class ValueType : uint8_t { Undefined, Number, String, Object, Array, Closure, Any };

enum class StateEffect : uint8_t { None, Read, Write };

struct VariableEffect {
    enum class Kind : uint8_t { None, Write, Any };
    Kind kind = Kind::None;
    ir::VarId var;  // Write only
};

struct ShadowEffect {
    enum class Kind : uint8_t { None, Read, Write };
    Kind kind = Kind::None;
    ir::ShadowVar shadow;
};

struct InstFacts {
    std::optional<ValueType> ty;  // absent exactly for kinds without a value
    bool may_fail = false;
    StateEffect state_effect = StateEffect::None;
    VariableEffect variable_effect;
    ShadowEffect shadow_effect;

    bool has_effect() const {
        return variable_effect.kind != VariableEffect::Kind::None || shadow_effect.kind == ShadowEffect::Kind::Write ||
               state_effect == StateEffect::Write || may_fail;
    }
};

struct TypesAndEffects {
    // Every instruction in a reachable block.
    util::SecondaryMap<ir::InstId, InstFacts> facts;
    // Every reachable block whose exit is a branch: whether its condition may fail.
    util::SecondaryMap<ir::BlockId, bool> branch_may_fail;

    const InstFacts& operator[](ir::InstId id) const { return facts[id]; }
};

// Whether a branch on `condition` may raise a runtime error: an ordering comparison of operands
// not both known to be numbers. The operands must have facts.
bool branch_may_fail(const TypesAndEffects& te, const ir::BranchCondition& condition);

// A phi at a loop header takes in the values that arrive over back edges too: the facts are
// iterated to a fixed point, so no phi is typed narrower than a value it can yield.
TypesAndEffects types_and_effects(const ir::Function& f);

}  // namespace anvil::compiler::analysis
