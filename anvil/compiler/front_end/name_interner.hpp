#pragma once
// Interns the names and literal texts of a compile and keeps them alive.
//
// Tokens, syntax trees, macro and enum tables refer to interned `String` cells by raw pointer so
// that names compare by identity. A compile input lives across collector safe points (chunks are
// added one by one before the compile runs), so every string it interns is held by a heap cell
// rooted in the dynamic root set for as long as some `NamePin` of it exists.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "anvil/gc/cell.hpp"
#include "anvil/gc/dynamic_roots.hpp"

namespace anvil::vm {
class Context;
class String;
}  // namespace anvil::vm

namespace anvil::compiler {

// The heap cell that holds the strings; only `NameInterner` adds to it.
class NameKeeper final : public gc::Cell {
public:
    void trace(gc::Tracer& t) const override;

private:
    friend class NameInterner;
    std::vector<const vm::String*> names_;
};

// A counted handle that keeps every name of one interner alive; tables that outlive their
// compile input hold one.
using NamePin = gc::DynamicRoot<NameKeeper>;

class NameInterner {
public:
    explicit NameInterner(vm::Context& cx);
    NameInterner(const NameInterner&) = delete;
    NameInterner& operator=(const NameInterner&) = delete;
    NameInterner(NameInterner&&) = default;
    NameInterner& operator=(NameInterner&&) = default;

    vm::String* intern(std::string_view text);
    vm::Context& context() const { return *cx_; }
    const NamePin& pin() const { return pin_; }
    size_t size() const { return by_text_.size(); }

private:
    vm::Context* cx_;
    NameKeeper* keeper_;
    NamePin pin_;
    // Keys view the strings' own bytes, which live as long as the kept cells.
    std::unordered_map<std::string_view, vm::String*> by_text_;
};

}  // namespace anvil::compiler
