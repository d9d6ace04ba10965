/*
 * Builds the benchmark TOML text by string concatenation alone. Each conversation is a `[talk_c]`
 * head table followed by nine `[talk_c.lN]` line tables. Nothing here parses or checks the text.
 */
#include "t2/testing/conversation_content.hpp"

namespace t2::test_support {

std::string generated_conversations(int count, int first_mood) {
    std::string text;
    for (int c = 0; c < count; ++c) {
        const std::string key = "talk_" + std::to_string(c);
        // The mood threshold wraps into 0..6; e.g. first_mood 5 and c 3 give (5 + 3) % 7 = 1.
        text += "[" + key + "]\nrefresh = \"1d\"\nrequires = [{ npc = \"alice\" }, { mood = " +
                std::to_string((first_mood + c) % 7) +
                ", comparator = \">\" }]\nwrites = [{ alice_mood = 1, operator = \"+\", expires = \"1d\" }]\n"
                "local = \"Good morning! The weather is [pause] lovely today, is it not?\"\n"
                "prompts = [{ local = \"Yes\", next = \"l1\" }, { local = \"No\", next = \"l2\" }]\n";
        for (int l = 1; l < 10; ++l) {
            text += "[" + key + ".l" + std::to_string(l) + "]\n";
            // Lines l3, l6 and l9 switch the speaker to bob.
            if (l % 3 == 0) text += "speaker = \"bob\"\n";
            text += "local = \"Line " + std::to_string(l) +
                    " of this talk, long enough to be broken into two lines of the box.\"\n";
            if (l == 1) text += "actions = [{ gold = 5 }]\n";
            // Lines l1..l7 offer l+2 behind a quest requirement and fall back to l+1. For l8, 10
            // is not below 10, so it only goes to l9. l9 has no `next` and ends the talk.
            if (l + 2 < 10)
                text += "next = [{ target = \"l" + std::to_string(l + 2) +
                        "\", requires = [{ quest_state = \"done\" }] }, \"l" + std::to_string(l + 1) + "\"]\n";
            else if (l + 1 < 10)
                text += "next = \"l" + std::to_string(l + 1) + "\"\n";
        }
    }
    return text;
}

}  // namespace t2::test_support
