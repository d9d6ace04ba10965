// A fake of the audio vendor's core library for tests: it holds the journal in which the fake
// Studio library writes one line per call, so the Studio library depends on it as the vendor's
// does on its core. With FAKE_FMOD_JOURNAL set, every line is also appended to that file.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex journal_mutex;
std::string journal;

}  // namespace

extern "C" {

void fake_fmod_record(const char* line) {
    std::lock_guard lock(journal_mutex);
    journal += line;
    journal += '\n';
    if (const char* file = std::getenv("FAKE_FMOD_JOURNAL"); file && *file) {
        if (std::FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s\n", line);
            std::fclose(out);
        }
    }
}

// Copies the journal (as much as fits, NUL-terminated) and returns its whole length.
std::size_t fake_fmod_journal(char* out, std::size_t capacity) {
    std::lock_guard lock(journal_mutex);
    if (capacity > 0) {
        const std::size_t n = journal.size() < capacity - 1 ? journal.size() : capacity - 1;
        std::memcpy(out, journal.data(), n);
        out[n] = '\0';
    }
    return journal.size();
}

void fake_fmod_clear_journal() {
    std::lock_guard lock(journal_mutex);
    journal.clear();
}

}  // extern "C"
