#include "TestSupport.h"

#include "viewer/FrameTiming.h"

namespace {

constexpr std::int64_t ticksPerSecond = 1000000000;

// A timer started at 5000 ms, with the counter at tick 0.
FrameTiming startedTimer()
{
    FrameTiming t;
    startFrameTimer(t, 5000.0f, ticksPerSecond, 0);
    return t;
}

} // namespace

TEST(FrameTiming, FrameTimeAndAccumulatedRealTime)
{
    FrameTiming t = startedTimer();
    double accumulator = 0.25;
    advanceFrameTiming(t, 5016.0f, 16000000, accumulator);
    EXPECT_EQ(t.frameTimeMs, 16.0f);
    EXPECT_EQ(t.previousFrameTimeMs, 5016.0f);
    EXPECT_DOUBLE_EQ(accumulator, 0.25 + 0.016);
    advanceFrameTiming(t, 5050.0f, 50000000, accumulator);
    EXPECT_EQ(t.frameTimeMs, 34.0f);
    EXPECT_DOUBLE_EQ(accumulator, 0.25 + 0.050);
    EXPECT_EQ(t.previousCounter, 50000000);

    // Any tick rate: a counter of 1000 ticks a second.
    FrameTiming slow;
    startFrameTimer(slow, 0.0f, 1000, 7);
    double a = 0.0;
    advanceFrameTiming(slow, 10.0f, 507, a);
    EXPECT_DOUBLE_EQ(a, 0.5);
}

TEST(FrameTiming, RateWindowClosesOnlyAfterMoreThanASecond)
{
    FrameTiming t = startedTimer();
    double accumulator = 0.0;
    for (int i = 1; i <= 4; ++i) {
        advanceFrameTiming(t, 5000.0f + 200.0f * i, 0, accumulator);
    }
    EXPECT_EQ(t.frameCounter, 4);
    // Exactly 1000 ms counts as a frame of the running window.
    EXPECT_FALSE(advanceFrameTiming(t, 6000.0f, 0, accumulator));
    EXPECT_EQ(t.frameCounter, 5);
    EXPECT_EQ(t.framesPerSecond, 0.0f);
    EXPECT_EQ(t.fpsWindowStartMs, 5000.0f);

    // The first frame past it closes the window, counting itself, and rewrites the title.
    EXPECT_TRUE(advanceFrameTiming(t, 6200.0f, 0, accumulator));
    EXPECT_EQ(t.framesPerSecond, 6.0f / 1200.0f * 1000.0f);
    EXPECT_EQ(t.frameCounter, 0);
    EXPECT_EQ(t.fpsWindowStartMs, 6200.0f);
    EXPECT_STREQ(t.titleBuffer, "[Strandora] FPS: 5.00, Frame time : 200.0000 msecs ");
}

TEST(FrameTiming, TitleOnEveryEighthFrameOfAWindow)
{
    FrameTiming t = startedTimer();
    double accumulator = 0.0;
    t.frameCounter = 6;
    EXPECT_FALSE(advanceFrameTiming(t, 5010.0f, 0, accumulator));
    EXPECT_STREQ(t.titleBuffer, "");
    EXPECT_EQ(t.frameCounter, 7);
    EXPECT_TRUE(advanceFrameTiming(t, 5022.5f, 0, accumulator));
    EXPECT_EQ(t.frameCounter, 8);
    // Until the first rate update the title shows a rate of 0.
    EXPECT_STREQ(t.titleBuffer, "[Strandora] FPS: 0.00, Frame time : 12.5000 msecs ");

    int titles = 0;
    for (int i = 0; i < 24; ++i) {
        titles += advanceFrameTiming(t, 5030.0f + i, 0, accumulator) ? 1 : 0;
    }
    EXPECT_EQ(titles, 3);
    EXPECT_EQ(t.frameCounter, 32);
}

TEST(FrameTiming, TitleFormat)
{
    FrameTiming t = startedTimer();
    double accumulator = 0.0;
    t.frameCounter = 40;
    advanceFrameTiming(t, 6024.1353f, 0, accumulator);
    EXPECT_STREQ(t.titleBuffer, "[Strandora] FPS: 40.03, Frame time : 1024.1353 msecs ");
}

// Simulated time against real time over whole seconds: one step of 1/30 s a frame at 54 frames a
// second is 1.8 times real time; paused, 0; a rebuild (the clock back to 0) starts measuring anew.
TEST(FrameTiming, SimulatedTimeAgainstRealTime)
{
    struct Case {
        const char* name;
        double framesPerSecond;
        double stepsPerFrame;
        double expected;
    };
    const Case cases[] = {{"54 fps", 54.0, 1.0, 1.8}, {"20 fps", 20.0, 1.0, 2.0 / 3.0}, {"paused", 60.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedTimeRate rate;
        double real = 100.0, simulated = 0.0;
        for (int frame = 0; frame < 3 * c.framesPerSecond; ++frame) {
            sampleSimulatedTimeRate(rate, real, simulated);
            real += 1.0 / c.framesPerSecond;
            simulated += c.stepsPerFrame / 30.0;
            if (frame < c.framesPerSecond - 1) {
                EXPECT_FALSE(rate.known) << "less than a second measured, frame " << frame;
            }
        }
        ASSERT_TRUE(rate.known);
        EXPECT_NEAR(rate.ratio, c.expected, 1e-9);

        if (c.stepsPerFrame == 0.0) {
            continue;
        }
        sampleSimulatedTimeRate(rate, real, 0.0);
        EXPECT_FALSE(rate.known) << "a rebuild forgets the ratio";
        sampleSimulatedTimeRate(rate, real + 0.5, c.stepsPerFrame * 0.5);
        EXPECT_FALSE(rate.known);
        sampleSimulatedTimeRate(rate, real + 1.0, c.stepsPerFrame);
        ASSERT_TRUE(rate.known);
        EXPECT_NEAR(rate.ratio, c.stepsPerFrame, 1e-9);
    }
}
