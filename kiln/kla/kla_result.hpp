#pragma once
// The asset database's results: a value, or an error report whose root cause may be the TOML
// reader's error, kept whole so callers can inspect it (`cause<TomlError>()`).

#include "anvil/util/error_report.hpp"
#include "anvil/util/result.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

template <class T>
using KlaResult = anvil::Result<T, anvil::util::ErrorReport>;

// A report whose root cause is the TOML reader's error: on one line with its place first and its
// key after ("line 3, column 7: missing field `id` for key `asset`"), in full with the quoted line.
anvil::util::ErrorReport toml_report(TomlError error);

}  // namespace kiln::kla
