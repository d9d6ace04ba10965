#pragma once
// ExportMagic: the read-only global behind an exported function. Its value lives in a heap cell:
// the compile first publishes every exported name over one shared cell holding undefined (so code
// compiled earlier can already refer to the name's position), then replaces each entry by one over
// the function's closure once that is built.

#include "anvil/vm/magic.hpp"
#include "anvil/vm/prototype.hpp"

namespace anvil::compiler {

class ExportMagic final : public vm::Magic {
public:
    // The cell's value never changes afterwards, so the dispatch loop may read it directly.
    explicit ExportMagic(vm::HeapCell* cell) : cell_(cell) { constant_ = &cell_->get(); }
    static ExportMagic* create(vm::Context& cx, vm::HeapCell* cell);

    Result<vm::Value, vm::RuntimeError> get(vm::Context&) override { return cell_->get(); }
    Result<void, vm::RuntimeError> set(vm::Context&, const vm::Value&) override {
        return unexpected(vm::RuntimeError(vm::MagicReadOnly{}));
    }
    bool read_only() const override { return true; }
    vm::HeapCell* cell() const { return cell_; }

    void trace(gc::Tracer& t) const override { t.mark(cell_); }

private:
    vm::HeapCell* cell_;
};

}  // namespace anvil::compiler
