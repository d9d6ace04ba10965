/*
 * Turns audio-system result codes into text and builds the four kinds of FmodError. Each factory
 * starts from a default-constructed error and fills only its own kind's fields, so the defaulted
 * equality compares the other fields at their defaults. display() gives a one-line message and
 * debug() a form that names the kind and its fields; both build their strings on each call from
 * the stored fields and the code table.
 */
#include "kiln/fmod_audio/fmod_error.hpp"

#include <array>

#include <fmt/format.h>

#include "anvil/util/debug_text.hpp"

namespace kiln::fmod_audio {

namespace {

// Codes 0, 18, 30, 74 and 81 carry the texts users of the audio system know them by; the others
// carry short texts of our own.
constexpr std::array<std::string_view, 82> kErrorTexts{
    "No errors.",                                         // 0
    "Operation not supported by this object.",            // 1
    "No free channel was available.",                     // 2
    "The channel was taken by another sound.",            // 3
    "Hardware buffer access failed.",                     // 4
    "Invalid connection between processing units.",      // 5
    "Processing unit asked to skip processing.",          // 6
    "Processing unit format mismatch.",                   // 7
    "Processing unit is still connected.",                // 8
    "Processing unit not found.",                         // 9
    "Processing unit is reserved.",                       // 10
    "Processing unit produced silence.",                  // 11
    "Processing unit type not supported here.",           // 12
    "File data could not be read.",                       // 13
    "Seeking in the file failed.",                        // 14
    "The storage medium went away.",                      // 15
    "Read past the end of the file.",                     // 16
    "End of the data reached.",                           // 17
    "File not found.",                                    // 18
    "Data format not recognised.",                        // 19
    "Header and library versions differ.",                // 20
    "Network request failed.",                            // 21
    "Network resource refused access.",                   // 22
    "Proxy needs authentication.",                        // 23
    "Network server reported an error.",                  // 24
    "Network request timed out.",                         // 25
    "Not initialised correctly.",                         // 26
    "Already initialised.",                               // 27
    "Internal error.",                                    // 28
    "Invalid floating-point value.",                      // 29
    "An invalid object handle was used.",                 // 30
    "Invalid argument.",                                  // 31
    "Invalid position.",                                  // 32
    "Invalid speaker.",                                   // 33
    "Invalid sync point.",                                // 34
    "Called from the wrong thread.",                      // 35
    "Invalid vector.",                                    // 36
    "Audible instance limit reached.",                    // 37
    "Out of memory.",                                     // 38
    "Memory cannot be used in place.",                    // 39
    "Needs a 3-D object.",                                // 40
    "Needs hardware support.",                            // 41
    "Network connection failed.",                         // 42
    "Network socket error.",                              // 43
    "Invalid network address.",                           // 44
    "Network operation would block.",                     // 45
    "Not ready yet.",                                     // 46
    "Output device is busy.",                             // 47
    "Output buffer could not be created.",                // 48
    "Output driver call failed.",                         // 49
    "Output format not supported.",                       // 50
    "Output could not be started.",                       // 51
    "No output device found.",                            // 52
    "Plug-in error.",                                     // 53
    "Plug-in missing.",                                   // 54
    "Plug-in resource missing.",                          // 55
    "Plug-in version not supported.",                     // 56
    "Recording error.",                                   // 57
    "Reverb cannot be set on this group.",                // 58
    "Invalid reverb instance.",                           // 59
    "Operation not valid on a sound with sub-sounds.",    // 60
    "Sub-sound already in use.",                          // 61
    "Sub-sound cannot be moved.",                         // 62
    "Tag not found.",                                     // 63
    "Too many channels requested.",                       // 64
    "Buffer too small; the result was cut short.",        // 65
    "Not implemented.",                                   // 66
    "Not initialised.",                                   // 67
    "Not supported.",                                     // 68
    "Version mismatch.",                                  // 69
    "Already loaded.",                                    // 70
    "Live update connection busy.",                       // 71
    "Live update data does not match.",                   // 72
    "Live update timed out.",                             // 73
    "The requested event, parameter, bus or vca could not be found.",  // 74
    "Studio system not initialised.",                     // 75
    "Resource not loaded.",                               // 76
    "Invalid string.",                                    // 77
    "Already locked.",                                    // 78
    "Not locked.",                                        // 79
    "Recording device disconnected.",                     // 80
    "The length provided exceeds the allowable limit.",   // 81
};

}  // namespace

std::string_view fmod_error_text(std::int32_t code) {
    // Casting to unsigned turns negative codes into huge values, so one bound check covers both
    // ends: -1 becomes 4294967295, which is not below 82.
    const auto index = static_cast<std::uint32_t>(code);
    // Codes 0 to 81 index the table directly; for example, code 30 yields the invalid-handle text.
    return index < kErrorTexts.size() ? kErrorTexts[index] : "Unknown error code";
}

// `function` is stored as a view, so the text it points at must outlive the error.
FmodError FmodError::fmod(std::string_view function, std::int32_t code) {
    FmodError e;
    e.kind_ = FmodErrorKind::Fmod;
    e.function_ = function;
    e.code_ = code;
    return e;
}

FmodError FmodError::enum_bindgen(std::string_view enumeration, std::int64_t value) {
    FmodError e;
    e.kind_ = FmodErrorKind::EnumBindgen;
    // The enumeration's name goes into function_, which enumeration() reads back; code_ stays 0.
    e.function_ = enumeration;
    e.value_ = value;
    return e;
}

// The length of the valid prefix goes into position_, the field StringNul also uses; function_
// stays empty.
FmodError FmodError::string(std::size_t valid_up_to, std::optional<std::size_t> error_len) {
    FmodError e;
    e.kind_ = FmodErrorKind::String;
    e.position_ = valid_up_to;
    e.error_len_ = error_len;
    return e;
}

// error_len_ stays empty here, so two such errors compare equal exactly when their positions
// match.
FmodError FmodError::string_nul(std::size_t position) {
    FmodError e;
    e.kind_ = FmodErrorKind::StringNul;
    e.position_ = position;
    return e;
}

// Formats the stored 64-bit value in decimal, so a value of 7 becomes "7"; debug() then quotes
// that text.
std::string FmodError::value() const { return fmt::format("{}", value_); }

std::string FmodError::display() const {
    switch (kind_) {
        // With code 18 this gives "<function>: File not found. (18)"; a code outside the table
        // shows the unknown-code text, with the number still in parentheses.
        case FmodErrorKind::Fmod: return fmt::format("{}: {} ({})", function_, message(), code_);
        case FmodErrorKind::EnumBindgen:
            // Uses the raw 64-bit value directly rather than going through value(), so it appears
            // as a bare number.
            return fmt::format("FMOD returns unexpected value {} for {} enum", value_, function_);
        // Neither conversion message includes the position or the length; only debug() shows them.
        case FmodErrorKind::String: return "invalid UTF-8 when converting C string";
        case FmodErrorKind::StringNul: return "nul byte was found in the middle, C strings can't contain it";
    }
    // Reached only when kind_ holds a value outside the four enumerators; the result is then an
    // empty string.
    return {};
}

// Writes out the field names, and passes texts through debug_quoted so that they appear quoted
// rather than bare.
std::string FmodError::debug() const {
    switch (kind_) {
        case FmodErrorKind::Fmod:
            // The doubled braces are fmt's escape for literal braces around the field list.
            return fmt::format("Fmod {{ function: {}, code: {}, message: {} }}",
                               anvil::util::debug_quoted(function_), code_, anvil::util::debug_quoted(message()));
        case FmodErrorKind::EnumBindgen:
            return fmt::format("EnumBindgen {{ enumeration: {}, value: {} }}", anvil::util::debug_quoted(function_),
                               anvil::util::debug_quoted(value()));
        case FmodErrorKind::String:
            // valid_up_to 3 with a two-byte bad sequence gives "String(Utf8Error { valid_up_to: 3,
            // error_len: Some(2) })"; with no length it prints None.
            return fmt::format("String(Utf8Error {{ valid_up_to: {}, error_len: {} }})", position_,
                               error_len_ ? fmt::format("Some({})", *error_len_) : std::string("None"));
        case FmodErrorKind::StringNul: return fmt::format("StringNul(NulError {{ position: {} }})", position_);
    }
    // Same fallback as display(): an out-of-range kind yields an empty string.
    return {};
}

}  // namespace kiln::fmod_audio
