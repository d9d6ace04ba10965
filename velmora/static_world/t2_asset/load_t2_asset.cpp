/*
 * Finds the dialogue asset in the asset database, gathers the compiler's inputs, and compiles the
 * asset's sources into a program. collect_t2_data fills one ProgramInputs step by step, sharing a
 * single Collection across the steps. A step's error returns at once through VELMORA_T2_TAKE,
 * while logged problems only clear the collection's flag, which is checked after every step has
 * run. load_t2_asset picks the asset with first_t2_asset and runs collect_t2_data. It then hands
 * the inputs and the sources to t2::compile_folder, rooted at the folder of the asset's meta path.
 */
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"

#include <fmt/format.h>

#include "velmora/static_world/t2_asset/init_facts.hpp"
#include "velmora/static_world/t2_asset/name_tables.hpp"
#include "velmora/static_world/t2_asset/npc_data.hpp"

namespace velmora::static_world::t2_asset {

namespace {

// Moves a result's value into `out`, or returns its error from the enclosing function.
#define VELMORA_T2_TAKE(out, expr)                                      \
    do {                                                                \
        auto taken_ = (expr);                                           \
        if (!taken_) return anvil::unexpected(std::move(taken_).error()); \
        out = std::move(*taken_);                                       \
    } while (false)

const kiln::kla::AssetEntry<assets::T2>* first_t2_asset(const kiln::kla::AssetDatabase& db) {
    // Keeps the entry whose meta path sorts lowest, and a displaced earlier pick joins the others.
    // For example, visiting "b/x" then "a/x" chooses "a/x" and lists "b/x". An entry with a path
    // equal to the current pick is listed as an other.
    const kiln::kla::AssetEntry<assets::T2>* first = nullptr;
    std::vector<std::string> others;
    db.container<assets::T2>().for_each([&](const kiln::kla::AssetEntry<assets::T2>& entry) {
        if (!first || entry.meta_path.path() < first->meta_path.path()) {
            if (first) others.push_back(first->meta_path.path());
            first = &entry;
        } else {
            others.push_back(entry.meta_path.path());
        }
    });
    // No warning is given for zero or one asset; with none, nullptr is returned.
    if (first && !others.empty())
        t2_asset_log().warn("several dialogue assets: using {}, not {}", first->meta_path.path(),
                            fmt::join(others, ", "));
    return first;
}

}  // namespace

LoadResult<t2::ProgramInputs> collect_t2_data(const assets::T2Asset& asset, const RoomTable& rooms,
                                              const FiddleValues& values) {
    Collection collection;
    t2::ProgramInputs inputs;

    // The NPC files come first because portrait fallbacks, location descriptors and the initial
    // facts all read them.
    VELMORA_T2_TAKE(inputs.npc_files, build_npcs(values));
    VELMORA_T2_TAKE(inputs.cameo_files, build_cameos(values));
    VELMORA_T2_TAKE(inputs.locations, build_locations(values, rooms, collection));

    // Item names stay in this local because generate_init_facts reads items.items by reference;
    // they are moved into inputs only after it has run.
    ItemNames items;
    VELMORA_T2_TAKE(items, build_items(values));
    VELMORA_T2_TAKE(inputs.char_widths, build_text_widths(values));
    TextboxWidths widths;
    VELMORA_T2_TAKE(widths, read_textbox_widths(values));
    inputs.textbox_pixel_width = widths.textbox_pixel_width;
    inputs.prompt_pixel_width = widths.prompt_pixel_width;

    VELMORA_T2_TAKE(inputs.barks, member_names(values, "barks", true));
    VELMORA_T2_TAKE(inputs.cutscenes, member_names(values, "cutscenes", true));
    VELMORA_T2_TAKE(inputs.activities, member_names(values, "activities", true));
    VELMORA_T2_TAKE(inputs.routines, member_names(values, "routines", true));

    VELMORA_T2_TAKE(inputs.portrait_fallbacks, build_portrait_fallbacks(values, inputs.npc_files, collection));
    VELMORA_T2_TAKE(inputs.dialogue_effects, member_names(values, "ui/dialogue_effects", false));
    // Runs after both portrait fallbacks and dialogue effects are read, since it needs both; it
    // only logs problems.
    check_fallback_effects(inputs.portrait_fallbacks, inputs.dialogue_effects, collection);

    VELMORA_T2_TAKE(inputs.skills, member_names(values, "skills", false));
    VELMORA_T2_TAKE(inputs.text_markers, build_text_markers(values));
    VELMORA_T2_TAKE(inputs.weather, build_weather(values));

    LocationDescriptors descriptors;
    // Needs the NPC files and the locations built above.
    VELMORA_T2_TAKE(descriptors, build_location_descriptors(values, inputs.npc_files, inputs.locations, collection));
    inputs.zones = std::move(descriptors.zones);
    inputs.allowed_overlaps = std::move(descriptors.allowed_overlaps);

    VELMORA_T2_TAKE(inputs.props, member_names(values, "props", false));
    VELMORA_T2_TAKE(inputs.init_facts, generate_init_facts(InitFactSources{asset, inputs.npc_files, items.items},
                                                           values, collection));

    HourTable hours;
    VELMORA_T2_TAKE(hours, build_hours(values, collection));
    inputs.time_of_day = std::move(hours.names);
    inputs.time_of_day_names = std::move(hours.distinct);

    // The flag is checked only after every step, so all content problems are logged in one run,
    // and any single problem fails the whole collection.
    if (!collection.ok()) return anvil::unexpected(ErrorReport(std::string(kFailedToCollect)));

    inputs.items = std::move(items.items);
    inputs.recipes = std::move(items.recipe_items);
    return inputs;
}

LoadResult<t2::CompiledFolder> load_t2_asset(const kiln::kla::AssetDatabase& db, const FiddleValues& values,
                                             LoadT2Options options) {
    const kiln::kla::AssetEntry<assets::T2>* entry = first_t2_asset(db);
    if (!entry) return anvil::unexpected(ErrorReport(std::string(kNoT2File)));
    if (!entry->payload.asset)
        return anvil::unexpected(ErrorReport(fmt::format("dialogue asset {} has no properties", entry->meta_path.path())));

    // The inputs are gathered before the path is checked, so a meta path without a folder still
    // runs the whole collection first.
    auto inputs = collect_t2_data(*entry->payload.asset, rooms_by_name(db), values);
    if (!inputs) return anvil::unexpected(std::move(inputs).error());

    const std::string& own_path = entry->meta_path.path();
    // The compiler's root folder is the meta path up to its last slash; for example,
    // "dialogue/main" gives "dialogue". A path with no slash ends the load.
    const size_t slash = own_path.find_last_of('/');
    if (slash == std::string::npos)
        return anvil::unexpected(ErrorReport(fmt::format("t2 singleton was root: {}", own_path)));
    std::vector<t2::DialogueSource> sources;
    sources.reserve(entry->payload.sources.size());
    // Copies each source's path and text into the compiler's own source type.
    for (const assets::SourceFile& file : entry->payload.sources)
        sources.push_back(t2::DialogueSource{file.path, file.text});

    auto compiled = t2::compile_folder(std::string_view(own_path).substr(0, slash), std::move(sources),
                                       std::move(*inputs), t2::CompileFolderOptions{options.capture});
    // Wraps the compiler's error in an ErrorReport, so callers get the same error type as from
    // collection.
    if (!compiled) return anvil::unexpected(ErrorReport(std::move(compiled).error()));
    return std::move(*compiled);
}

}  // namespace velmora::static_world::t2_asset
