#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/World.h"

namespace {

RodModel builtScene(int scene, unsigned int points, RodSolver solver, bool contact)
{
    RodModel m;
    m.solver = solver;
    capturedConsole([&] { buildScene(m, scene, points); });
    m.contactEnabled = contact;
    return m;
}

// A rod folded like an accordion: every frame pair half a turn apart, so each step of the
// position-based solver meets degenerate frames and restarts from a jitter.
RodModel foldedRod()
{
    RodModel m;
    capturedConsole([&] { m.buildFreeRod(21); });
    m.gravity = Vector3();
    const RodSlots slots = m.slots();
    for (int i = 2; i < m.pointCount; ++i) {
        m.positions[i] = m.positions[i % 2];
        m.positions[slots.ghost(i)] =
            i % 2 == 1 ? m.positions[slots.ghost(1)] : m.positions[1] - (m.positions[slots.ghost(1)] - m.positions[0]);
    }
    m.predictedPositions = m.positions;
    return m;
}

} // namespace

// Rods of a world that never come near each other are stepped apart: each ends exactly where it
// ends stepped alone, whichever solver, with or without contact, so no solver's or contact's
// storage leaks between rods.
TEST(World, EachRodStepsAsItWouldAlone)
{
    struct Case {
        RodSolver solver;
        bool contact;
    };
    for (const Case c : {Case{RodSolver::Iterative, false}, Case{RodSolver::Iterative, true},
                         Case{RodSolver::Direct, false}, Case{RodSolver::Direct, true}}) {
        RodModel a = builtScene(0, 21, c.solver, c.contact);
        RodModel b = builtScene(0, 31, c.solver, c.contact);
        b.bend_u = 0.3; // a rest shape of its own
        b.material.radius = 0.08;
        for (Vector3& p : b.positions) {
            p.z += 5.0; // far from a: rods that meet move each other
        }
        b.predictedPositions = b.positions;
        b.prepareSolvers();
        World world;
        world.settings = a;
        world.addRod(a);
        world.addRod(b);
        world.prepare();
        for (int step = 0; step < 40; ++step) {
            a.SimulationStep();
            b.SimulationStep();
            world.step();
        }
        const std::string name = c.solver == RodSolver::Direct ? "direct" : "iterative";
        EXPECT_EQ(world.rods[0].positions, a.positions) << name << " contact " << c.contact;
        EXPECT_EQ(world.rods[1].positions, b.positions) << name << " contact " << c.contact;
        EXPECT_EQ(world.rods[1].velocities, b.velocities) << name << " contact " << c.contact;
        EXPECT_EQ(world.settings.time, a.time);
        EXPECT_EQ(world.contacts[1].smallestGap, b.contact.smallestGap);
    }
}

// The jitter draws from the world's own generator: the same seed repeats a run whatever the
// process-wide rand has done, and another seed gives another run.
TEST(World, JitterFollowsTheSeedNotTheProcessRandom)
{
    const auto run = [](unsigned long long seed, unsigned int processSeed) {
        RodModel m = foldedRod();
        m.seed = seed;
        m.random.seed(seed);
        std::srand(processSeed);
        capturedConsole([&] {
            for (int step = 0; step < 5; ++step) {
                m.SimulationStep();
            }
        });
        EXPECT_GT(m.degenerateFramesMet, 0u);
        return m.positions;
    };
    EXPECT_EQ(run(7, 1), run(7, 2));
    EXPECT_NE(run(7, 1), run(8, 1));

    // A build seeds the generator from the setting.
    RodModel a = foldedRod();
    RodModel b = foldedRod();
    for (int draw = 0; draw < 10; ++draw) {
        static_cast<void>(b.random());
    }
    capturedConsole([&] { b.buildFreeRod(21); });
    EXPECT_EQ(a.random(), b.random());
}

// A world with a console of its own keeps its lines there: none reaches the process-wide sink.
TEST(World, MessagesGoToTheWorldsOwnConsole)
{
    RodModel folded = foldedRod();
    World world;
    world.settings = folded;
    world.addRod(folded);
    world.prepare();
    std::string kept;
    world.console.context = &kept;
    world.console.sink = [](void* context, const char* text) { *static_cast<std::string*>(context) += text; };
    const std::string process = capturedConsole([&] { world.step(); });
    EXPECT_EQ(process, "");
    EXPECT_NE(kept.find("Error"), std::string::npos) << kept;
}

// The contact radius setting sizes the position-based step's capsules alone: 0 is the rod's own
// radius, as before the setting; the direct solver keeps the material's radius whatever it says.
TEST(World, ContactRadiusSettingIsThePositionBasedSteps)
{
    const auto run = [](RodSolver solver, double contactRadius) {
        RodModel m = builtScene(7, 121, solver, true);
        m.contactRadius = contactRadius < 0.0 ? m.material.radius : contactRadius;
        capturedConsole([&] {
            for (int step = 0; step < 20; ++step) {
                m.SimulationStep();
            }
        });
        return m.positions;
    };
    const auto iterative = run(RodSolver::Iterative, 0.0);
    EXPECT_EQ(run(RodSolver::Iterative, -1.0), iterative) << "the rod's own radius, given";
    EXPECT_NE(run(RodSolver::Iterative, 0.07), iterative);
    EXPECT_EQ(run(RodSolver::Direct, 0.07), run(RodSolver::Direct, 0.0));
}
