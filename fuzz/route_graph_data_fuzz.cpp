// Random "locations" and "doors" data files (split at the first NUL byte) over two fixed rooms and
// one schedule: the route graph is built or refused with an error naming a data file, never a
// crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "anvil/stdlib/json_reader.hpp"
#include "velmora/static_world/world_route_graph.hpp"

namespace {

using namespace velmora;

// All rooms are 64 by 48 pixels, with each named point at the given pixel coordinates;
// insert_or_assign means a repeated name keeps its last position.
assets::GmRoom room(std::initializer_list<std::pair<const char*, std::pair<int, int>>> points) {
    assets::GmRoom out;
    out.width_px = 64;
    out.height_px = 48;
    for (const auto& [name, at] : points) {
        assets::TrellisPoint p;
        p.x = at.first;
        p.y = at.second;
        out.trellis_points.insert_or_assign(name, p);
    }
    return out;
}

struct World {
    assets::GmRoomContainer rooms;
    t2::T2Runtime runtime;

    World() {
        // The rooms get ids 1 and 2, and one point name holds spaces.
        add(1, "rm_town", room({{"door_shop", {8, 8}}, {"well", {40, 8}}, {"exit to farm", {0, 40}}}));
        add(2, "rm_shop", room({{"door_town", {8, 8}}, {"counter", {40, 40}}}));
        t2::NpcSchedule schedule;
        // The itinerary is keyed 0 and 60, and each destination is a pair of names; both are
        // stored for "ann" under "day".
        schedule.itinerary[0].destination = {"town", "well"};
        schedule.itinerary[60].destination = {"shop", "counter"};
        runtime.loaded.schedule_storage["ann"]["day"] = std::move(schedule);
    }
    void add(std::uint64_t id, const char* name, assets::GmRoom r) {
        kiln::kla::MetaProperties meta;
        meta.id = kiln::kla::AssetId{id};
        meta.asset_kind = "__NeverMade__";
        // The rooms are put in unregistered, with no source files listed.
        rooms.put_unregistered(std::make_unique<kiln::kla::AssetEntry<assets::GmRoomAsset>>(
            std::move(meta), kiln::kla::MetaPath::make(std::string("rooms/") + name + ".meta.toml").value(),
            std::vector<std::string>{}, assets::GmRoomAsset{std::make_shared<assets::GmRoom>(std::move(r))}));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The world is built on the first input and shared by all later ones, and the build reaches
    // its runtime through a pointer.
    static World world;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Without a NUL the whole text is the locations file and the doors file is "{}". "a\0b" gives
    // "a" and "b", and a trailing NUL gives an empty doors text.
    const std::size_t split = text.find('\0');
    const std::string_view locations = text.substr(0, split);
    const std::string_view doors = split == std::string_view::npos ? std::string_view("{}") : text.substr(split + 1);
    assets::DataFiles files;
    // A text that does not read as JSON leaves its file out of the set rather than ending the run.
    if (auto v = anvil::stdlib::read_json(locations)) files.files.emplace("locations", std::move(*v));
    if (auto v = anvil::stdlib::read_json(doors)) files.files.emplace("doors", std::move(*v));
    hyperpath::OpenList open;
    auto finder = static_world::build_world_route_graph(files, world.rooms, &world.runtime, open);
    // A refusal must mention "data file"; a refusal with any other message aborts.
    if (!finder && finder.error().message().find("data file") == std::string::npos) std::abort();
    return 0;
}
