#pragma once
// `std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, node)`: one lambda per
// alternative of a syntax-tree or error variant.

namespace anvil::compiler {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace anvil::compiler
