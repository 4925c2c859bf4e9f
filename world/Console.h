#pragma once

// The core's console lines (" Edges: ...", the degenerate-frame messages) all go through one
// settable sink, so that a tool or a test can route or keep them without touching descriptors.
// The default sink writes each line to standard output exactly as printf would.

// Receives one formatted message, its text as the core would have printed it.
using ConsoleSink = void (*)(void* context, const char* text);

// Sets the sink; a null sink restores standard output. Returns nothing: a caller that wants the
// previous sink back uses ScopedConsoleSink.
void setConsoleSink(ConsoleSink sink, void* context);

// Formats like printf and hands the text to the sink.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A sink that drops everything.
void discardConsoleText(void* context, const char* text);

// Sets a sink for its lifetime and puts the previous one back at the end.
class ScopedConsoleSink {
  public:
    ScopedConsoleSink(ConsoleSink sink, void* context);
    ~ScopedConsoleSink();
    ScopedConsoleSink(const ScopedConsoleSink&) = delete;
    ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

  private:
    ConsoleSink previousSink;
    void* previousContext;
};

// A world's own console: a sink it owns, so that worlds in several threads keep their lines apart.
// A world starts with no sink of its own, which prints through the process-wide sink above (the
// window and the batch tool see every line as before).
struct WorldConsole {
    ConsoleSink sink = nullptr;
    void* context = nullptr;

    // Formats like printf and hands the text to this console's sink, or to the process-wide one.
    void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};
