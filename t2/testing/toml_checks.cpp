/*
 * Cross-checks a spanned TOML tree from the project's reader against its source text and against
 * toml++. SpanWalker walks the tree recursively and checks each key and value span. A span must
 * carry the expected file id, lie inside the text, and slice back to text that re-reads as the
 * same key or scalar. Comparer walks the same tree alongside toml++'s parse of the text and notes
 * each place where kinds or values differ. Both collect "path: message" strings instead of
 * stopping, and the public functions return those lists.
 */
#include "t2/testing/toml_checks.hpp"

#include <cmath>
#include <cstring>

#include <toml++/toml.h>

#include "t2/source/toml_spans.hpp"

namespace t2::test_support {

namespace {

// Kinds must match first. Floats compare by bit pattern, so 0.0 and -0.0 differ here while any two
// NaNs count as equal. Arrays and tables fall to the default and always return false.
bool same_scalar(const SourceValue& a, const SourceValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::String: return a.as_string() == b.as_string();
        case ValueKind::Integer: return a.as_integer() == b.as_integer();
        case ValueKind::Boolean: return a.as_boolean() == b.as_boolean();
        case ValueKind::Float: {
            double x = a.as_float(), y = b.as_float();
            if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: return false;
    }
}

class SpanWalker {
public:
    SpanWalker(std::string_view text, FileId file) : text_(text), file_(file) {}

    // Paths are built like a.b[2].c, with the root as the empty path.
    void walk(const SourceValue& value, const std::string& path) {
        // A span outside the text ends the walk for this value, since slicing it would read out of
        // range. A wrong file id alone is reported, and the walk goes on.
        if (!inside(value.span(), path)) return;
        std::string_view slice = slice_of(value.span());
        switch (value.kind()) {
            case ValueKind::Array: {
                const SourceArray& array = value.as_array();
                if (array.of_tables) {
                    // An array of tables must have a span starting at its first [[ header. An
                    // inline array must start with [ and end with ].
                    if (slice.substr(0, 2) != "[[") problem(path, "array of tables does not start at its [[header]]");
                } else if (slice.empty() || slice.front() != '[' || slice.back() != ']') {
                    problem(path, "array span is not its brackets: " + std::string(slice));
                }
                for (size_t i = 0; i < array.items.size(); ++i) walk(array.items[i], path + "[" + std::to_string(i) + "]");
                return;
            }
            case ValueKind::Table: {
                for (const SourceEntry& entry : value.as_table().entries()) {
                    std::string child = path.empty() ? entry.key.text : path + "." + entry.key.text;
                    check_key(entry.key, child);
                    walk(entry.value, child);
                    if (entry.value.is(ValueKind::Table) && inside(entry.value.span(), child)) {
                        std::string_view table_slice = slice_of(entry.value.span());
                        std::string_view key_slice = slice_of(entry.key.span);
                        // A table's span may start at a [header], at the { of an inline table, or
                        // at its own key text, as when the table is opened by a dotted key.
                        bool from_header = !table_slice.empty() && table_slice.front() == '[';
                        bool from_brace = !table_slice.empty() && table_slice.front() == '{';
                        bool from_key = table_slice.substr(0, key_slice.size()) == key_slice;
                        if (!from_header && !from_brace && !from_key)
                            problem(child, "table span starts at neither a header, a brace nor its key");
                        // An inline table must also end at its closing brace.
                        if (from_brace && table_slice.back() != '}') problem(child, "inline table span does not end at }");
                    }
                }
                return;
            }
            default: {
                // A scalar's slice is re-read as the one-line document v = <slice> and must give
                // the same scalar. For example, a string span that lost its closing quote fails to
                // read.
                auto reread = read_toml_spans("v = " + std::string(slice), file_);
                if (!reread) {
                    problem(path, "value slice does not read back: " + std::string(slice));
                    return;
                }
                const SourceValue* again = reread->as_table().find("v");
                if (!again || !same_scalar(value, *again)) problem(path, "value slice reads back differently: " + std::string(slice));
            }
        }
    }

    std::vector<std::string> problems;

private:
    bool inside(SourceSpan span, const std::string& path) {
        if (span.file != file_) problem(path, "span carries another file id");
        if (span.start > span.end || span.end > text_.size()) {
            problem(path, "span " + std::to_string(span.start) + ".." + std::to_string(span.end) + " outside the text");
            return false;
        }
        return true;
    }
    std::string_view slice_of(SourceSpan span) const { return text_.substr(span.start, span.end - span.start); }

