#pragma once
// The value of a world fact: a text, a 32-bit float, a 64-bit integer, or undefined (also what an
// absent fact reads as). Numbers and booleans written in dialogue sources become floats; parsed
// time texts, day and season names and the clock facts are integers.

#include <cstdint>
#include <string>
#include <variant>

namespace t2 {

struct WorldFact {
    struct Undefined {
        friend bool operator==(Undefined, Undefined) = default;
    };
    using Value = std::variant<std::string, float, int64_t, Undefined>;

    Value value = Undefined{};
};

}  // namespace t2
