#pragma once
// A whole file mapped read-only into memory, and the guarded reads out of a mapping.
//
// A mapping does not keep its file's size: when the file is cut (truncated) while it is mapped, a
// read of a page past the new end raises SIGBUS. So every read out of a mapping runs guarded: one
// process-wide handler turns a SIGBUS that falls inside the range a thread is reading under guard
// into a jump back to that read, which then reports failure. Any other SIGBUS, a fault elsewhere
// or a signal sent by `kill`, is handed on as if the handler were not there (the default action,
// or a sanitizer's handler installed earlier), so real faults still end the process; a signal
// that the process survives leaves the guard in place.
//
//   std::vector<std::uint8_t> out(entry_size);
//   if (!copy_guarded(file.bytes().subspan(at, entry_size), out.data())) return cut_error(path);

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/stat.h>
#include <time.h>

#include "anvil/util/rooted_folder.hpp"
#include "kiln/kla/kla_result.hpp"

namespace kiln::kla {

class MappedFile {
public:
    // Maps the regular file at `path`; an empty file maps to an empty span. Anything else (a
    // folder, a FIFO, a device) is refused without waiting on it
    // (`anvil::util::open_regular_file`); the error is a `file_report`. Installs the SIGBUS guard
    // before the first mapping exists.
    static KlaResult<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Read only through `copy_guarded` or `run_guarded`: the file may be cut under the mapping.
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    // What has happened to the file since it was opened, as one `fstat` of the file kept open
    // tells.
    enum class Change : std::uint8_t {
        None,       // its size and times are as they were
        TimesOnly,  // its size held, its modification or change time moved: a write in place at
                    // the same size (which changes only the bytes under the mapping), or only its
                    // metadata (a chmod, a hard link, a touch), which changes none
        Resized,    // cut or grown, or it can no longer be asked
    };
    Change change() const;
    // Whether it may have been cut or written since it was opened (any change above). What was
    // read before a true answer may hold bytes of either file.
    bool changed() const { return change() != Change::None; }

private:
    MappedFile(anvil::util::UniqueFd file, const struct stat& opened, const std::uint8_t* data, std::size_t size);
    anvil::util::UniqueFd file_;
    timespec modified_{};
    timespec status_changed_{};
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Runs `read(arg)`, which reads inside `range` only. When that read faults inside `range` (the
// file under it was cut), `read` is abandoned where it stands and the result is false; otherwise
// true. Since it may be left by a jump, `read` must hold nothing that needs undoing while it runs:
// no allocation, lock, or object with a destructor. Copying and hashing are what it is for.
// Guards do not nest; each thread has its own.
bool run_guarded(std::span<const std::uint8_t> range, void (*read)(void*), void* arg);

// Copies `from` to `to` (room for `from.size()` bytes) under guard: false when `from` was cut
// below its end, and then `to` holds an unknown part of it.
bool copy_guarded(std::span<const std::uint8_t> from, std::uint8_t* to);

// Makes the SIGBUS handler the process's; `MappedFile::open` calls it. Later calls do nothing.
void install_sigbus_guard();

// The system's text for an errno value: "No such file or directory (os error 2)".
using anvil::util::os_error_text;

}  // namespace kiln::kla
