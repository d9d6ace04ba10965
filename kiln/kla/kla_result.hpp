#pragma once
// The asset database's results: a value, or an error report whose root cause may be the TOML
// reader's error or a file's, kept whole so callers can inspect it (`cause<TomlError>()`,
// `is_missing_file`).

#include "anvil/util/error_report.hpp"
#include "anvil/util/regular_file.hpp"
#include "anvil/util/result.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

template <class T>
using KlaResult = anvil::Result<T, anvil::util::ErrorReport>;

// A report whose root cause is the TOML reader's error: on one line with its place first and its
// key after ("line 3, column 7: missing field `id` for key `asset`"), in full with the quoted line.
anvil::util::ErrorReport toml_report(TomlError error);

// A report of a file that could not be opened or read: its message is the cause alone ("Is a
// directory (os error 21)"; callers name the file in their context), and the error is kept so
// that `is_missing_file` can tell an absent file from one that is there but unreadable.
anvil::util::ErrorReport file_report(anvil::util::FileError error);

// Whether the report's root cause is a file (or archive entry) that does not exist, as opposed to
// one that exists and cannot be read: a reader falls back to another file only in the first case.
bool is_missing_file(const anvil::util::ErrorReport& report);

}  // namespace kiln::kla
