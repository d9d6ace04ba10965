/*
 * Allocates an ExportMagic over a given heap cell in the context's arena.
 */
#include "anvil/compiler/export_magic.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::compiler {

ExportMagic* ExportMagic::create(vm::Context& cx, vm::HeapCell* cell) { return cx.arena().make<ExportMagic>(cell); }

}  // namespace anvil::compiler
