// Scene files: TOML through toml++ (compiled here, header-only, so that the fuzzer and the
// sanitizers see its code too) and JSON through nlohmann's event parser, each turned into
// SceneNode with the line of every key, then into a description by one interpreter.
#define TOML_HEADER_ONLY 1
#include "scene/SceneReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "scene/SceneNode.h"

namespace {

// Far deeper than any scene file nests; deeper input is refused before it could exhaust the stack.
constexpr int maxDepth = 32;

std::string printable(const std::string& text, std::size_t limit = 60)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
    }
    return text.size() > limit ? out + "..." : out;
}

// ---- TOML

bool fromToml(const toml::node& node, SceneNode& out, bool withLines, int depth, SceneError& error)
{
    out.line = withLines ? static_cast<int>(node.source().begin.line) : 0;
    // The root is depth 0, so a value at depth 32 is still taken and one at 33 is refused.
    if (depth > maxDepth) {
        error = {out.line, "", "nested deeper than " + std::to_string(maxDepth)};
        return false;
    }
    if (const toml::table* table = node.as_table()) {
        out.kind = SceneNode::Table;
        for (auto&& [key, value] : *table) {
            out.members.emplace_back(std::string(key.str()), SceneNode());
            // The recursive call writes straight into the member just added. That reference stays
            // valid because this table's vector doesn't grow again until the call returns.
            if (!fromToml(value, out.members.back().second, withLines, depth + 1, error)) {
                return false;
            }
            // This has to follow the recursive call, which sets the line from the value and would
            // otherwise overwrite the key's.
            if (withLines && key.source().begin.line > 0) {
                // Where the key stands: a table's header or the key's own line.
                out.members.back().second.line = static_cast<int>(key.source().begin.line);
            }
        }
    } else if (const toml::array* array = node.as_array()) {
        out.kind = SceneNode::Array;
        // Sized once before filling, so no item moves while its own subtree is being built.
        out.items.resize(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!fromToml(*array->get(i), out.items[i], withLines, depth + 1, error)) {
                return false;
            }
        }
    } else if (const auto* text = node.as_string()) {
        out.kind = SceneNode::String;
        out.text = text->get();
    } else if (const auto* integer = node.as_integer()) {
        out.kind = SceneNode::Integer;
        out.integer = integer->get();
    } else if (const auto* real = node.as_floating_point()) {
        out.kind = SceneNode::Real;
        out.real = real->get();
    } else if (const auto* boolean = node.as_boolean()) {
        out.kind = SceneNode::Boolean;
        out.boolean = boolean->get();
    } else {
        // What remains is a date, a time or both, for which SceneNode has no kind. The fixed text
        // takes its place and the value itself is dropped.
        out.kind = SceneNode::String;
        out.text = "(a date or time)";
    }
    return true;
}

// A syntax error arrives as an exception and leaves with its line but no key; a tree that is too
// deep comes back as false from fromToml. Either way the caller only has to look at the result and
// the error.
bool parseToml(const std::string& text, SceneNode& root, SceneError& error)
{
    try {
        const toml::table table = toml::parse(std::string_view(text), std::string_view("scene"));
        return fromToml(table, root, true, 0, error);
    } catch (const toml::parse_error& e) {
        error = {static_cast<int>(e.source().begin.line), "", printable(std::string(e.description()), 160)};
        return false;
    }
}

// ---- JSON

// The characters the parser has taken, counting lines as it goes: at a key's event the parser has
// just read the key's closing quote, so the count is the key's line.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* at = nullptr;
    // A pointer, because the parser works on copies of the iterator: they all have to add to the
    // one counter that JsonBuilder reads.
    int* newlines = nullptr;
    reference operator*() const { return *at; }
    CountingIterator& operator++()
    {
        // A newline counts once it is stepped over, so while it is still the current character the
        // count belongs to the line it ends.
        if (*at == '\n') {
            ++*newlines;
        }
        ++at;
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& o) const { return at == o.at; }
    bool operator!=(const CountingIterator& o) const { return at != o.at; }
};

// Receives the parser's events in document order and grows the tree in place, without a second
// JSON tree in between. Every handler returns a bool, and false stops the parse; the reason is
// then in error, apart from the case of a second root value.
struct JsonBuilder {
    using json = nlohmann::json;
    SceneNode root;
    // Pointers into the parents' vectors. They hold because only the innermost open container gets
    // new elements, so no vector above it can reallocate while a child is on this stack.
    std::vector<SceneNode*> open; // the tables and lists being filled
    // The last key read, without the tables around it, and not reset when a value ends. In {"a":
    // {"b": null}} the error names "b".
    std::string pendingKey;
    int keyLine = 0;
    const int* newlines = nullptr;
    const std::string* text = nullptr;
    SceneError error;
    bool started = false;

    int line() const { return *newlines + 1; }

    // Keeps the first error, since a later one would only hide the cause. Always false, so that a
    // handler can return it directly.
    bool fail(int at, const std::string& message)
    {
        if (error.message.empty()) {
            error = {at, pendingKey, message};
        }
        return false;
    }

