#pragma once
// The error of a zell parse: always of severity error, with a message and at most one label, a
// primary one on the byte range of the offending token in the parsed source.

#include <cstddef>
#include <optional>
#include <string>

namespace zell {

struct DiagnosticLabel {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string message;

    friend bool operator==(const DiagnosticLabel&, const DiagnosticLabel&) = default;
};

struct Diagnostic {
    std::string message;
    std::optional<DiagnosticLabel> label;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace zell
