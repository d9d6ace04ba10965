/*
 * Interns each distinct text once through the context and records the resulting string in the
 * keeper cell that the interner's pin roots, so repeated texts return the same pointer and every
 * interned string stays marked.
 */
#include "anvil/compiler/front_end/name_interner.hpp"

#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler {

void NameKeeper::trace(gc::Tracer& t) const {
    for (const vm::String* s : names_) t.mark(s);
}

NameInterner::NameInterner(vm::Context& cx) : cx_(&cx) {
    keeper_ = cx.arena().make<NameKeeper>();
    pin_ = cx.roots().stash(keeper_);
}

vm::String* NameInterner::intern(std::string_view text) {
    auto it = by_text_.find(text);
    if (it != by_text_.end()) return it->second;
    vm::String* s = vm::intern_string(*cx_, text);
    cx_->arena().write_barrier(keeper_);
    keeper_->names_.push_back(s);
    by_text_.emplace(s->view(), s);
    return s;
}

}  // namespace anvil::compiler