    // Where the next value goes: the root, a list's next item or a table's member under the key.
    SceneNode* place()
    {
        // With nothing open the value is the root, and there can be only one: a second gets
        // nullptr without a message, for which parseJson has its own text.
        if (open.empty()) {
            if (started) {
                return nullptr;
            }
            started = true;
            root.line = line();
            return &root;
        }
        SceneNode* parent = open.back();
        if (parent->kind == SceneNode::Array) {
            parent->items.emplace_back();
            parent->items.back().line = line();
            return &parent->items.back();
        }
        // The event parser passes repeated keys through, so they are caught here: {"a": 1, "a": 2}
        // fails at the line of the second "a".
        for (const auto& member : parent->members) {
            if (member.first == pendingKey) {
                fail(keyLine, "given twice");
                return nullptr;
            }
        }
        parent->members.emplace_back(pendingKey, SceneNode());
        // The key's line, not line(), as the value may begin further down.
        parent->members.back().second.line = keyLine;
        return &parent->members.back().second;
    }

    // Writes all the value fields, with the caller passing zeros or an empty text for those that
    // its kind doesn't use.
    bool scalar(SceneNode::Kind kind, long long integer, double real, bool boolean, const std::string& s)
    {
        SceneNode* n = place();
        if (n == nullptr) {
            return false;
        }
        n->kind = kind;
        n->integer = integer;
        n->real = real;
        n->boolean = boolean;
        n->text = s;
        return true;
    }

    bool container(SceneNode::Kind kind)
    {
        // Checked before place(), so a refused container leaves no empty node behind. With 32
        // containers open, the next one fails.
        if (static_cast<int>(open.size()) >= maxDepth) {
            return fail(line(), "nested deeper than " + std::to_string(maxDepth));
        }
        SceneNode* n = place();
        if (n == nullptr) {
            return false;
        }
        n->kind = kind;
        open.push_back(n);
        return true;
    }

    bool null() { return fail(line(), "null is no value here"); }
    bool boolean(bool v) { return scalar(SceneNode::Boolean, 0, 0.0, v, ""); }
    bool number_integer(json::number_integer_t v) { return scalar(SceneNode::Integer, v, 0.0, false, ""); }
    // The parser reports integers without a minus sign here, so an ordinary 5 takes this way too
    // and ends as Integer, just as -5 does through number_integer.
    bool number_unsigned(json::number_unsigned_t v)
    {
        // Past the largest integer, a number no key takes: kept as a real, which every range refuses.
        if (v > static_cast<json::number_unsigned_t>(INT64_MAX)) {
            return scalar(SceneNode::Real, 0, static_cast<double>(v), false, "");
        }
        return scalar(SceneNode::Integer, static_cast<long long>(v), 0.0, false, "");
    }
    bool number_float(json::number_float_t v, const json::string_t&)
    {
        return scalar(SceneNode::Real, 0, v, false, "");
    }
    bool string(json::string_t& v) { return scalar(SceneNode::String, 0, 0.0, false, v); }
    bool binary(json::binary_t&) { return fail(line(), "binary data is no value here"); }
    bool start_object(std::size_t) { return container(SceneNode::Table); }
    bool key(json::string_t& k)
    {
        // Only remembered here: place() uses both when the value's own event follows.
        pendingKey = k;
        keyLine = line();
        return true;
    }
    bool end_object()
    {
        // Closes the container for new values; the node itself stays where it is in its parent.
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return container(SceneNode::Array); }
    bool end_array()
    {
        open.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        // The byte offset into the text, turned into its line.
        const std::size_t end = std::min(position, text->size());
        int at = 1;
        for (std::size_t i = 0; i + 1 < end; ++i) {
            at += (*text)[i] == '\n' ? 1 : 0;
        }
        std::string what = e.what();
        // nlohmann's own text: "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
        const std::size_t colon = what.find(": ");
        // Cuts through the first ": ", which drops the parser's prefix with its own line and
        // column; a message without one is kept whole.
        what = colon == std::string::npos ? what : what.substr(colon + 2);
        // A syntax error need not belong to the last key read, so none is named.
        pendingKey.clear();
        return fail(at, printable(what, 160));
    }
};

// The iterators and the builder point into text and newlines, so both must outlive the parse. The
// tree is moved to root only on success; on failure root stays as it was.
bool parseJson(const std::string& text, SceneNode& root, SceneError& error)
{
    int newlines = 0;
    JsonBuilder builder;
    builder.newlines = &newlines;
    builder.text = &text;
    const CountingIterator first{text.data(), &newlines};
    const CountingIterator last{text.data() + text.size(), &newlines};
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(first, last, &builder);
    } catch (const std::exception& e) {
        builder.fail(newlines + 1, printable(e.what(), 160));
    }
    if (!ok) {
        error = builder.error;
        // The parse can stop without a handler having left a message, and the user still needs
        // one.
        if (error.message.empty()) {
            error = {newlines + 1, "", "not a JSON document"};
        }
        return false;
    }
    root = std::move(builder.root);
    return true;
}

