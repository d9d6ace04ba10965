/*
 * Answers the lowering's questions about undeclared names from the borrowed tables, treating each
 * absent table as empty.
 */
#include "anvil/compiler/lowering/global_resolver.hpp"

#include "anvil/vm/magic.hpp"

namespace anvil::compiler {

bool TableGlobalResolver::declaration_allowed(const vm::String* name) const {
    return !(enum_names_ && enum_names_->count(name));
}

GlobalKind TableGlobalResolver::global_kind(const vm::String* name) const {
    if (magics_) {
        // Magics are checked before export names, so a name in both counts as a magic.
        if (auto position = magics_->find(name))
            return magics_->at(*position)->read_only() ? GlobalKind::ReadOnlyMagic : GlobalKind::WritableMagic;
    }
    if (export_names_ && export_names_->count(name)) return GlobalKind::ExportName;
    return GlobalKind::NotGlobal;
}

}  // namespace anvil::compiler
