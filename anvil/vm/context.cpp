#include "anvil/vm/context.hpp"

namespace anvil::vm {

void Context::trace(gc::Tracer& t) const { (void)t; }

Interpreter::Interpreter() : arena_(std::make_unique<gc::Arena>()) {
    context_ = arena_->make<Context>(*arena_);
    arena_->set_root(context_);
}

Interpreter::~Interpreter() {
    // Cells are dropped without finalizers; the interner goes with the context.
    arena_.reset();
}

}  // namespace anvil::vm
