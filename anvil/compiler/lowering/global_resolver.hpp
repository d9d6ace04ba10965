#pragma once
// What the lowering asks the compile about names that no scope declares: whether a local may be
// declared under a name (not when an enum of the compile bears it), and what kind of global a name
// is. A name the `MagicSet` holds is a magic (writable or read-only); a name of the export-name set
// (the compile's `globalvar`s) a field of the global object; any other name a field of `this`.

#include <cstdint>
#include <unordered_set>

namespace anvil::vm {
class MagicSet;
class String;
}  // namespace anvil::vm

namespace anvil::compiler {

enum class GlobalKind : uint8_t { WritableMagic = 0, ReadOnlyMagic = 1, NotGlobal = 2, ExportName = 3 };

class GlobalResolver {
public:
    virtual ~GlobalResolver() = default;
    virtual bool declaration_allowed(const vm::String* name) const = 0;
    virtual GlobalKind global_kind(const vm::String* name) const = 0;
};

using NameSet = std::unordered_set<const vm::String*>;

// The resolver over the compile's tables: the names of its enums, its export names and its
// `MagicSet` (any of them may be absent). The tables are borrowed, not copied.
class TableGlobalResolver final : public GlobalResolver {
public:
    TableGlobalResolver(const NameSet* enum_names, const NameSet* export_names, const vm::MagicSet* magics)
        : enum_names_(enum_names), export_names_(export_names), magics_(magics) {}

    bool declaration_allowed(const vm::String* name) const override;
    GlobalKind global_kind(const vm::String* name) const override;

private:
    const NameSet* enum_names_;
    const NameSet* export_names_;
    const vm::MagicSet* magics_;
};

}  // namespace anvil::compiler
