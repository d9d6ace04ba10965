#include "velmora/host/file_names.hpp"

namespace velmora::host {

namespace {

// Where the file name lies in `path`: its start and length, or nothing.
struct NameSpan {
    size_t start;
    size_t size;
};

std::optional<NameSpan> file_name_span(std::string_view path) {
    size_t end = path.size();
    for (;;) {
        while (end > 0 && is_separator(path[end - 1])) --end;
        if (end == 0) return std::nullopt;  // empty, or only a root
        size_t start = end;
        while (start > 0 && !is_separator(path[start - 1])) --start;
        const std::string_view last = path.substr(start, end - start);
        if (last == ".") {
            // A "." after the first component does not count; as the first one it ends the path.
            if (start == 0) return std::nullopt;
            end = start;
            continue;
        }
        if (last == "..") return std::nullopt;
        return NameSpan{start, end - start};
    }
}

// The stem's length within a file name.
size_t stem_size(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name.size();
    return dot;
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
    auto span = file_name_span(path);
    if (!span) return std::nullopt;
    return path.substr(span->start, span->size);
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
    auto name = path_file_name(path);
    if (!name) return std::nullopt;
    return name->substr(0, stem_size(*name));
}

std::optional<std::string_view> path_extension(std::string_view path) {
    auto name = path_file_name(path);
    if (!name) return std::nullopt;
    const size_t stem = stem_size(*name);
    if (stem == name->size()) return std::nullopt;
    return name->substr(stem + 1);
}

std::string path_change_extension(std::string_view path, std::string_view ext) {
    auto span = file_name_span(path);
    if (!span) return std::string(path);
    const size_t cut = span->start + stem_size(path.substr(span->start, span->size));
    std::string out;
    out.reserve(cut + 1 + ext.size());
    out.append(path.substr(0, cut));
    if (!ext.empty()) {
        out.push_back('.');
        out.append(ext);
    }
    return out;
}

}  // namespace velmora::host
