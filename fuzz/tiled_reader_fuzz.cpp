// Random bytes as a Tiled room: a map, a tileset and a template, separated by lines "%%". Every
// file the map asks for is served from them by its extension, whatever its path; each requested
// path must also normalise inside the archive or be refused with a message. Reading ends in a
// room or an error with a message; nothing crashes, nothing inflates past the layer's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <typeinfo>

#include "velmora/assets/tiled/archive_path.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"

namespace {

using namespace velmora::assets;

class FuzzFiles final : public kiln::kla::BinaryReader {
public:
    std::string_view map, tileset, tmpl;

    std::type_index type_id() const override { return typeid(FuzzFiles); }
    using BinaryReader::read;
    kiln::kla::KlaResult<kiln::kla::Bytes> read(std::string_view path, std::uint64_t) const override {
        auto normal = normalise_archive_path(path);
        if (!normal && normal.error().message.empty()) std::abort();
        if (normal && (normal->starts_with("../") || *normal == "..")) std::abort();
        std::string_view text = map;
        if (path.ends_with(".tsx")) text = tileset;
        else if (path.ends_with(".tx")) text = tmpl;
        return kiln::kla::Bytes(text.begin(), text.end());
    }
};

std::string_view next_part(std::string_view& rest) {
    const std::size_t at = rest.find("\n%%\n");
    const std::string_view part = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 4);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    FuzzFiles files;
    files.map = next_part(rest);
    files.tileset = next_part(rest);
    files.tmpl = next_part(rest);
    TiledCache cache;
    for (tiled::TiledResourceCache* c : {static_cast<tiled::TiledResourceCache*>(nullptr), static_cast<tiled::TiledResourceCache*>(&cache)}) {
        auto room = read_tiled_room_at(files, "rooms/fuzz.tmx", c);
        if (!room) {
            if (room.error().message().empty()) std::abort();
            continue;
        }
        for (const TiledLayer& layer : room->layers)
            if (const auto* tiles = std::get_if<TileLayer>(&layer.content); tiles && tiles->grid)
                if (tiles->grid->cell_count() != std::size_t{tiles->grid->width()} * tiles->grid->height()) std::abort();
    }
    return 0;
}
