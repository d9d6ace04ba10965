#pragma once
// The journal a fake vendor library keeps of the calls it receives, one line per call, which
// FakeLibraryJournal (fake_library_journal.hpp) reads through the two functions the fake exports:
// `<prefix>_journal(out, capacity)` answers with `copy` and `<prefix>_clear_journal()` with
// `clear`. When the environment variable the fake names is set, each line is also appended to the
// file it names, for runs of the whole program. Header-only: a fake links nothing of ours.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace anvil::test_support {

class FakeJournalWriter {
public:
    explicit FakeJournalWriter(const char* file_variable) : file_variable_(file_variable) {}

    void add(const char* line) {
        std::lock_guard lock(mutex_);
        lines_ += line;
        lines_ += '\n';
        if (const char* file = std::getenv(file_variable_); file && *file) {
            if (std::FILE* out = std::fopen(file, "a")) {
                std::fprintf(out, "%s\n", line);
                std::fclose(out);
            }
        }
    }

    // Copies the journal (as much as fits, NUL-terminated) and returns its whole length.
    std::size_t copy(char* out, std::size_t capacity) {
        std::lock_guard lock(mutex_);
        if (capacity > 0) {
            const std::size_t n = lines_.size() < capacity - 1 ? lines_.size() : capacity - 1;
            std::memcpy(out, lines_.data(), n);
            out[n] = '\0';
        }
        return lines_.size();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    const char* file_variable_;
    std::mutex mutex_;
    std::string lines_;
};

// One journal line from a printf format: the entry point's name, then its arguments.
template <class... Args>
std::string fake_journal_line(const char* format, Args... args) {
    char line[1200];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

}  // namespace anvil::test_support
