#pragma once
// Reads the journal of calls a fake vendor library keeps (one line per call; the fake writes it
// with fake_library_journal_writer.hpp), through the two functions such a fake exports beside the
// vendor's entry points: `<prefix>_journal(out, capacity)`, which copies the journal and returns
// its length, and `<prefix>_clear_journal()`. Opening the library here keeps it loaded for the
// reader's life; the journal is cleared on opening.

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace anvil::test_support {

class FakeLibraryJournal {
public:
    FakeLibraryJournal(const std::string& library, const std::string& prefix)
        : handle_(dlopen(library.c_str(), RTLD_NOW)) {
        if (!handle_) {
            ADD_FAILURE() << dlerror();
            return;
        }
        read_ = reinterpret_cast<std::size_t (*)(char*, std::size_t)>(dlsym(handle_, (prefix + "_journal").c_str()));
        clear_ = reinterpret_cast<void (*)()>(dlsym(handle_, (prefix + "_clear_journal").c_str()));
        if (!read_ || !clear_) ADD_FAILURE() << library << " keeps no journal named " << prefix;
        clear();
    }
    ~FakeLibraryJournal() {
        if (handle_) dlclose(handle_);
    }
    FakeLibraryJournal(const FakeLibraryJournal&) = delete;
    FakeLibraryJournal& operator=(const FakeLibraryJournal&) = delete;

    void clear() {
        if (clear_) clear_();
    }
    // The lines recorded since the last clear; clears them.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        if (!read_) return out;
        std::string text(read_(nullptr, 0) + 1, '\0');
        read_(text.data(), text.size());
        text.pop_back();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        clear();
        return out;
    }
    // Another function the fake exports, for its test controls.
    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

private:
    void* handle_ = nullptr;
    std::size_t (*read_)(char*, std::size_t) = nullptr;
    void (*clear_)() = nullptr;
};

}  // namespace anvil::test_support
