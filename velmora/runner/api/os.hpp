#pragma once
// The `os` module: files, folders and byte buffers inside LOCAL_DIR, data files read by name, file
// names, the clipboard, the two clocks, message boxes, the environment, build identity,
// script-raised errors and the test suite's dump folders.
//
// Writes, deletes and renames happen only inside LOCAL_DIR, by the sandbox's test; a refused path
// touches nothing. A path outside it is read from the game's data-file assets instead: its file
// stem names the asset in the World's file-name index. '\' in a script path is a separator like
// '/'. The data-file reads borrow the World; the clipboard, clocks and message boxes the Engine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::os {

// The integer a failed file operation returns: ENOENT → 2, EACCES and EPERM → 5, any other errno
// as it is, none (0) → 2147483647. A refused path is 2147483648.
int64_t os_error_code(int error_number);
inline constexpr int64_t kOutsideSandboxCode = 2147483648;

// Whether a process runs, for the dump-folder cleanup.
enum class ProcessState : uint8_t { Running, Gone, Unknown };
class ProcessQuery {
public:
    virtual ~ProcessQuery() = default;
    virtual ProcessState state(uint32_t pid) const = 0;
};
// The real one: a process runs while "/proc/<pid>" exists; a failed look is Unknown.
const ProcessQuery& proc_process_query();

// The process id a dump-folder name holds ("test_suite_dump_" then an optional '+' and decimal
// digits, at most 4294967295), or nothing.
std::optional<uint32_t> dump_folder_pid(std::string_view name);

// Removes the dump folders in `root` whose process is Gone: never the own one, never one whose
// query fails, never a link. The first failed removal (or an unlistable root) is the error text.
std::optional<std::string> clean_orphan_dumps_in(const std::string& root, uint32_t own_pid, const ProcessQuery& query);

// The builtins of the module in registration order, all but `current_time`, which is registered
// on its own later (`os_late_builtins`).
std::span<const BuiltinRow> os_builtins();
std::span<const BuiltinRow> os_late_builtins();

}  // namespace velmora::runner::api::os
