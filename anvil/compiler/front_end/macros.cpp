/*
 * Macro handling in three stages. `collect_macros` squeezes each `#macro` line out of a chunk's
 * tokens into a `CollectedMacroSet`, keyed by name with an optional configuration.
 * `evaluate_macros` picks each name's binding for one configuration, orders macros so their
 * dependencies come first, and inlines their bodies while enforcing `kMaxMacroTokens`.
 * `expand_macros` then replaces identifier uses in a chunk's tokens with the evaluated bodies.
 */
#include "anvil/compiler/front_end/macros.hpp"

#include "anvil/util/bit_containers.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler {

std::string MacroError::display() const {
    switch (kind) {
    case MacroErrorKind::TrailingMacro: return "`#macro` must be at the beginning of a line";
    case MacroErrorKind::BadMacroName: return "bad or missing macro name, must be an identifier";
    case MacroErrorKind::DuplicateMacro: return "macro name is a duplicate of macro #" + std::to_string(index);
    case MacroErrorKind::ExpansionTooLarge:
        return "macro expansion exceeds " + std::to_string(kMaxMacroTokens) + " tokens";
    }
    return {};
}

std::string MacroError::debug() const {
    std::string k;
    switch (kind) {
    case MacroErrorKind::TrailingMacro: k = "TrailingMacro"; break;
    case MacroErrorKind::BadMacroName: k = "BadMacroName"; break;
    case MacroErrorKind::DuplicateMacro: k = "DuplicateMacro(" + std::to_string(index) + ")"; break;
    case MacroErrorKind::ExpansionTooLarge: k = "ExpansionTooLarge"; break;
    }
    return "MacroError { kind: " + k + ", span: Span { start: " + std::to_string(span.start) +
           ", end: " + std::to_string(span.end) + " } }";
}

std::string RecursiveMacro::display() const {
    return "macro #" + std::to_string(index) + " depends on itself recursively";
}

std::string RecursiveMacro::debug() const { return "RecursiveMacro(" + std::to_string(index) + ")"; }

// A binding for the given configuration wins over the default. When neither exists the name gives
// nullopt, even though it has an entry.
std::optional<uint32_t> CollectedMacroSet::resolve(const vm::String* name, const vm::String* config) const {
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    if (config) {
        auto c = it->second.configs.find(config);
        if (c != it->second.configs.end()) return c->second;
    }
    return it->second.default_index;
}