// Gives "beam.toml:3: load: message", or "beam.toml: load: message" when the line is 0. The source
// and the message go in as they are, so callers make them printable first where needed.
std::string located(const std::string& source, int line, const std::string& key, const std::string& message)
{
    std::string out = source;
    if (line > 0) {
        out += ":" + std::to_string(line);
    }
    out += ": ";
    if (!key.empty()) {
        out += printable(key, 80) + ": "; // a file's key may be any length and any bytes
    }
    return out + message;
}

// checkSceneDescription's "line N: key: ..." as "source:N: key: ...".
std::string locatedCheck(const std::string& source, const std::string& message)
{
    if (message.compare(0, 5, "line ") == 0) {
        const std::size_t colon = message.find(": ");
        if (colon != std::string::npos) {
            return source + ":" + message.substr(5, colon - 5) + message.substr(colon);
        }
    }
    return source + ": " + message;
}

// Only the last ending goes: "scenes/beam.v2.toml" gives "beam.v2". A name whose only dot comes
// first, such as ".toml", is kept whole so that the result isn't empty.
std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void clearLines(SceneNode& node)
{
    node.line = 0;
    for (auto& member : node.members) {
        clearLines(member.second);
    }
    for (SceneNode& item : node.items) {
        clearLines(item);
    }
}

} // namespace

// The case of the ending matters, and something must stand before it: a path that is just ".toml"
// is refused. On false, format is left unchanged.
bool sceneFormatOfPath(const std::string& path, SceneFormat& format)
{
    const auto endsWith = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() > n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (endsWith(".toml")) {
        format = SceneFormat::Toml;
        return true;
    }
    if (endsWith(".json")) {
        format = SceneFormat::Json;
        return true;
    }
    return false;
}

// Three stages, each run only if the one before succeeded: parse to a tree, apply its keys, check
// the finished description. After a failure the description may be partly filled, so look at ok
// before using it.
SceneReadResult readSceneText(const std::string& text, SceneFormat format, const std::string& source)
{
    SceneReadResult result;
    SceneNode root;
    SceneError error;
    const bool parsed = format == SceneFormat::Toml ? parseToml(text, root, error) : parseJson(text, root, error);
    if (!parsed || !applySceneRoot(result.description, root, error)) {
        result.error = located(source, error.line, error.key, error.message);
        return result;
    }
    const std::string problem = checkSceneDescription(result.description);
    if (!problem.empty()) {
        result.error = locatedCheck(source, problem);
        return result;
    }
    result.ok = true;
    return result;
}

SceneReadResult readSceneFile(const std::string& path)
{
    SceneReadResult result;
    SceneFormat format = SceneFormat::Toml;
    if (!sceneFormatOfPath(path, format)) {
        result.error = printable(path, 200) + ": expected a scene file ending in .toml or .json";
        return result;
    }
    // Binary mode, so that the parsers get the bytes as they stand in the file.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.error = printable(path, 200) + ": cannot read: " + std::strerror(errno);
        return result;
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before the append, so text never grows past the limit; a file of exactly that
        // size is still read.
        if (text.size() + got > maxSceneFileBytes) {
            tooLarge = true;
            break;
        }
        text.append(buffer, got);
    }
    // fread returns 0 at the end of the file as well as on an error. Only ferror tells them apart,
    // and it must be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || tooLarge) {
        result.error = printable(path, 200) + (tooLarge ? ": larger than " + std::to_string(maxSceneFileBytes >> 20) +
                                                              " MiB, more than any scene needs"
                                                        : ": cannot read");
        return result;
    }
    result = readSceneText(text, format, printable(path, 200));
    // A file that gives no name takes that of the file, so "scenes/beam.toml" becomes "beam".
    if (result.ok && result.description.given.count("name") == 0) {
        result.description.name = baseName(path);
    }
    return result;
}

// Returns an empty string on success, otherwise the error. The key is applied to a copy, so a
// refused value leaves the description untouched. checkSceneDescription isn't run here.
std::string setSceneKey(SceneDescription& description, const std::string& key, const std::string& text)
{
    // The value as a TOML file writes it, else the text itself as a word (--set solver.type=direct).
    SceneNode value;
    SceneError error;
    bool parsed = false;
    try {
        const toml::table table = toml::parse(std::string_view("v = " + text));
        // Text with a line break could add keys of its own, as "1\nw = 2" does. More than one key
        // in the table means the text was not a single value, and it is then taken as a word.
        if (const toml::node* v = table.get("v"); v != nullptr && table.size() == 1) {
            parsed = fromToml(*v, value, false, 0, error);
        }
    } catch (const toml::parse_error&) {
        parsed = false;
    }
    if (!parsed) {
        // fromToml may have filled part of the value before it gave up, so it starts afresh. A
        // plain word such as direct is no TOML value and ends up here, while 0.5 or [1, 2] keeps
        // its own kind.
        value = SceneNode();
        value.kind = SceneNode::String;
        value.text = text;
    }
    clearLines(value);
    SceneDescription changed = description;
    if (!applySceneKey(changed, key, value, error)) {
        return (error.key.empty() ? printable(key) : printable(error.key)) + ": " + error.message;
    }
    description = std::move(changed);
    return "";
}
