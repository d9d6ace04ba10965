// The script bootstrap: the chunk order, the enums, the errors with their chunk and line, and the
// two jobs that must have ended before it returns.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/vm/context.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "kiln/kla/headless_loader.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/startup/bootstrap.hpp"
#include "velmora/startup/script_chunks.hpp"
#include "velmora/world/world_host.hpp"
#include "velmora/world/testing/fake_textures.hpp"

namespace velmora::startup {
namespace {

namespace kla = kiln::kla;

kla::MetaPath path(const std::string& p) { return kla::MetaPath::make(p).value(); }

struct BootOptions {
    // False leaves the MagicEnums asset out, which the bootstrap reports as "no magic enum file
    // found".
    bool magic_enums = true;
    // Enum names turned into conversion-function names by host::magic_enum_function_names; the
    // scripts' enums with these names get conversion tables.
    std::vector<std::string> enum_to_string;
    std::vector<host::EnumToGenerate> generate;
    // When set, the static-data job fails with this message instead of succeeding.
    std::optional<std::string> static_error;
    std::optional<std::string> asset_named;  // an indexed data file of this name
};

// A World whose asset database holds the given script assets (each a list of files) and,
// unless told otherwise, one `MagicEnums` asset.
struct Boot {
    using Options = BootOptions;
    anvil::vm::Interpreter interpreter;
    world::testing::FakeTextures textures;
    std::unique_ptr<world::WorldHost> host;
    // Set from inside the jobs, which script_bootstrap may run on other threads; the tests read
    // them after run() to show that each job had ended.
    std::atomic<bool> static_done{false};
    std::atomic<bool> banks_done{false};

    explicit Boot(std::vector<assets::SourceFiles> gml, Options options = Options()) : options_(std::move(options)) {
        // The conversion tables are looked up process-wide, so they are cleared here to let each
        // Boot see only its own enums.
        host::testing::reset_enum_to_string_data();
        kla::AssetDatabase db("", 0);
        db.set_registry(assets::register_game_asset_kinds());
        db.set_loader(std::make_unique<kla::HeadlessLoader>());
        // Script assets get ids counting up from 0x100, one per list, and the meta path uses the
        // id in decimal: the first is scripts256.meta.toml, the next scripts257.meta.toml.
        uint64_t id = 0x100;
        for (assets::SourceFiles& files : gml) {
            auto entry = kla::make_entry(kla::MetaProperties{kla::AssetId(id), "Gml", {}},
                                         path(fmt::format("scripts{}.meta.toml", id)), {},
                                         assets::Gml{std::make_shared<assets::SourceFiles>(std::move(files))});
            EXPECT_TRUE(db.insert_entry(std::move(entry), false));
            ++id;
        }
        if (options_.magic_enums) {
            auto data = std::make_shared<assets::MagicEnumsData>();
            data->names = host::magic_enum_function_names(options_.enum_to_string);
            data->enums_to_generate = options_.generate;
            // Given the id 0xa00, outside the range the script assets use here.
            auto entry = kla::make_entry(kla::MetaProperties{kla::AssetId(0xa00), "MagicEnums", {}},
                                         path("magic_enums.meta.toml"), {}, assets::MagicEnums{std::move(data)});
            EXPECT_TRUE(db.insert_entry(std::move(entry), false));
        }
        anvil::vm::Context& cx = interpreter.context();
        anvil::vm::Thread* thread = anvil::vm::Thread::create(cx);
        host = std::make_unique<world::WorldHost>(std::move(db), cx, *thread,
                                                  std::make_unique<world::DrawState>(kiln::kle::Vec2{64, 64}, textures));
        // Indexes a data file under this name with id 0x77, so a name that clashes with a builtin
        // can be tested.
        if (options_.asset_named) host->world.files_by_name.insert(*options_.asset_named, kla::AssetId(0x77));
    }