std::optional<uint32_t> MacroSet::find(const vm::String* name) const {
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

// The other set's indexes are shifted past this set's macros, and its names replace any of the
// same name here.
void MacroSet::extend(const MacroSet& other) {
    auto offset = uint32_t(macros_.size());
    macros_.insert(macros_.end(), other.macros_.begin(), other.macros_.end());
    for (const auto& [name, index] : other.names_) names_[name] = index + offset;
    pins_.insert(pins_.end(), other.pins_.begin(), other.pins_.end());
}

void MacroSet::keep_names(const NamePin& pin) { pins_.push_back(pin); }

namespace macros {

Result<void, MacroError> collect_macros(CollectedMacroSet& set, std::vector<Token>& tokens) {
    // Most chunks define no macro: leave their tokens alone. Otherwise the macro lines are
    // squeezed out in place (the write position never passes the read position).
    size_t i = 0;
    const size_t n = tokens.size();
    while (i < n && tokens[i].kind != TokenKind::Macro) ++i;
    if (i == n) return {};
    size_t out = i;
    while (i < n) {
        if (tokens[i].kind != TokenKind::Macro) {
            tokens[out++] = tokens[i++];
            continue;
        }
        // A `#macro` must be the chunk's first token or come right after a Newline token.
        if (i > 0 && tokens[i - 1].kind != TokenKind::Newline)
            return unexpected(MacroError{MacroErrorKind::TrailingMacro, tokens[i].span});
        Span span = tokens[i].span;
        ++i;
        auto name_at = [&](size_t k) -> Result<vm::String*, MacroError> {
            if (k >= n || tokens[k].kind != TokenKind::Identifier)
                return unexpected(MacroError{MacroErrorKind::BadMacroName, k < n ? tokens[k].span : Span::null()});
            return tokens[k].payload;
        };
        vm::String* name = ANVIL_TRY(name_at(i));
        vm::String* config = nullptr;
        span = span.combine(tokens[i].span);
        ++i;
        // In `#macro cfg:NAME body` the first identifier is the configuration and the second is
        // the macro name.
        if (i < n && tokens[i].kind == TokenKind::Colon) {
            config = name;
            name = ANVIL_TRY(name_at(i + 1));
            span = span.combine(tokens[i + 1].span);
            i += 2;
        }
        Macro macro{{}, name, config, span};
        // The body runs up to, but not including, the next Newline or Eof token, and the macro's
        // span grows to cover it.
        while (i < n && tokens[i].kind != TokenKind::Eof && tokens[i].kind != TokenKind::Newline) {
            macro.span = macro.span.combine(tokens[i].span);
            macro.tokens.push_back(tokens[i++]);
        }

        // Indexes count every macro collected into `set` so far, across chunks. A duplicate is the
        // same name with the same configuration, or a second default, and the error reports the
        // earlier macro's index.
        auto index = uint32_t(set.macros_.size());
        CollectedMacroSet::NameEntry& entry = set.names_[name];
        if (config) {
            auto [it, inserted] = entry.configs.emplace(config, index);
            if (!inserted) return unexpected(MacroError{MacroErrorKind::DuplicateMacro, macro.span, it->second});
        } else {
            if (entry.default_index)
                return unexpected(MacroError{MacroErrorKind::DuplicateMacro, macro.span, *entry.default_index});
            entry.default_index = index;
        }
        set.macros_.push_back(std::move(macro));
        // The token that ended the body stays: it keeps the next `#macro` at the start of a line.
    }
    // Drops the tail left behind once the macro lines are squeezed out.
    tokens.resize(out);
    return {};
}

Result<MacroSet, MacroEvaluationError> evaluate_macros(const CollectedMacroSet& set, const vm::String* config,
                                                       const std::function<bool(const vm::String*)>& is_special) {
    const std::vector<Macro>& macros = set.macros();
    const size_t n = macros.size();
    // The macro an identifier of a body stands for, if any.
    auto use_of = [&](const Token& t) -> std::optional<uint32_t> {
        if (t.kind != TokenKind::Identifier) return std::nullopt;
        auto m = set.resolve(t.payload, config);
        if (!m || is_special(t.payload)) return std::nullopt;
        return m;
    };

    // Dependency order by an explicit depth-first walk; a macro taken again after its pending
    // dependencies always completes, so seeing it "visiting" twice means a cycle.
    util::BitSlice done(n), visiting(n);
    std::vector<uint32_t> stack;
    stack.reserve(n);
    // Every macro is seeded, including those not bound for `config`, so all of them are checked
    // for cycles.
    for (size_t i = 0; i < n; ++i) stack.push_back(uint32_t(i));
    std::vector<uint32_t> order;
    order.reserve(n);
    while (!stack.empty()) {
        uint32_t m = stack.back();
        stack.pop_back();
        if (done.get(m)) continue;
        bool pending = false;
        for (const Token& t : macros[m].tokens) {
            auto dep = use_of(t);
            if (!dep || done.get(*dep)) continue;
            if (!pending) {
                pending = true;
                // A macro pops again only after its dependencies were pushed above it. Trace: A
                // uses B and B uses A; popping B pushes B and A, then A pushes A and B; B pops
                // while still visiting, so it is reported as recursive.
                if (visiting.get(m)) return unexpected(MacroEvaluationError(RecursiveMacro{m}));
                visiting.set(m);
                stack.push_back(m);
            }
            stack.push_back(*dep);
        }
        if (!pending) {
            done.set(m);
            order.push_back(m);
        }
    }

    MacroSet result;
    result.macros_.resize(n);
    util::BitSlice evaluated(n);
    // Never reset between macros, so the limit bounds the combined size of all evaluated bodies.
    uint64_t total = 0;
    for (uint32_t m : order) {
        const Macro& macro = macros[m];
        std::vector<MacroToken> body;
        for (const Token& t : macro.tokens) {
            if (auto dep = use_of(t)) {
                // Dependencies always come earlier in `order`, so this only fires if that ordering
                // breaks.
                if (!evaluated.get(*dep)) fatal("bad macro evaluation order");
                const auto& inner = result.macros_[*dep].body;
                total += inner.size();
                // Stops copying at once; the check after the loop then reports macro `m`.
                if (total > kMaxMacroTokens) break;
                body.insert(body.end(), inner.begin(), inner.end());
            } else {
                ++total;
                body.push_back(MacroToken{t.kind, t.payload});
            }
        }
        if (total > kMaxMacroTokens)
            return unexpected(MacroEvaluationError(MacroError{MacroErrorKind::ExpansionTooLarge, macro.span, m}));
        result.macros_[m] = EvaluatedMacro{macro.name, std::move(body)};
        evaluated.set(m);
    }
    // Macros not bound for `config` are still evaluated but are kept out of the name map.
    for (uint32_t m = 0; m < n; ++m) {
        // Only the name's binding for the active configuration enters the map.
        if (set.resolve(macros[m].name, config) == m) result.names_[macros[m].name] = m;
    }
    return result;
}

Result<void, MacroError> expand_macros(const MacroSet& set, std::vector<Token>& tokens) {
    // With no names nothing can match, so the tokens are left untouched.
    if (set.empty_names()) return {};
    // First find the uses and the size of the result, so the new vector is allocated once.
    std::vector<std::pair<size_t, uint32_t>> uses;
    uint64_t size = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Identifier) continue;
        auto m = set.find(tokens[i].payload);
        if (!m) continue;
        uses.emplace_back(i, *m);
        // Each use replaces one token with the whole body. For example, 10 tokens with one use of
        // a 3-token body give 12, and an empty body shrinks the vector.
        size = size - 1 + set.macros()[*m].body.size();
        if (size > kMaxMacroTokens) return unexpected(MacroError{MacroErrorKind::ExpansionTooLarge, tokens[i].span});
    }
    if (uses.empty()) return {};
    std::vector<Token> out;
    out.reserve(size);
    size_t next = 0;
    for (const auto& [at, m] : uses) {
        out.insert(out.end(), tokens.begin() + ptrdiff_t(next), tokens.begin() + ptrdiff_t(at));
        Span span = tokens[at].span;
        // Bodies are already fully inlined, so there is no rescanning, and every inserted token
        // carries the span of the use it replaces.
        for (const MacroToken& b : set.macros()[m].body) out.push_back(Token{b.kind, b.payload, span});
        next = at + 1;
    }
    // Copies the tokens after the last use.
    out.insert(out.end(), tokens.begin() + ptrdiff_t(next), tokens.end());
    tokens = std::move(out);
    return {};
}

}  // namespace macros

}  // namespace anvil::compiler
