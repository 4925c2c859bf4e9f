#include "tools/BatchOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rod/RodModel.h"

// An argument as it may appear in a one-line message: control bytes and bytes beyond ASCII are
// escaped, so a stray newline or terminal escape cannot break or hijack the line, and long values
// are cut short.
std::string quotedArgument(const char* text)
{
    constexpr std::size_t limit = 40;
    std::string out = "'";
    std::size_t shown = 0;
    for (const char* c = text; *c != '\0'; ++c, ++shown) {
        if (shown == limit) {
            out += "...";
            break;
        }
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b >= 0x7f || b == '\'' || b == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + "'";
}

namespace {

std::string quoted(const char* text) { return quotedArgument(text); }

std::string integerRange(long long low, long long high)
{
    return "an integer in [" + std::to_string(low) + ", " + std::to_string(high) + "]";
}

// Decimal digits with an optional sign and nothing else: no blanks, no base prefix, no trailing
// junk. Values beyond the range, however large, are reported as out of range, never wrapped.
bool parseInteger(const char* text, long long low, long long high, long long& value)
{
    const char* c = text;
    bool negative = false;
    if (*c == '-' || *c == '+') {
        negative = *c == '-';
        ++c;
    }
    if (*c == '\0') {
        return false;
    }
    long long magnitude = 0;
    // Digits stop counting once the value is far beyond every bound, well before it could overflow.
    constexpr long long cap = 100000000000000000LL;
    for (; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        if (magnitude < cap) {
            magnitude = magnitude * 10 + (*c - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    return value >= low && value <= high;
}

// A finite decimal number as strtod reads it in the C locale, taking the whole text.
bool parseReal(const char* text, double& value)
{
    if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

struct Parser {
    int argc;
    const char* const* argv;
    int next = 1;
    ParsedArguments result;

    bool fail(const std::string& message)
    {
        result.action = ParsedArguments::Fail;
        result.error = message;
        return false;
    }

    // The value of option name: the text after '=' when given inline, else the next argument. An
    // argument that starts with "--" is taken for the next option rather than for a value.
    bool value(const std::string& name, const char* inlineValue, const std::string& accepts, const char*& text)
    {
        if (inlineValue != nullptr) {
            text = inlineValue;
            return true;
        }
        if (next >= argc || std::strncmp(argv[next], "--", 2) == 0) {
            return fail(name + ": missing value; expected " + accepts);
        }
        text = argv[next++];
        return true;
    }

    bool integer(const std::string& name, const char* inlineValue, long long low, long long high, long long& out)
    {
        const std::string accepts = integerRange(low, high);
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (!parseInteger(text, low, high, out)) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text));
        }
        return true;
    }

    bool integer(const std::string& name, const char* inlineValue, long long low, long long high, int& out)
    {
        long long v = 0;
        if (!integer(name, inlineValue, low, high, v)) {
            return false;
        }
        out = static_cast<int>(v);
        return true;
    }

    bool real(const std::string& name, const char* inlineValue, double limit, const std::string& accepts, double& out)
    {
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        double v = 0.0;
        if (!parseReal(text, v) || v < -limit || v > limit) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text));
        }
        out = v;
        return true;
    }

    bool restValue(const std::string& name, const char* inlineValue, double& out)
    {
        return real(name, inlineValue, batchRestLimit, "a number in [-2, 2]", out);
    }

    // One of two words, naming the first or the second.
    bool choice(const std::string& name, const char* inlineValue, const char* first, const char* second, bool& isSecond)
    {
        const std::string accepts = std::string(first) + " or " + second;
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (std::strcmp(text, first) != 0 && std::strcmp(text, second) != 0) {
            return fail(name + ": expected " + accepts + ", got " + quoted(text));
        }
        isSecond = std::strcmp(text, second) == 0;
        return true;
    }

    bool path(const std::string& name, const char* inlineValue, std::string& out)
    {
        const std::string accepts = "a file path, or - for standard output";
        const char* text = nullptr;
        if (!value(name, inlineValue, accepts, text)) {
            return false;
        }
        if (*text == '\0') {
            return fail(name + ": expected " + accepts + ", got ''");
        }
        out = text;
        return true;
    }

    // Parses one argument; false when parsing is over (an error or --help).
    bool argument(bool& formatGiven, bool& everyGiven)
    {
        const char* arg = argv[next++];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            result.action = ParsedArguments::ShowHelp;
            return false;
        }
        if (std::strncmp(arg, "--", 2) != 0) {
            return fail("unexpected argument " + quoted(arg) + "; options start with --");
        }
        const char* equals = std::strchr(arg, '=');
        const std::string name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
        const char* inlineValue = equals != nullptr ? equals + 1 : nullptr;
        BatchOptions& o = result.options;

        if (name == "--scene") {
            return integer(name, inlineValue, 0, batchMaxScene, o.scene);
        }
        if (name == "--points") {
            return integer(name, inlineValue, batchMinPoints, batchMaxPoints, o.points);
        }
        if (name == "--steps") {
            return integer(name, inlineValue, batchMinSteps, batchMaxSteps, o.steps);
        }
        if (name == "--bend-u") {
            return restValue(name, inlineValue, o.bend_u);
        }
        if (name == "--bend-v") {
            return restValue(name, inlineValue, o.bend_v);
        }
        if (name == "--twist") {
            return restValue(name, inlineValue, o.twist);
        }
        if (name == "--ground") {
            return real(name, inlineValue, batchGroundLimit, "a number in [-1000000, 1000000]", o.ground);
        }
        if (name == "--iterations") {
            return integer(name, inlineValue, 0, batchMaxIterations, o.iterations);
        }
        if (name == "--output") {
            return path(name, inlineValue, o.output);
        }
        if (name == "--format") {
            bool json = false;
            formatGiven = true;
            if (!choice(name, inlineValue, "csv", "json", json)) {
                return false;
            }
            o.format = json ? StateFormat::Json : StateFormat::Csv;
            return true;
        }
        if (name == "--every") {
            everyGiven = true;
            return integer(name, inlineValue, 1, batchMaxEvery, o.every);
        }
        if (name == "--summary") {
            bool json = false;
            if (!choice(name, inlineValue, "table", "json", json)) {
                return false;
            }
            o.summary = json ? SummaryFormat::Json : SummaryFormat::Table;
            return true;
        }
        if (name == "--contact") {
            bool on = false;
            if (!choice(name, inlineValue, "off", "on", on)) {
                return false;
            }
            o.contact = on ? 1 : 0;
            return true;
        }
        if (name == "--contact-friction") {
            const bool read = real(name, inlineValue, batchMaxFriction, "a number in [0, 10]", o.contactFriction);
            return read && (o.contactFriction >= 0.0 || fail(name + ": expected a number in [0, 10], got " +
                                                             quoted(std::to_string(o.contactFriction).c_str())));
        }
        return fail("unknown option " + quoted(name.c_str()));
    }
};

} // namespace

