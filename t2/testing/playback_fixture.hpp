#pragma once
// A dialogue runtime for playback tests, compiled from t2/tests/fixtures/playback with the
// fixture program (NPCs alice, bob and mira):
//
//   talk/basement   every NPC's basement conversation, one line
//   talk/chat       alice's: init → happy (mood == 1) or plain → … → ask (prompts "Yes", "No")
//                   → stay; conversation writes alice_mood = 4 and actions [gold 2]
//   talk/mira_a, talk/mira_b, talk/mira_c
//                   three equally ranked conversations for mira
//   talk/thanks     bob's gift conversation; talk/bob_visit a gameplay one requiring bob
//   schedules/days  every NPC's basement schedule; schedules/festival alice's, mood > 3

#include "t2/runtime/t2_runtime.hpp"

namespace t2::test_support {

// A fresh runtime on each call; a fixture that does not compile or build stops the program.
T2Runtime playback_runtime();

}  // namespace t2::test_support
