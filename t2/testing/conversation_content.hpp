#pragma once
// Conversation sources shaped like a game's, for benchmarks of the compiler: requirements, prompts,
// options with requirements, actions, expiring writes, a second speaker and texts long enough to
// need breaking. They compile without problems against the fixture program.

#include <string>

namespace t2::test_support {

// `count` conversations "talk_0" … of 10 lines each; the mood requirement of talk_c is
// (first_mood + c) mod 7, so that files made with different offsets differ.
std::string generated_conversations(int count, int first_mood = 0);

}  // namespace t2::test_support
