#pragma once
// The error of every binding wrapper, and the text of each audio-system result code.
//
// Four kinds: a failed call (`Fmod`: the exported function name, the code and its text), an
// enumeration value outside its range (`EnumBindgen`), a returned text that is not UTF-8
// (`String`) and a text to pass that holds a NUL byte (`StringNul`). An error is small and never
// allocates; its texts are made on demand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"

namespace kiln::fmod_audio {

// The text of a result code: 82 entries for codes 0 to 81; anything else, negative codes
// included, is "Unknown error code".
std::string_view fmod_error_text(std::int32_t code);

enum class FmodErrorKind : std::uint8_t { Fmod, EnumBindgen, String, StringNul };

class FmodError {
public:
    static FmodError fmod(std::string_view function, std::int32_t code);
    static FmodError enum_bindgen(std::string_view enumeration, std::int64_t value);
    // A text from the audio system whose bytes stop being UTF-8 at `valid_up_to`; `error_len` is
    // the length of the bad sequence, none when the text ends inside one.
    static FmodError string(std::size_t valid_up_to, std::optional<std::size_t> error_len);
    // A text for the audio system with a NUL byte at `position`.
    static FmodError string_nul(std::size_t position);

    FmodErrorKind kind() const { return kind_; }
    // Fmod: the exported function name, its result code and the code's text.
    std::string_view function() const { return function_; }
    std::int32_t code() const { return code_; }
    std::string_view message() const { return fmod_error_text(code_); }
    // EnumBindgen: the enumeration's name and the received value in decimal.
    std::string_view enumeration() const { return function_; }
    std::string value() const;
    // String and StringNul: where the conversion failed.
    std::size_t position() const { return position_; }

    // "FMOD_Studio_System_Update: An invalid object handle was used. (30)",
    // "FMOD returns unexpected value 7 for FMOD_STUDIO_PLAYBACK_STATE enum", ...
    std::string display() const;
    // The kind with its members: Fmod { function: "...", code: 30, message: "..." }.
    std::string debug() const;

    friend bool operator==(const FmodError&, const FmodError&) = default;

private:
    FmodErrorKind kind_ = FmodErrorKind::Fmod;
    std::string_view function_;  // the function, or the enumeration
    std::int32_t code_ = 0;
    std::int64_t value_ = 0;
    std::size_t position_ = 0;
    std::optional<std::size_t> error_len_;
};

template <class T>
using FmodResult = anvil::Result<T, FmodError>;

}  // namespace kiln::fmod_audio
