// A step allocates nothing: every global operator new is counted while the steps run. A test
// program of its own, since replacing operator new affects the whole program.

#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/World.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size, std::size_t alignment)
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        size = 1;
    }
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr) {
        std::abort();
    }
    return p;
}

// Heap allocations made by body.
template <typename Body> long allocationsIn(Body body)
{
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations;
}

} // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

TEST(StepAllocation, TheCounterSeesAllocations)
{
    EXPECT_GT(allocationsIn([] { std::vector<int> v(10); }), 0);
}

TEST(StepAllocation, StepsAllocateNothing)
{
    for (int scene = 0; scene < 5; ++scene) {
        for (int points : {9, 99}) {
            SCOPED_TRACE(testing::Message() << "scene " << scene << ", " << points << " points");
            RodModel m;
            capturedConsole([&] {
                if (scene < 3) {
                    m.buildPinnedRod(points, scene != 1, scene != 0);
                } else {
                    m.buildFreeRod(points);
                }
            });
            m.gravity = scene == 4 ? Vector3() : Vector3(0, -0.0981, 0);
            // Ten simulated seconds: the free rods land on the ground.
            EXPECT_EQ(allocationsIn([&] {
                          for (int s = 0; s < 300; ++s) {
                              m.SimulationStep();
                          }
                      }),
                      0);
        }
    }
}

TEST(StepAllocation, DirectStepsAllocateNothing)
{
    for (int scene : {0, 4, 5}) {
        SCOPED_TRACE(scene);
        RodModel m;
        m.solver = RodSolver::Direct;
        capturedConsole([&] { buildScene(m, scene, 41); });
        EXPECT_EQ(allocationsIn([&] {
                      for (int s = 0; s < 100; ++s) {
                          m.SimulationStep();
                      }
                  }),
                  0);
    }
}

// Contact on: scene 0 turned on by hand, the plectoneme through its first coil and the knot
// through its pull, with both solvers.
TEST(StepAllocation, ContactStepsAllocateNothing)
{
    for (RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        for (int scene : {0, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "scene " << scene << (solver == RodSolver::Direct ? ", direct" : ""));
            RodModel m;
            m.solver = solver;
            capturedConsole([&] { buildScene(m, scene, 41); });
            m.contactEnabled = true;
            EXPECT_EQ(allocationsIn([&] {
                          for (int s = 0; s < 300; ++s) {
                              m.SimulationStep();
                          }
                      }),
                      0);
        }
    }
}

// A cantilever with a load at its tip and its clamp moving and turning, with both solvers.
TEST(StepAllocation, LoadsAndMotionsAllocateNothing)
{
    for (RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        SCOPED_TRACE(solver == RodSolver::Direct ? "direct" : "iterative");
        RodModel m;
        m.solver = solver;
        capturedConsole([&] { buildScene(m, 5, 41); });
        PointLoad load;
        load.point = 40;
        load.force = Vector3(0.0, -0.1, 0.0);
        m.pointLoads.push_back(load);
        ImposedMotion motion;
        motion.edge = 1;
        motion.velocity = Vector3(0.0, 0.05, 0.0);
        motion.turnRate = 0.5;
        m.motions.push_back(motion);
        EXPECT_EQ(allocationsIn([&] {
                      for (int s = 0; s < 100; ++s) {
                          m.SimulationStep();
                      }
                  }),
                  0);
    }
}

TEST(StepAllocation, ADegenerateStepAllocatesNothing)
{
    // Folded like an accordion: every frame pair half a turn apart, a message for each, and the
    // step's random offsets.
    RodModel m;
    capturedConsole([&] { m.buildFreeRod(9); });
    m.gravity = Vector3();
    const int n = m.pointCount;
    for (int i = 2; i < n; ++i) {
        m.positions[i] = m.positions[i % 2];
        m.positions[ghostSlot(n, i)] = i % 2 == 1 ? m.positions[ghostSlot(n, 1)]
                                                  : m.positions[1] - (m.positions[ghostSlot(n, 1)] - m.positions[0]);
    }
    // A sink that keeps the first message in a fixed buffer, so that it allocates nothing itself.
    char printed[128] = "";
    long made = -1;
    {
        const ScopedConsoleSink sink(
            [](void* context, const char* line) {
                char* kept = static_cast<char*>(context);
                if (kept[0] == '\0') {
                    std::snprintf(kept, 128, "%s", line);
                }
            },
            printed);
        made = allocationsIn([&] { m.SimulationStep(); });
    }
    EXPECT_NE(std::string(printed).find("Omega Error"), std::string::npos);
    EXPECT_EQ(made, 0);
}

// A world of several rods, prepared once, steps them without allocating, by either solver.
TEST(StepAllocation, WorldStepsAllocateNothing)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        RodModel a, b;
        a.solver = b.solver = solver;
        capturedConsole([&] {
            buildScene(a, 0, 21);
            buildScene(b, 4, 31);
        });
        World world;
        world.settings = a;
        world.settings.contactEnabled = true;
        world.addRod(a);
        world.addRod(b);
        world.prepare();
        EXPECT_EQ(allocationsIn([&] {
                      for (int s = 0; s < 50; ++s) {
                          world.step();
                      }
                  }),
                  0);
    }
}
