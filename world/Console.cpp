/*
 * Formats console text and hands it to a world's own sink, to the process-wide sink, or to
 * standard output when neither is set. The process-wide pair is set without a lock, so it is to be
 * changed while no other thread prints.
 */
#include "world/Console.h"

#include <cstdarg>
#include <cstdio>

namespace {

ConsoleSink currentSink = nullptr;
void* currentContext = nullptr;

} // namespace

void setConsoleSink(ConsoleSink sink, void* context)
{
    currentSink = sink;
    currentContext = context;
}

void consolePrint(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    if (currentSink == nullptr) {
        std::vprintf(format, arguments);
    } else {
        // The core's lines are a few dozen characters; a longer one is cut rather than allocated.
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        currentSink(currentContext, text);
    }
    va_end(arguments);
}

void WorldConsole::print(const char* format, ...) const
{
    char text[512];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (sink != nullptr) {
        sink(context, text);
    } else {
        // Passed as an argument, so that a percent sign in the finished text is not read as a
        // format again.
        consolePrint("%s", text);
    }
}

void discardConsoleText(void* /*context*/, const char* /*text*/) {}

// The members save the old pair before the body replaces it; nested scopes must therefore end in
// reverse order.
ScopedConsoleSink::ScopedConsoleSink(ConsoleSink sink, void* context)
    : previousSink(currentSink), previousContext(currentContext)
{
    setConsoleSink(sink, context);
}

ScopedConsoleSink::~ScopedConsoleSink() { setConsoleSink(previousSink, previousContext); }
