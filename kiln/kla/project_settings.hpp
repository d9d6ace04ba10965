#pragma once
// The engine's project settings file, `Kiln.toml` or `.kiln.toml`: the project's name, its asset
// folder, clear colour, texture filter and release list. Read once at start-up; looked for next to
// the executable, then in the working directory.

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

enum class TextureFilterKind : std::uint8_t { Nearest = 0, Linear = 1 };

template <>
struct TomlEnum<TextureFilterKind> {
    static constexpr std::array variants{
        std::pair{std::string_view("Nearest"), TextureFilterKind::Nearest},
        std::pair{std::string_view("NearestNeighbor"), TextureFilterKind::Nearest},
        std::pair{std::string_view("Linear"), TextureFilterKind::Linear},
    };
};
extern template TomlResult<TextureFilterKind> read_toml_enum<TextureFilterKind>(const TomlValue&);

// Four 8-bit channels: red, green and blue sRGB-encoded, alpha linear.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

// The colour as one word: red in the low byte, then green, blue and alpha in the high byte.
constexpr std::uint32_t pack_color(Color c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
}

// Reads "#rrggbb" / "rrggbbaa" (either case, "#" optional; six digits give alpha 0) or an array of
// at least four integers 0..255.
template <>
struct TomlRead<Color> {
    static TomlResult<Color> read(const TomlValue& v);
};

struct ProjectRelease {
    std::vector<std::string> included;
    bool operator==(const ProjectRelease&) const = default;
};

template <>
struct TomlRecord<ProjectRelease> {
    static constexpr std::string_view name = "ProjectRelease";
    static constexpr auto fields = std::tuple{
        toml_field<&ProjectRelease::included>("included").or_default(),
    };
};
extern template TomlResult<ProjectRelease> read_record<ProjectRelease>(const TomlValue&);

struct ProjectSettings {
    std::string name;
    std::string executable_name;
    Color clear_color;
    TextureFilterKind texture_filter_kind = TextureFilterKind::Nearest;
    std::string asset_folder = "assets";
    ProjectRelease release;
};

template <>
struct TomlRecord<ProjectSettings> {
    static constexpr std::string_view name = "ProjectSettings";
    static constexpr auto fields = std::tuple{
        toml_field<&ProjectSettings::name>("name"),
        toml_field<&ProjectSettings::executable_name>("executable_name").or_default(),
        toml_field<&ProjectSettings::clear_color>("clear_color"),
        toml_field<&ProjectSettings::texture_filter_kind>("texture_filter_kind"),
        toml_field<&ProjectSettings::asset_folder>("asset_folder").or_default(),
        toml_field<&ProjectSettings::release>("release"),
    };
};

enum class ProjectSettingsError : std::uint8_t { NotFound, MultipleFound, ReadFailed, DeserializeFailed };

std::string_view message(ProjectSettingsError error);

// A failure with what its kind alone cannot say: where, and why.
struct ProjectSettingsFailure {
    ProjectSettingsError kind = ProjectSettingsError::NotFound;
    std::string where;  // the file read, or the folders looked in
    std::string cause;  // the system's or the UTF-8 check's error; empty when `toml` holds the cause
    std::optional<TomlError> toml;

    // The kind's message on top, then where, then the cause (a TOML error with its line, column
    // and the quoted line).
    anvil::util::ErrorReport report() const;
};

struct LoadedProjectSettings {
    ProjectSettings settings;
    // The folder holding the settings file joined with `asset_folder`.
    std::string asset_path;
};

// The settings next to the running executable or, when there are none there, in the working
// directory (with `use_executable_folder` false: the working directory only).
anvil::Result<LoadedProjectSettings, ProjectSettingsFailure> load_project_settings(bool use_executable_folder);

// The executable's folder, or "."; stops the process when the executable path is unavailable.
std::string project_settings_folder(bool use_executable_folder);

// The one settings file in `folder`: NotFound when neither name exists, MultipleFound when both do.
anvil::Result<std::string, ProjectSettingsError> find_project_settings_file(const std::string& folder);

anvil::Result<LoadedProjectSettings, ProjectSettingsFailure> read_project_settings(const std::string& path);

// The settings of a document's text, keeping the reader's error (which the loader discards).
TomlResult<ProjectSettings> parse_project_settings(std::string_view text);

}  // namespace kiln::kla
