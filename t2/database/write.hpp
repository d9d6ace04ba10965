#pragma once
// Fact writes: the `writes` entries of conversations, lines and schedules. A write sets a fact, or
// adds to or subtracts from a numeric one, and may undo itself after a while of game time. Its
// value is fully known at compile time; its name may still hold queries that the runtime
// answers from the fact database.

#include <cstdint>
#include <optional>

#include "t2/program/program.hpp"
#include "t2/facts/fact_parser.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

struct Write {
    Template name;  // one text part when known at compile time
    WorldFact value;
    WriteOperator op = WriteOperator::Set;
    std::optional<FactParser> parser;  // the one that read the value
    std::optional<uint64_t> expires;   // seconds of game time until it is undone; none: never
};

// Compiles one `writes` entry, or records its problems and gives none.
std::optional<Write> compile_write(PropertyTable table, const ResolutionScope& scope, const Program& program);

}  // namespace t2
