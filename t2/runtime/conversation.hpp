#pragma once
// The conversation being played. Playback defines its states; until then the runtime only holds
// whether one is active.

namespace t2 {

struct ConversationState {};

}  // namespace t2
