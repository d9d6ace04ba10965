// Random bytes as an audio bank: the reader ends in a bank or an error with a message; a bank it
// accepts loads into the stand-in (blocking and in the background), plays its events, and
// unloads again without leaving anything behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/log.hpp"
#include "kiln/fmod_audio/studio_standin/bank_format.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"

namespace {

using namespace kiln::fmod_audio;

FmodAudio& audio() {
    static std::unique_ptr<FmodAudio> instance = [] {
        fmod_audio_log().set_level(spdlog::level::off);
        auto a = FmodAudio::create();
        if (!a) std::abort();
        return std::move(*a);
    }();
    return *instance;
}

void exercise(const studio_standin::BankData& bank) {
    FmodAudio& a = audio();
    for (const auto& [guid, path] : bank.paths) {
        if (auto instance = a.play_one_shot(path)) {
            (void)(*instance)->set_parameter_by_name("x", 1.0f, false);
            (void)(*instance)->timeline_position();
        }
        (void)a.bus(path);
    }
    for (const studio_standin::EventDef& event : bank.events) {
        auto description = a.system().get_event_by_id(event.id);
        if (!description) std::abort();  // a loaded bank's events are live
        auto instance = description->create_instance();
        if (!instance || !instance->start()) std::abort();
        for (const studio_standin::ParameterDef& p : event.parameters)
            if (!instance->set_parameter_by_name(p.name, p.maximum + 1.0f, false)) std::abort();
        (void)instance->release();
    }
    for (const studio_standin::ParameterDef& p : bank.parameters)
        if (!a.set_global_parameter(p.name, p.minimum)) std::abort();
    if (!a.update()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto bank = studio_standin::read_bank(text);
    if (!bank) {
        if (bank.error().message().empty() || bank.error().render().empty()) std::abort();
        return 0;
    }
    FmodAudio& a = audio();
    const std::span bytes(data, size);
    if (!a.load_bank(1, bytes)) std::abort();
    exercise(*bank);
    if (!a.unload_bank(1)) std::abort();
    if (!a.load_bank_nonblocking(2, bytes) || !a.finish_loading_banks() || !a.unload_bank(2)) std::abort();
    if (!a.update() || studio_standin::live_instance_count(a.system().raw()) != 0) std::abort();
    return 0;
}
