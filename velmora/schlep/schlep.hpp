#pragma once
// The source string table: the game's own texts become localization keys. Every string of the
// tunable values that a rename pattern of the localization metadata reaches, and the text of every
// dialogue line and prompt, is moved into one key → text table and replaced by its key where it
// was; scripts then show it through the localizer, which finds it in this table while no
// language is selected and in a translation table (keyed the same way) otherwise.
//
// Keys: a tunable string's file key and then "/" and each step taken (member name or array index);
// a line's "{conversation}/{line id}"; a prompt's "{conversation}/{line id}/prompts/{index}".

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "anvil/util/result.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/conversation.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/localizer/localizer.hpp"

namespace velmora::schlep {

struct SchlepError {
    enum class Kind : uint8_t { NoFile, NoValidReplacementFound };
    Kind kind;
    std::string carried;  // the file name, or the path pattern

    // "failed to find file from pattern {:?}" / "failed to find TOML replacements from pattern {:?}"
    std::string message() const;
};

using ConversationTable = t2::NameMap<t2::Conversation>;
// (tunable-value file name, path pattern)
using RenamePair = std::pair<std::string, std::string>;

// The source table of the tunable strings the localizer's rename list reaches and of every
// dialogue text; the values and the conversations are changed in place. The first file name that
// starts no file key, or the first pattern that reaches no string, ends the build.
anvil::Result<localizer::TextTable, SchlepError> build(fiddle::FiddleValues& values, ConversationTable& conversations,
                                                       const localizer::Localizer& localizer);

// The same with the rename list given.
anvil::Result<localizer::TextTable, SchlepError> build(fiddle::FiddleValues& values, ConversationTable& conversations,
                                                       std::span<const RenamePair> renames);

}  // namespace velmora::schlep
