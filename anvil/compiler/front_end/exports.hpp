#pragma once
// Exports: the chunk-level items that become globals of every script. Every top-level
// `globalvar name;` statement is one, and every top-level function declaration of a chunk whose
// `export_functions` flag is set. They move out of the chunk's statements into the compile's set.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

using util::Span;

struct GlobalVarExport {
    vm::String* name;
    Span span;
};

// A whole top-level function declaration, or a `globalvar` name.
using ExportItem = std::variant<ast::stmt::Function, GlobalVarExport>;

vm::String* export_name(const ExportItem& item);
// The span of the statement the item came from.
Span export_span(const ExportItem& item);

struct DuplicateExportError {
    uint64_t index;  // of the earlier item of that name
    Span span;

    std::string display() const;
    std::string debug() const;
};

class ExportSet {
public:
    const std::vector<ExportItem>& items() const { return items_; }
    std::vector<ExportItem>& items() { return items_; }
    size_t size() const { return items_.size(); }
    std::optional<uint32_t> find(const vm::String* name) const;

    // Moves a chunk's export items out of its top-level statements, in statement order; the other
    // statements keep their order.
    Result<void, DuplicateExportError> collect_exports(std::vector<ast::Statement>& statements, bool export_functions);

private:
    std::vector<ExportItem> items_;
    std::unordered_map<const vm::String*, uint32_t> names_;
};

}  // namespace anvil::compiler
