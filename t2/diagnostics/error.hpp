#pragma once
// Dialogue diagnostics: every problem found in a source is an error value of a known kind paired
// with the span it is about, handed at once to the error emitter installed for the process. The
// emitter keeps them; after all sources are compiled it renders them and counts the errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/diagnostic_render.hpp"
#include "anvil/util/result.hpp"
#include "t2/diagnostics/source_span.hpp"

namespace t2 {

// Ordered by code: errors before warnings.
enum class Severity : uint8_t { Error = 0, Warning = 2 };

// The interface of every error kind.
class T2Error {
public:
    virtual ~T2Error() = default;

    // The kind's type name, such as "MismatchedTypes".
    virtual std::string_view type_name() const = 0;
    // The type name with the kind's fields, such as `MismatchedTypes { expected: "Table", ... }`.
    virtual std::string debug() const { return std::string(type_name()); }
    // The display text, shown as the diagnostic's message.
    virtual std::string message() const = 0;
    // The text shown at the span.
    virtual std::string label() const = 0;
    virtual Severity severity() const { return Severity::Error; }
    // Further texts, each shown as a secondary label at the same span.
    virtual std::vector<std::string> notes() const { return {}; }
    // The byte the error is about, where the span is wider than that place.
    virtual std::optional<uint64_t> focus() const { return std::nullopt; }

    template <class E>
    const E* as() const {
        return dynamic_cast<const E*>(this);
    }
    template <class E>
    bool is() const {
        return as<E>() != nullptr;
    }
};

struct ErrorRecord {
    SourceSpan span;
    std::unique_ptr<T2Error> error;
};

// Keeps recorded diagnostics and renders them.
class ErrorEmitter {
public:
    virtual ~ErrorEmitter() = default;
    virtual std::string_view type_name() const = 0;
    virtual void record(ErrorRecord record) = 0;
    // Renders what was recorded, reading the files from `sources`; returns how many diagnostics
    // count as errors, or none when that is 0.
    virtual std::optional<uint64_t> emit(const anvil::util::DiagnosticSources& sources) = 0;

    template <class E>
    E* as() {
        return dynamic_cast<E*>(this);
    }
};

// Installs the process's emitter. The slot is set once: a second installation fails with
// "unknown error", one racing another thread's installation with "initialized"; the emitter
// given is dropped then.
anvil::Result<void, std::string> set_error_emitter(std::unique_ptr<ErrorEmitter> emitter);

// The installed emitter; until one is installed, a stand-in whose every use stops the program
// with "error emitter not set up!".
ErrorEmitter& error_emitter();

// Records a diagnostic with the installed emitter.
void record_error(SourceSpan span, std::unique_ptr<T2Error> error);

template <class E, class... Args>
void report(SourceSpan span, Args&&... args) {
    record_error(span, std::make_unique<E>(std::forward<Args>(args)...));
}

}  // namespace t2
