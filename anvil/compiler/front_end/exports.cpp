/*
 * Pulls a chunk's export items out of its top-level statements and indexes them by interned name.
 * `collect_exports` first splits the statements into found items and the rest, puts the rest back,
 * and then enters each found item under its index in `items_`. `export_name` and `export_span`
 * read the name and span from either alternative of the variant.
 */
#include "anvil/compiler/front_end/exports.hpp"

namespace anvil::compiler {

vm::String* export_name(const ExportItem& item) {
    if (auto* f = std::get_if<ast::stmt::Function>(&item)) return f->name;
    return std::get<GlobalVarExport>(item).name;
}

Span export_span(const ExportItem& item) {
    if (auto* f = std::get_if<ast::stmt::Function>(&item)) return f->function->span;
    return std::get<GlobalVarExport>(item).span;
}

std::string DuplicateExportError::display() const {
    return "export name is a duplicate of item #" + std::to_string(index);
}

std::string DuplicateExportError::debug() const {
    return "DuplicateExportError { index: " + std::to_string(index) + ", span: Span { start: " +
           std::to_string(span.start) + ", end: " + std::to_string(span.end) + " } }";
}

std::optional<uint32_t> ExportSet::find(const vm::String* name) const {
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

Result<void, DuplicateExportError> ExportSet::collect_exports(std::vector<ast::Statement>& statements,
                                                              bool export_functions) {
    std::vector<ExportItem> found;
    std::vector<ast::Statement> rest;
    rest.reserve(statements.size());
    for (ast::Statement& s : statements) {
        // A `globalvar` statement always yields an export, but only its name and span are kept and
        // the statement itself leaves the chunk; a function moves whole, and only when
        // `export_functions` is set.
        if (auto* g = s.as<ast::stmt::GlobalVar>()) found.push_back(GlobalVarExport{g->name, g->span});
        else if (auto* f = s.as<ast::stmt::Function>(); f && export_functions) found.push_back(std::move(*f));
        else rest.push_back(std::move(s));
    }
    // The statements are replaced before any duplicate check, so on an error the chunk has already
    // lost its export statements, and the items before the duplicate stay in the set.
    statements = std::move(rest);
    for (ExportItem& item : found) {
        auto index = uint32_t(items_.size());
        auto [it, inserted] = names_.emplace(export_name(item), index);
        // The error carries the index of the earlier item and the span of the later one: a second
        // `globalvar a;` reports the first one's index.
        if (!inserted) return unexpected(DuplicateExportError{it->second, export_span(item)});
        items_.push_back(std::move(item));
    }
    return {};
}

}  // namespace anvil::compiler