    // Both jobs only raise their flag; the static-data job also fails when static_error is set.
    // The config feeds the synthetic macro chunk.
    kla::KlaResult<BootstrapOutput> run(const app::Config& config = {}) {
        BootstrapJobs jobs;
        jobs.static_data = [this]() -> kla::KlaResult<void> {
            static_done = true;
            if (options_.static_error) return anvil::unexpected(anvil::util::ErrorReport(*options_.static_error));
            return {};
        };
        jobs.audio_banks = [this]() -> kla::KlaResult<void> {
            banks_done = true;
            return {};
        };
        return script_bootstrap(host->cx, host->world, config, std::move(jobs));
    }

private:
    Options options_;
};

// Turns (path, text) pairs into one script asset's SourceFiles, in the order given.
assets::SourceFiles files(std::vector<std::pair<std::string, std::string>> list) {
    assets::SourceFiles out;
    for (auto& [p, t] : list) out.push_back({p, t});
    return out;
}

// Two script assets holding three files give four chunks: the synthetic chunk first, then each
// file in asset and file order, the empty more/c.gml included.
TEST(ScriptBootstrap, OneRootedClosurePerChunkInChunkOrder) {
    Boot boot({files({{"gml/a.gml", "var a = 1;"}, {"gml/b.gml", "var b = 2;"}}), files({{"more/c.gml", ""}})});
    auto out = boot.run();
    ASSERT_TRUE(out.has_value()) << out.error().render();
    EXPECT_TRUE(boot.static_done);
    EXPECT_TRUE(boot.banks_done);
    ASSERT_EQ(out->scripts.size(), 4u);
    std::vector<std::string> names;
    for (const ScriptChunk& c : out->sources->chunks()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"##synthetic_gml", "gml/a.gml", "gml/b.gml", "more/c.gml"}));
    EXPECT_NE(out->sources->script_source("gml/b.gml"), nullptr);
    EXPECT_EQ(*out->sources->script_source("gml/b.gml"), "var b = 2;");

    // The closures survive a full collection and run.
    boot.interpreter.collect_all();
    anvil::vm::Context& cx = boot.interpreter.context();
    for (const anvil::vm::Value& script : out->script_values(cx)) {
        // Each closure runs on the host's idle thread with no self and no arguments.
        auto ran = anvil::vm::call_on_idle_thread(cx, *boot.host->thread, script, std::nullopt, {});
        EXPECT_TRUE(ran.has_value());
    }
}

// pear is the second member of Fruit, so it maps to 1. DEBUG_TOOLS resolves only through the
// synthetic config chunk. RoomClass is checked to show that a listed native enum also gets a
// table.
TEST(ScriptBootstrap, ScriptEnumsReachTheConversionTableAndTheConfigurationMacrosTheScripts) {
    Boot::Options options;
    options.enum_to_string = {"Fruit", "RoomClass"};
    Boot boot({files({{"gml/fruit.gml", "enum Fruit { apple, pear }\nvar p = Fruit.pear;\nvar d = DEBUG_TOOLS;"}})},
              options);
    auto out = boot.run();
    ASSERT_TRUE(out.has_value()) << out.error().render();
    const host::EnumToStringData* fruit = host::find_enum_to_string_data("Fruit");
    ASSERT_NE(fruit, nullptr);
    EXPECT_EQ(fruit->by_name.at("pear"), 1);
    EXPECT_NE(host::find_enum_to_string_data("RoomClass"), nullptr);
}

TEST(ScriptBootstrap, ErrorsNameTheirChunkAndLineAndComeAfterTheJobsEnded) {
    struct Case {
        std::string source;
        std::string ends_with;
    };
    const Case cases[] = {
        {"var a = 1;\nvar b = ;\n", " at gml/bad.gml:2"},  // parse error, found by the survey
        {"var a = 1;\n\nvar c = \"open\n", " at gml/bad.gml:3"},  // lex error
    };
    for (const Case& c : cases) {
        Boot boot({files({{"gml/good.gml", "var x = 1;"}, {"gml/bad.gml", c.source}})});
        auto out = boot.run();
        ASSERT_FALSE(out.has_value()) << c.source;
        const std::string& message = out.error().message();
        EXPECT_TRUE(message.ends_with(c.ends_with)) << message;
        EXPECT_TRUE(boot.static_done);
        EXPECT_TRUE(boot.banks_done);
    }
}

TEST(ScriptBootstrap, StartUpDataErrorsEndTheBootstrap) {
    {
        Boot::Options options;
        // Boot({}) adds no script assets, so only the start-up data is in play.
        options.magic_enums = false;
        auto out = Boot({}, options).run();
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message(), "no magic enum file found");
    }
    {
        // A magic enum named like a native enum.
        Boot::Options options;
        // RoomClass is already a native enum, so generating a magic enum of that name clashes.
        options.generate = {{"RoomClass", "rooms"}};
        auto out = Boot({}, options).run();
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message(), "magic variable name RoomClass is not unique");
    }
    {
        // An asset named like a builtin.
        Boot::Options options;
        // game_end is a builtin name, so a data file indexed under it clashes.
        options.asset_named = "game_end";
        auto out = Boot({}, options).run();
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message(), "magic variable name game_end is not unique");
    }
    {
        // The static-data job's error comes once the scripts have compiled.
        Boot::Options options;
        options.static_error = "a room names a missing asset";
        Boot boot({files({{"gml/a.gml", "var a = 1;"}})}, options);
        auto out = boot.run();
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message(), "a room names a missing asset");
        // The audio-bank job has also ended by the time the static-data error is returned.
        EXPECT_TRUE(boot.banks_done);
    }
}

}  // namespace
}  // namespace velmora::startup
