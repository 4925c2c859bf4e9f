#pragma once

#include "rod/Console.h"

// Runs body with the model's console lines dropped.
template <typename Body> void quietly(Body body)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    body();
}
