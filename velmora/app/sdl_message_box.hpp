#pragma once
// The SDL platform layer's message boxes as the fatal box's presenter (a target of its own, so the
// rest of velmora/app needs no SDL).

namespace velmora::app {

// Installs them for the rest of the process.
void install_sdl_message_boxes();

}  // namespace velmora::app