    // A key whose slice equals its text, as a bare key does, passes at once. Otherwise, as with a
    // quoted key, the slice is re-read as <slice> = 0 and must give exactly one entry whose key
    // text matches.
    void check_key(const SourceKey& key, const std::string& path) {
        if (!inside(key.span, path)) return;
        std::string_view slice = slice_of(key.span);
        if (slice == key.text) return;
        auto reread = read_toml_spans(std::string(slice) + " = 0", file_);
        if (!reread || reread->as_table().entries().size() != 1 || reread->as_table().entries()[0].key.text != key.text)
            problem(path, "key slice does not read back: " + std::string(slice));
    }

    void problem(const std::string& path, const std::string& what) { problems.push_back(path + ": " + what); }

    std::string_view text_;
    FileId file_;
};

class Comparer {
public:
    // Mismatches are recorded and the walk continues. A kind mismatch or a differing array length
    // or table size stops the descent at that node.
    void compare(const SourceValue& mine, const toml::node& theirs, const std::string& path) {
        switch (mine.kind()) {
            case ValueKind::String:
                if (!theirs.is_string() || theirs.as_string()->get() != mine.as_string()) differ(path, "string");
                return;
            case ValueKind::Integer:
                if (!theirs.is_integer() || theirs.as_integer()->get() != mine.as_integer()) differ(path, "integer");
                return;
            case ValueKind::Boolean:
                if (!theirs.is_boolean() || theirs.as_boolean()->get() != mine.as_boolean()) differ(path, "boolean");
                return;
            case ValueKind::Float: {
                if (!theirs.is_floating_point()) return differ(path, "float kind");
                double x = mine.as_float(), y = theirs.as_floating_point()->get();
                // NaN matches NaN; other values compare with ==, so here -0.0 equals 0.0, unlike
                // in same_scalar.
                if (std::isnan(x) != std::isnan(y) || (!std::isnan(x) && x != y)) differ(path, "float value");
                return;
            }
            case ValueKind::Array: {
                const toml::array* array = theirs.as_array();
                const auto& items = mine.as_array().items;
                if (!array || array->size() != items.size()) return differ(path, "array length");
                for (size_t i = 0; i < items.size(); ++i) compare(items[i], *array->get(i), path + "[" + std::to_string(i) + "]");
                return;
            }
            case ValueKind::Table: {
                const toml::table* table = theirs.as_table();
                const auto& entries = mine.as_table().entries();
                // With the sizes equal, a key of ours that toml++ lacks also means toml++ has a
                // key we lack. Child paths start with a dot at the root, such as ".a.b", unlike
                // SpanWalker's paths.
                if (!table || table->size() != entries.size()) return differ(path, "table size");
                for (const SourceEntry& entry : entries) {
                    const toml::node* node = table->get(entry.key.text);
                    std::string child = path + "." + entry.key.text;
                    if (!node) differ(child, "missing in toml++");
                    else compare(entry.value, *node, child);
                }
                return;
            }
        }
    }

    std::vector<std::string> differences;

private:
    void differ(const std::string& path, const std::string& what) { differences.push_back(path + ": " + what); }
};

}  // namespace

std::vector<std::string> check_spans(const SourceValue& root, std::string_view text, FileId file) {
    SpanWalker walker(text, file);
    // The root table must cover the whole text, from 0 to text.size().
    if (root.span().start != 0 || root.span().end != text.size()) walker.problems.emplace_back("root does not span the text");
    walker.walk(root, "");
    return std::move(walker.problems);
}

bool toml_plus_plus_accepts(std::string_view text) {
    // toml++ reports bad input here by throwing parse_error, and the parsed table is discarded.
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

// nullopt means toml++ refused the text, so no comparison was made; an empty vector means both
// readings agree.
std::optional<std::vector<std::string>> compare_with_toml_plus_plus(const SourceValue& root, std::string_view text) {
    toml::table theirs;
    try {
        theirs = toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    Comparer comparer;
    comparer.compare(root, theirs, "");
    return std::move(comparer.differences);
}

}  // namespace t2::test_support
