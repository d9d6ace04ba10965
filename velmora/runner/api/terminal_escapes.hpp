#pragma once
// Terminal escape sequences taken out of a text, as breadcrumbs store script log lines: an ESC
// followed by '[' opens a control sequence that runs up to and including the next ASCII letter (to
// the end of the text when no letter follows); an ESC followed by any other character is dropped
// with that character; an ESC at the very end is dropped. Everything else stays as it is.
//
// Only whole characters are dropped and nothing is added, so valid UTF-8 stays valid UTF-8 and
// the result is never longer than the text.

#include <string>
#include <string_view>

namespace velmora::runner::api {

// True when `text` holds an ESC, that is, when stripping could change it.
bool has_terminal_escapes(std::string_view text);

// Appends `text` without its escape sequences to `out`.
void strip_terminal_escapes(std::string_view text, std::string& out);

}  // namespace velmora::runner::api
