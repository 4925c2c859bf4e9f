/*
 * Checks XML text in one forward pass and pulls the listed file names out of a collection. The
 * pass keeps a position and a stack of open element names: a start tag pushes, an end tag must
 * match the top, and the root is complete once the stack empties. It stops at the first problem
 * and returns it as text. The extraction does no checking of its own and relies on the form that
 * the first pass accepts.
 */
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

// A strict check of the XML the series writes, so that tests need no XML library: one root element,
// properly nested, attributes quoted and unique, comments without "--", and every '&' an entity.

namespace xmlcheck {

// The cast matters because the character functions are undefined for negative values, which a
// plain char can hold for bytes above 127.
inline bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool nameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// compare clips at the end of the text, so an entity cut short there simply does not match.
// Numeric references such as &#10; are not accepted.
inline bool entityAt(const std::string& t, std::size_t i)
{
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (t.compare(i, std::char_traits<char>::length(e), e) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace xmlcheck

// Empty when text is one well-formed document, else what is wrong and at which byte.
inline std::string xmlProblem(const std::string& t)
{
    using namespace xmlcheck;
    std::size_t i = 0;
    // Captures i by reference, so it reports the position at the time of the call. Inside a tag i
    // stays on the '<', so attribute errors give the byte where the tag starts.
    const auto at = [&](const std::string& what) { return what + " at byte " + std::to_string(i); };
    // A declaration is accepted only at byte 0. Anywhere else "<?" falls through to the tag branch
    // and fails, as '?' cannot start a name.
    if (t.compare(0, 5, "<?xml") == 0) {
        i = t.find("?>");
        if (i == std::string::npos) {
            return "unclosed declaration";
        }
        i += 2;
    }
    std::vector<std::string> open;
    // Becomes true when the root closes. From then on only white space and comments may follow.
    bool rootDone = false;
    while (i < t.size()) {
        if (t[i] != '<') {
            if (t[i] == '&' && !entityAt(t, i)) {
                return at("bare &");
            }
            if (open.empty() && !std::isspace(static_cast<unsigned char>(t[i]))) {
                return at("text outside the root");
            }
            ++i;
            continue;
        }
        if (t.compare(i, 4, "<!--") == 0) {
            const std::size_t end = t.find("-->", i + 4);
            if (end == std::string::npos) {
                return at("unclosed comment");
            }
            // The second test catches a hyphen right before the terminator: in "a--->" the first
            // "-->" starts at the second hyphen, so the body is "a-" and holds no pair by itself.
            if (t.substr(i + 4, end - i - 4).find("--") != std::string::npos || t[end - 1] == '-') {
                return at("-- in a comment");
            }
            i = end + 3;
            continue;
        }
        if (t.compare(i, 2, "</") == 0) {
            std::size_t j = i + 2;
            while (j < t.size() && nameChar(t[j])) {
                ++j;
            }
            // The '>' must follow the name directly. The empty-stack test comes first because
            // back() on an empty vector is undefined.
            if (open.empty() || t.substr(i + 2, j - i - 2) != open.back() || j >= t.size() || t[j] != '>') {
                return at("mismatched end tag");
            }
            open.pop_back();
            rootDone = open.empty();
            i = j + 1;
            continue;
        }
        if (rootDone || i + 1 >= t.size() || !nameStart(t[i + 1])) {
            return at(rootDone ? "a second root" : "bad tag");
        }
        std::size_t j = i + 1;
        while (j < t.size() && nameChar(t[j])) {
            ++j;
        }
        const std::string name = t.substr(i + 1, j - i - 1);
        std::set<std::string> attributes;
        for (;;) {
            // Remembers where the white space would begin. If j has not moved, the attribute
            // touches what came before it, as in a="1"b="2", and is refused.
            const std::size_t before = j;
            while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) {
                ++j;
            }
            if (j >= t.size()) {
                return at("unclosed tag");
            }
            if (t[j] == '>' || t.compare(j, 2, "/>") == 0) {
                break;
            }
            if (j == before || !nameStart(t[j])) {
                return at("bad attribute");
            }
            const std::size_t k = j;
            while (j < t.size() && nameChar(t[j])) {
                ++j;
            }
            if (!attributes.insert(t.substr(k, j - k)).second) {
                return at("repeated attribute");
            }
            // No space is allowed around the equals sign, and single quotes are refused.
            if (t.compare(j, 2, "=\"") != 0) {
                return at("unquoted attribute");
            }
            j += 2;
            while (j < t.size() && t[j] != '"') {
                if (t[j] == '<' || (t[j] == '&' && !entityAt(t, j))) {
                    return at("bad attribute value");
                }
                ++j;
            }
            if (j >= t.size()) {
                return at("unclosed attribute");
            }
            ++j;
        }
        if (t[j] == '>') {
            open.push_back(name);
            i = j + 1;
        } else {
            // An empty element is never pushed, so it completes the document only when nothing is
            // open, that is, when it is itself the root.
            rootDone = open.empty();
            i = j + 2;
        }
    }
    // Also catches empty text and text with only comments, where no root was ever seen.
    if (!open.empty() || !rootDone) {
        return "unclosed element or no root";
    }
    return "";
}

// The file attributes of a collection's DataSet elements, entities undone.
inline std::vector<std::string> collectionFiles(const std::string& t)
{
    std::vector<std::string> files;
    for (std::size_t i = t.find("<DataSet "); i != std::string::npos; i = t.find("<DataSet ", i + 1)) {
        // 7 is the length of the search string, so start lands on the first character of the
        // value. The leading space keeps a longer attribute name ending in "file" from matching.
        const std::size_t start = t.find(" file=\"", i) + 7;
        std::string value = t.substr(start, t.find('"', start) - start);
        std::string plain;
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (value[k] != '&') {
                plain += value[k];
                continue;
            }
            const std::size_t semi = value.find(';', k);
            const std::string entity = value.substr(k, semi - k + 1);
            // The last branch stands for &apos;, the one entity left of the five that xmlProblem
            // lets through.
            plain += entity == "&amp;"    ? '&'
                     : entity == "&lt;"   ? '<'
                     : entity == "&gt;"   ? '>'
                     : entity == "&quot;" ? '"'
                                          : '\'';
            // Skipping past the semicolon means that decoded text is not decoded again: "&amp;lt;"
            // gives "&lt;" and not "<".
            k = semi;
        }
        files.push_back(plain);
    }
    return files;
}
