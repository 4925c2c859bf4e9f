#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "solvers/Solver.h"
#include "world/WorldSettings.h"

// The batch tool's runs of the scenes of many rods (rod/WorldScenes.h): --scene pile, twisted-pair
// or hair (or 8, 9, 10) runs a World rather than the one-rod model, with options of its own.
struct WorldRunOptions {
    int scene = 0;
    int rods = 0;   // 0: the scene's own
    int points = 0; // 0: the scene's own
    long long steps = 300;
    RodSolver solver = RodSolver::Iterative;
    int threads = 0; // 0: every core
    unsigned long long seed = 1;
    bool json = false;  // the summary as JSON
    std::string output; // CSV state, a rod column per row; "-" standard output; empty none
    long long every = 1;
};

// Whether the arguments ask for a world scene: --scene (or --scene=) naming one.
bool asksForWorldScene(int argc, char** argv);

// Reads the arguments; returns an empty string when they make a run, else the message saying why
// not. help is raised by --help.
std::string parseWorldRunArguments(int argc, char** argv, WorldRunOptions& options, bool& help);

// The options, their units and defaults.
std::string worldRunUsage();

// Runs it: the summary on out, messages on err; stop cuts the run short between steps. Returns the
// process's exit status.
int runWorldScene(const WorldRunOptions& options, std::FILE* out, std::FILE* err, int standardOutput,
                  const volatile std::sig_atomic_t* stop);
