/*
 * Defines `Action`'s defaulted copy, move and destructor out of line. Equality compares payloads,
 * so both kind and value must match.
 */
#include "t2/action/action.hpp"

namespace t2 {

Action::Action(const Action& other) = default;
Action::Action(Action&& other) noexcept = default;
Action& Action::operator=(const Action& other) = default;
Action& Action::operator=(Action&& other) noexcept = default;
Action::~Action() = default;

bool operator==(const Action& a, const Action& b) { return a.payload == b.payload; }

}  // namespace t2
