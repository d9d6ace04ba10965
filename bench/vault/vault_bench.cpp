// Save vaults: a vault of a 1 MiB farm and 50 texts of 20 KiB, as a save of a game well under way.
// Record writing (and its allocations), compression and decompression in MB/s of record bytes, and
// whole saves and opens of a file on tmpfs (/dev/shm).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "anvil/util/testing/allocation_counter.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/testing/whole_file_system.hpp"
#include "vault/vault.hpp"

namespace {

// A small deterministic generator, so every run measures the same bytes.
struct Rng {
    uint64_t state = 0x9E3779B97F4A7C15u;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Farm: 16-byte tile records (ground kind, crop, growth stage, flags, water, the day it was
// planted, an object id), mostly small numbers and empty tiles, as a game's map buffer looks.
// Texts: JSON objects of entities with names and numbers.
vault::Vault game_vault() {
    Rng rng;
    vault::Vault v;
    v.valid_tag = true;
    v.farm.resize(1 << 20);
    auto put = [&v](size_t at, uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) v.farm[at + b] = static_cast<uint8_t>(value >> (8 * b));
    };
    for (size_t i = 0; i < v.farm.size(); i += 16) {
        const uint64_t r = rng.next();
        put(i, r % 40, 2);
        const bool planted = (r >> 8) % 3 == 0;
        if (planted) {
            put(i + 2, 1 + (r >> 12) % 30, 2);
            put(i + 4, (r >> 20) % 6, 1);
            put(i + 6, (r >> 24) % 101, 2);
            put(i + 8, (r >> 32) % 1000, 4);
        }
        put(i + 5, (r >> 42) & 3, 1);
        if ((r >> 44) % 10 < 3) put(i + 12, rng.next(), 4);
    }
    static const char* kNames[] = {"wren", "alder", "moss", "quill", "brine", "sorrel", "fenn", "tansy"};
    for (int f = 0; f < 50; ++f) {
        std::string text = "{\"entities\":[";
        while (text.size() < 20 * 1024 - 120) {
            const uint64_t r = rng.next();
            text += "{\"name\":\"";
            text += kNames[r % 8];
            text += "\",\"x\":" + std::to_string((r >> 8) % 2000) + ",\"y\":" + std::to_string((r >> 20) % 2000) +
                    ",\"hearts\":" + std::to_string((r >> 32) % 10) + ",\"seen\":" +
                    (((r >> 40) & 1) ? "true" : "false") + "},";
        }
        text.back() = ']';
        text += '}';
        text.resize(20 * 1024, ' ');
        v.text_files["file_" + std::to_string(f)] = std::move(text);
    }
    v.update_checksums();
    return v;
}

const vault::Vault& the_vault() {
    static const vault::Vault v = game_vault();
    return v;
}

uint64_t record_length() { return *the_vault().record_length(); }

void BM_RecordBytes(benchmark::State& state) {
    const vault::Vault& v = the_vault();
    size_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = anvil::test_support::allocation_count();
        auto bytes = v.to_record_bytes();
        allocations += anvil::test_support::allocation_count() - before;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
}
BENCHMARK(BM_RecordBytes)->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
    const vault::Vault& v = the_vault();
    size_t file_size = 0;
    for (auto _ : state) {
        auto file = v.encode();
        file_size = file->size();
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
    state.counters["record_bytes"] = static_cast<double>(record_length());
    state.counters["file_bytes"] = static_cast<double>(file_size);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    const auto file = *the_vault().encode();
    for (auto _ : state) {
        auto v = vault::Vault::decode_bytes(file);
        if (!v) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

struct ShmFolder {
    std::filesystem::path path =
        std::filesystem::path("/dev/shm") / ("vault_bench_" + std::to_string(::getpid()));
    ShmFolder() { std::filesystem::create_directories(path); }
    ~ShmFolder() { std::filesystem::remove_all(path); }
};

// Saves `v` as `name` on tmpfs again and again, each time over the save before.
void save_over_and_over(benchmark::State& state, const vault::Vault& v, const char* name) {
    ShmFolder shm;
    vault::OpenVault open{v, (shm.path / name).native()};
    if (!vault::save_open_vault(open, vault::testing::whole_file_system())) state.SkipWithError("first save failed");
    for (auto _ : state) {
        if (!vault::save_open_vault(open, vault::testing::whole_file_system())) state.SkipWithError("save failed");
    }
}

// A save over an existing one: write the new file, copy the old, rename, remove the copy, with
// every fsync.
void BM_SaveToTmpfs(benchmark::State& state) {
    save_over_and_over(state, the_vault(), "game-1.sav");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_SaveToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save as the game's builtins make it: through the file system below the saves' root
// folder, which reaches the save's folder by descriptor.
void BM_SaveBelowRootToTmpfs(benchmark::State& state) {
    ShmFolder shm;
    std::filesystem::create_directories(shm.path / "saves");
    auto root = anvil::util::RootedFolder::open(shm.path.native());
    if (!root) {
        state.SkipWithError("cannot open the root");
        return;
    }
    const auto below = vault::file_system_below(*root);
    vault::OpenVault open{the_vault(), (shm.path / "saves" / "game-1.sav").native()};
    if (!vault::save_open_vault(open, *below)) state.SkipWithError("first save failed");
    for (auto _ : state) {
        if (!vault::save_open_vault(open, *below)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_SaveBelowRootToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save where the file system refuses flock: the folder is locked by a lock file made and
// removed around each save, its time renewed before every step.
void BM_SaveWithLockFileToTmpfs(benchmark::State& state) {
    ShmFolder shm;
    vault::testing::FaultyFileSystem files;
    vault::OpenVault open{the_vault(), (shm.path / "game-1.sav").native()};
    files.fail_always(vault::testing::FsOp::Lock, std::errc::no_lock_available);
    if (!vault::save_open_vault(open, files)) state.SkipWithError("first save failed");
    for (auto _ : state) {
        if (!vault::save_open_vault(open, files)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_SaveWithLockFileToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

// An autosave over an earlier one: the same steps, but the copy of the earlier save is kept as its
// old file, replacing the copy before it.
void BM_AutosaveToTmpfs(benchmark::State& state) {
    save_over_and_over(state, the_vault(), "autosave.sav");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_AutosaveToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a small save (a 16 KiB farm and two texts), where the file steps, not the encode,
// make most of the cost.
void BM_SmallAutosaveToTmpfs(benchmark::State& state) {
    vault::Vault small;
    small.farm.assign(16 * 1024, 7);
    small.text_files["player"] = "{\"name\":\"wren\"}";
    small.text_files["clock"] = "{\"day\":12}";
    save_over_and_over(state, small, "autosave.sav");
}
BENCHMARK(BM_SmallAutosaveToTmpfs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenFromTmpfs(benchmark::State& state) {
    ShmFolder shm;
    vault::OpenVault open{the_vault(), (shm.path / "game-1.sav").native()};
    if (!vault::save_open_vault(open, vault::testing::whole_file_system())) state.SkipWithError("save failed");
    vault::VaultArena vaults;
    for (auto _ : state) {
        auto id = vault::open_vault_file(vaults, open.path, vault::testing::whole_file_system());
        if (!id) state.SkipWithError("open failed");
        else (void)vault::remove_vault(vaults, *id);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_length()));
}
BENCHMARK(BM_OpenFromTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