ParsedArguments parseBatchArguments(int argc, const char* const argv[])
{
    Parser parser{argc, argv, 1, ParsedArguments()};
    const BatchOptions& o = parser.result.options;

    bool formatGiven = false;
    bool everyGiven = false;
    while (parser.next < argc) {
        if (!parser.argument(formatGiven, everyGiven)) {
            return parser.result;
        }
    }
    // Without an output these would be silently ignored; say so instead.
    if (o.output.empty() && (formatGiven || everyGiven)) {
        parser.fail(std::string(formatGiven ? "--format" : "--every") + ": only used with --output FILE");
    }
    return parser.result;
}

std::string batchUsage()
{
    const RodModel d;
    char text[4096];
    std::snprintf(text, sizeof text,
                  "usage: strandora-batch [options]\n"
                  "Runs one rod scene without a window and prints a summary of the run.\n"
                  "\n"
                  "  --scene N        scene, 0 to 4 (default 0):\n"
                  "                     0 first point pinned, 1 last point pinned, 2 both ends pinned,\n"
                  "                     3 free rod, 4 free rod without gravity\n"
                  "  --points N       rod points, %d to %d (default %d)\n"
                  "  --steps N        time steps of 1/%g s, %lld to %lld (default %lld)\n"
                  "  --bend-u X       rest bend about the first axis, -2 to 2 (default %g)\n"
                  "  --bend-v X       rest bend about the second axis, -2 to 2 (default %g)\n"
                  "  --twist X        rest twist, -2 to 2 (default %g)\n"
                  "  --ground H       ground height, -1000000 to 1000000 (default %g)\n"
                  "  --iterations N   solver passes per step, 0 to %d (default %d)\n"
                  "  --output FILE    write the state of every point and ghost point to FILE,\n"
                  "                   - for standard output\n"
                  "  --format F       state format, csv or json (default csv)\n"
                  "  --every K        write the state at step 0 and every K-th step, 1 to %lld (default 1)\n"
                  "  --summary S      summary as a table or as one json object (default table)\n"
                  "  --contact on|off contact between the rod's edges (default: the scene's, off in 0 to 4)\n"
                  "  --contact-friction X  friction coefficient of contact, 0 to 10 (default %g)\n"
                  "  -h, --help       show this text\n"
                  "\n"
                  "The summary goes to standard output, or to standard error when the state does;\n"
                  "the model's own console lines always go to standard error.\n"
                  "Exit status: 0 done, 1 output could not be written, 2 bad arguments, 130 interrupted.\n",
                  batchMinPoints, batchMaxPoints, BatchOptions().points, 1.0 / d.initialTimeStep, batchMinSteps,
                  batchMaxSteps, BatchOptions().steps, d.bend_u, d.bend_v, d.twist, d.ground_height, batchMaxIterations,
                  d.iterationCount, batchMaxEvery, d.contactFriction);
    return text;
}
