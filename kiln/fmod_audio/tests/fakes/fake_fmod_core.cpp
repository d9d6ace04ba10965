// A fake of the audio vendor's core library for tests: it holds the journal in which the fake
// Studio library writes one line per call, so the Studio library depends on it as the vendor's
// does on its core. With FAKE_FMOD_JOURNAL set, every line is also appended to that file.

#include <cstddef>

#include "anvil/util/testing/fake_library_journal_writer.hpp"

namespace {

anvil::test_support::FakeJournalWriter journal("FAKE_FMOD_JOURNAL");

}  // namespace

extern "C" {

void fake_fmod_record(const char* line) { journal.add(line); }

std::size_t fake_fmod_journal(char* out, std::size_t capacity) { return journal.copy(out, capacity); }

void fake_fmod_clear_journal() { journal.clear(); }

}  // extern "C"
