#include "anvil/vm/context.hpp"

#include "anvil/vm/object.hpp"
#include "anvil/vm/registry.hpp"

namespace anvil::vm {

void Context::trace(gc::Tracer& t) const {
    t.mark(globals_);
    t.mark(registry_);
}

Interpreter::Interpreter() : arena_(std::make_unique<gc::Arena>()) {
    context_ = arena_->make<Context>(*arena_);
    arena_->set_root(context_);
    context_->globals_ = Object::create(*context_);
    context_->registry_ = arena_->make<Registry>();
}

Interpreter::~Interpreter() {
    // Cells are dropped without finalizers; the interner goes with the context.
    arena_.reset();
}

}  // namespace anvil::vm
