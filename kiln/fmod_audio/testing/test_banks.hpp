#pragma once
// Banks for tests, written from paths: each event, bus and parameter is named once, and the bank
// and its strings bank come out as the stand-in's TOML texts. GUIDs are derived from the paths,
// so the same path always gets the same GUID.
//
//     const TestBank bank = TestBank()
//         .bus("bus:/SFX")
//         .event("event:/Sfx/Door", {.length_ms = 500, .bus = "bus:/SFX"})
//         .event("event:/Music/Theme", {.looping = true})
//         .global_parameter({"Weather", 0.0f, 1.0f, 0.0f});
//     audio.load_bank(2, bytes_of(bank.strings_text()));
//     audio.load_bank(1, bytes_of(bank.bank_text()));

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/fmod_audio/fmod_api.hpp"

namespace kiln::fmod_audio::testing {

struct TestParameter {
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
};

struct TestEvent {
    std::int32_t length_ms = 1000;
    bool looping = false;
    std::string bus{};  // a bus path; empty: the master bus
    std::vector<TestParameter> parameters{};
};

class TestBank {
public:
    TestBank& event(std::string path, TestEvent event = {});
    // An event the strings bank leaves without a path.
    TestBank& unnamed_event(std::string_view name, TestEvent event = {});
    TestBank& bus(std::string path);
    TestBank& global_parameter(TestParameter parameter);

    std::string bank_text() const;
    std::string strings_text() const;

private:
    struct Event {
        std::string path;
        bool named;
        TestEvent def;
    };
    std::vector<Event> events_;
    std::vector<std::string> buses_;
    std::vector<TestParameter> parameters_;
};

// The GUID a test bank gives `path`.
api::Guid test_guid(std::string_view path);

std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace kiln::fmod_audio::testing
