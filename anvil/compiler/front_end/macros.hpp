#pragma once
// `#macro [CONFIG:]NAME body` definitions: collected out of every chunk's tokens, evaluated
// together for the compile's active configuration (macros used in other macros' bodies are
// expanded in dependency order), then expanded into each chunk's tokens before it is parsed.
// Macros work on tokens: a use is an identifier token, replaced by the body's tokens.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/compiler/front_end/token.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

// The most tokens all evaluated macro bodies of a compile may hold together, and the most tokens
// one chunk may have after expansion: macros that use each other can grow exponentially.
inline constexpr uint64_t kMaxMacroTokens = uint64_t(1) << 22;

enum class MacroErrorKind : uint8_t {
    TrailingMacro,
    BadMacroName,
    DuplicateMacro,  // `index`: the earlier macro
    // Evaluated bodies or an expanded chunk would exceed `kMaxMacroTokens`.
    ExpansionTooLarge,
};

struct MacroError {
    MacroErrorKind kind;
    Span span;
    // `DuplicateMacro`: the earlier definition. `ExpansionTooLarge` from evaluation: the macro
    // whose body grew too large (the error belongs to the chunk that defined it).
    uint64_t index = 0;

    std::string display() const;
    std::string debug() const;
};

// A macro that (through other macros) uses itself.
struct RecursiveMacro {
    uint64_t index;

    std::string display() const;
    std::string debug() const;
};

class CollectedMacroSet;
class MacroSet;
struct Macro;

namespace macros {
// A failure of evaluation: a recursive macro, or bodies that grow past `kMaxMacroTokens`.
using MacroEvaluationError = std::variant<RecursiveMacro, MacroError>;

Result<void, MacroError> collect_macros(CollectedMacroSet& set, std::vector<Token>& tokens);
Result<MacroSet, MacroEvaluationError> evaluate_macros(const CollectedMacroSet& set, const vm::String* config,
                                                       const std::function<bool(const vm::String*)>& is_special);
}  // namespace macros

// One definition as collected.
struct Macro {
    std::vector<Token> tokens;  // the body; may be empty
    vm::String* name;
    vm::String* config;  // null for the name's default
    Span span;           // `#macro` .. the last body token (or the name)
};

// A body token of an evaluated macro: expansion gives it the span of the use.
struct MacroToken {
    TokenKind kind;
    vm::String* payload;
};

struct EvaluatedMacro {
    vm::String* name;
    std::vector<MacroToken> body;
};

// The macros of every chunk of a compile, as collected, in definition order.
class CollectedMacroSet {
public:
    struct NameEntry {
        std::optional<uint32_t> default_index;
        std::unordered_map<const vm::String*, uint32_t> configs;
    };

    const std::vector<Macro>& macros() const { return macros_; }
    size_t size() const { return macros_.size(); }
    // The macro the name resolves to in the configuration: its definition for that configuration,
    // else its default.
    std::optional<uint32_t> resolve(const vm::String* name, const vm::String* config) const;

private:
    friend Result<void, MacroError> macros::collect_macros(CollectedMacroSet& set, std::vector<Token>& tokens);
    std::vector<Macro> macros_;
    std::unordered_map<const vm::String*, NameEntry> names_;
};

// Evaluated macros: every collected macro at its index with its fully expanded body, and for each
// name the one macro that applies in the configuration the set was evaluated for.
class MacroSet {
public:
    const std::vector<EvaluatedMacro>& macros() const { return macros_; }
    size_t size() const { return macros_.size(); }
    bool empty_names() const { return names_.empty(); }
    std::optional<uint32_t> find(const vm::String* name) const;

    // Appends the other set's macros after this set's and takes over its name bindings, shifted
    // to the new positions; a name bound in both now means the other set's macro. Each name keeps
    // the definition the other set chose for its configuration.
    void extend(const MacroSet& other);

    // Keeps the interner of the names alive as long as this set (sets outlive their compile).
    void keep_names(const NamePin& pin);

private:
    friend Result<MacroSet, macros::MacroEvaluationError> macros::evaluate_macros(
        const CollectedMacroSet&, const vm::String*, const std::function<bool(const vm::String*)>&);
    std::vector<EvaluatedMacro> macros_;
    std::unordered_map<const vm::String*, uint32_t> names_;
    std::vector<NamePin> pins_;
};

namespace macros {

// Moves every `#macro` line of one chunk's tokens into the set (the line break ending each
// definition stays). Called once per chunk, in chunk order, with one set per compile.
Result<void, MacroError> collect_macros(CollectedMacroSet& set, std::vector<Token>& tokens);

// Evaluates every collected macro for the active configuration. Identifiers that are specials
// (names the host or an earlier compile owns) are never treated as macro uses inside bodies.
Result<MacroSet, MacroEvaluationError> evaluate_macros(const CollectedMacroSet& set, const vm::String* config,
                                                       const std::function<bool(const vm::String*)>& is_special);

// Replaces every identifier that names a macro of the set by the macro's body, whose tokens take
// the identifier's span. One pass: inserted bodies are not scanned again.
Result<void, MacroError> expand_macros(const MacroSet& set, std::vector<Token>& tokens);

}  // namespace macros

}  // namespace anvil::compiler
