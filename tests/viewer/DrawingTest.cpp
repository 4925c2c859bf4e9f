/*
 * Tests the viewer's drawing functions without an OpenGL context. Each function draws into a
 * recording sink, which keeps blocks of vertices together with the normal, colour, translation and
 * lighting current at the time. The tests then inspect those blocks directly, rebuild their
 * triangles to check the winding, or count the parts by primitive and colour. Current state
 * carries over from one block to the next, as it does in OpenGL, so each check starts with a fresh
 * sink.
 */
#include "RodFixtures.h"
#include "TestSupport.h"

#include <vector>

#include "math/Constants.h"
#include "viewer/Drawing.h"

namespace {

// One vertex as OpenGL would see it: with the normal and colour current at the time.
struct RecordedVertex {
    Vector3 position;
    Vector3 normal;
    DrawColor color;
    // Turns true with the sink's first normal and stays so, which means the normal may have been
    // set in an earlier block.
    bool hasNormal;
};

// One begin and end pair. The lighting, translation and point size are copied in when the block
// opens; colours and normals can change inside it and are therefore kept per vertex.
struct RecordedBlock {
    Primitive primitive;
    std::vector<RecordedVertex> vertices;
    int normalCalls = 0;
    bool lit = false;
    Vector3 translation; // of the enclosing push, if any
    float pointSize = 0.0f;
};

// Records the drawing; checks that blocks and pushes are balanced and that state calls sit
// outside blocks, as OpenGL requires.
struct RecordingSink {
    std::vector<RecordedBlock> blocks;
    bool inBlock = false;
    bool lit = false;
    int pushDepth = 0;
    int pushes = 0;
    int litSections = 0;
    Vector3 translation;
    Vector3 currentNormal;
    bool hasNormal = false;
    // Starts outside the usual 0 to 1 range, so a vertex emitted before any colour call cannot
    // pass for one with a colour in that range.
    DrawColor currentColor{-1.0, -1.0, -1.0};
    float size = 0.0f;
    // Normals and vertices in call order: 'n' or 'v'.
    std::string order;

    // Copying the state once is enough: the size and translation calls expect to be outside a
    // block, so neither should change before end.
    void begin(Primitive p)
    {
        EXPECT_FALSE(inBlock);
        inBlock = true;
        RecordedBlock b;
        b.primitive = p;
        b.lit = lit;
        b.translation = translation;
        b.pointSize = size;
        blocks.push_back(b);
    }
    void end()
    {
        EXPECT_TRUE(inBlock);
        inBlock = false;
    }
    // Has no block check, because OpenGL accepts a colour change both inside and outside a block.
    void color(double r, double g, double b) { currentColor = DrawColor{r, g, b}; }
    void normal(const Vector3& n)
    {
        EXPECT_TRUE(inBlock);
        currentNormal = n;
        hasNormal = true;
        blocks.back().normalCalls++;
        order += 'n';
    }
    void vertex(const Vector3& p)
    {
        EXPECT_TRUE(inBlock);
        blocks.back().vertices.push_back({p, currentNormal, currentColor, hasNormal});
        order += 'v';
    }
    void pointSize(float s)
    {
        EXPECT_FALSE(inBlock);
        size = s;
    }
    // The new offset replaces the old one instead of adding to it, and popMatrix resets it, so the
    // recorded translation is meant for pushes one level deep.
    void pushTranslated(const Vector3& p)
    {
        EXPECT_FALSE(inBlock);
        ++pushDepth;
        ++pushes;
        translation = p;
    }
    void popMatrix()
    {
        EXPECT_FALSE(inBlock);
        --pushDepth;
        translation = Vector3();
    }
    // Lit sections must not nest. Their number is kept so that a test can tell one section around
    // all the surfaces from one section per surface.
    void beginLitSurfaces()
    {
        EXPECT_FALSE(lit);
        lit = true;
        ++litSections;
    }
    void endLitSurfaces()
    {
        EXPECT_TRUE(lit);
        lit = false;
    }
    // Call this once drawing is over: a block, push or lit section left open at the end shows up
    // only here.
    void expectBalanced() const
    {
        EXPECT_FALSE(inBlock);
        EXPECT_FALSE(lit);
        EXPECT_EQ(pushDepth, 0);
    }
    int vertexCount() const
    {
        int count = 0;
        for (const RecordedBlock& b : blocks) {
            count += static_cast<int>(b.vertices.size());
        }
        return count;
    }
    int blockCount(Primitive p) const
    {
        int count = 0;
        for (const RecordedBlock& b : blocks) {
            count += b.primitive == p ? 1 : 0;
        }
        return count;
    }
};

// Compares exactly, without a tolerance, so a colour has to reach the sink unchanged to match a
// named constant.
bool sameColor(const DrawColor& a, const DrawColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

struct Triangle {
    Vector3 a, b, c;
};

// The triangles of a strip, fan or quad strip with OpenGL's vertex order for front faces.
std::vector<Triangle> trianglesOf(const RecordedBlock& block)
{
    std::vector<Triangle> out;
    const std::vector<RecordedVertex>& v = block.vertices;
    const int n = static_cast<int>(v.size());
    switch (block.primitive) {
    case Primitive::TriangleStrip:
        for (int i = 0; i + 2 < n; ++i) {
            // Every second triangle of a strip swaps its first two vertices, which keeps the
            // winding the same throughout: vertices 0 to 3 give (0, 1, 2) and then (2, 1, 3). A
            // strip of 18 vertices gives 16 triangles.
            if (i % 2 == 0) {
                out.push_back({v[i].position, v[i + 1].position, v[i + 2].position});
            } else {
                out.push_back({v[i + 1].position, v[i].position, v[i + 2].position});
            }
        }
        break;
    case Primitive::TriangleFan:
        // Vertex 0 is the hub of all triangles, so a fan of 26 vertices gives 24.
        for (int i = 1; i + 1 < n; ++i) {
            out.push_back({v[0].position, v[i].position, v[i + 1].position});
        }
        break;
    case Primitive::QuadStrip:
        // Each pair of vertices forms a quad with the next pair, running i, i + 1, i + 3, i + 2
        // around its edge. It is split along the diagonal from i to i + 3, so 50 vertices give 24
        // quads and 48 triangles.
        for (int i = 0; i + 3 < n; i += 2) {
            out.push_back({v[i].position, v[i + 1].position, v[i + 3].position});
            out.push_back({v[i].position, v[i + 3].position, v[i + 2].position});
        }
        break;
    // Lines and points have no faces and leave the list empty.
    default:
        break;
    }
    return out;
}

// Every triangle with an area faces away from the surface's inside: outward(point) gives the
// outward direction there. Returns how many triangles had an area.
template <typename Outward> int expectFacingOutward(const RecordedBlock& block, Outward outward)
{
    int checked = 0;
    for (const Triangle& t : trianglesOf(block)) {
        const Vector3 face = cross(t.b - t.a, t.c - t.a);
        // The cross product is twice the triangle's area in length. When it is nearly zero its
        // direction is only rounding noise, so the triangle is skipped and not counted.
        if (length(face) < 1e-12) {
            continue;
        }
        ++checked;
        const Vector3 centre = (t.a + t.b + t.c) / 3.0;
        EXPECT_GT(dot(face, outward(centre)), 0.0)
            << "triangle at " << centre.x << ", " << centre.y << ", " << centre.z;
    }
    // Callers compare this count with a number or with zero; otherwise a block of nothing but flat
    // triangles would pass without a single check.
    return checked;
}

// Tube wall points outward from the line through a and b.
auto awayFromAxis(const Vector3& a, const Vector3& b)
{
    // Captures copies, since callers pass temporaries that are gone before the function is used.
    // Taking away the part of r along the axis leaves the perpendicular part, whose length is the
    // distance from the axis.
    return [a, b](const Vector3& p) {
        const Vector3 d = normalized(b - a);
        const Vector3 r = p - a;
        return r - dot(r, d) * d;
    };
}

bool hasNaN(const RecordingSink& sink)
{
    for (const RecordedBlock& b : sink.blocks) {
        for (const RecordedVertex& v : b.vertices) {
            // One NaN among the six components makes the whole sum NaN, so a single test covers
            // them all.
            if (std::isnan(v.position.x + v.position.y + v.position.z + v.normal.x + v.normal.y + v.normal.z)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(DrawTube, EmitsOneStripOfNormalAndVertexPairs)
{
    RecordingSink sink;
    const double r = tubeRadius;
    drawTube(sink, Vector3(0, 0, 0), Vector3(0, 0, 1), r, r, 8);
    sink.expectBalanced();
    ASSERT_EQ(sink.blocks.size(), 1u);
    const RecordedBlock& b = sink.blocks[0];
    EXPECT_EQ(b.primitive, Primitive::TriangleStrip);
    // Eight slices need nine pairs, because the first pair is repeated to close the ring.
    ASSERT_EQ(b.vertices.size(), 18u);
    EXPECT_EQ(b.normalCalls, 9);
    // One normal serves both ends of a pair: it is set once, then the vertex at each end follows.
    std::string expectedOrder;
    for (int j = 0; j < 9; ++j) {
        expectedOrder += "nvv";
    }
    EXPECT_EQ(sink.order, expectedOrder);

    // Along z the auxiliary vector is (1, 0, 0) and the first pair sits on +x.
    EXPECT_VEC_NEAR(b.vertices[0].normal, Vector3(1, 0, 0), 1e-15);
    EXPECT_VEC_NEAR(b.vertices[0].position, Vector3(r, 0, 0), 1e-15);
    EXPECT_VEC_NEAR(b.vertices[1].position, Vector3(r, 0, 1), 1e-15);
    // The last pair closes the ring; every vertex is on the wall with its radial normal.
    EXPECT_VEC_NEAR(b.vertices[16].position, b.vertices[0].position, 1e-12);
    EXPECT_VEC_NEAR(b.vertices[17].position, b.vertices[1].position, 1e-12);
    for (const RecordedVertex& v : b.vertices) {
        EXPECT_NEAR(length(v.normal), 1.0, 1e-12);
        // With the tube along z, dropping z leaves the offset from the axis, which must be the
        // radius times the normal.
        EXPECT_VEC_NEAR(Vector3(v.position.x, v.position.y, 0), r * v.normal, 1e-12);
    }
    // 18 vertices make 16 triangles, and the exact count shows that none of them is flat.
    EXPECT_EQ(expectFacingOutward(b, awayFromAxis(Vector3(0, 0, 0), Vector3(0, 0, 1))), 16);
}

TEST(DrawTube, DirectionsRadiiAndWinding)
{
    // Along x the auxiliary vector is (0, 0, 1), and the first normal is +z.
    RecordingSink alongX;
    drawTube(alongX, Vector3(1, 2, 3), Vector3(3, 2, 3), 0.5, 0.5, 8);
    EXPECT_VEC_NEAR(alongX.blocks[0].vertices[0].normal, Vector3(0, 0, 1), 1e-15);
    EXPECT_VEC_NEAR(alongX.blocks[0].vertices[0].position, Vector3(1, 2, 3.5), 1e-15);

    // Radii are taken as sizes, one at each end, and the wall faces out for any direction.
    struct Case {
        Vector3 a, b;
        double ra, rb;
        int slices;
    };
    // The rows cover a negative radius, a slanted edge, an edge only 1e-7 off the z axis, where a
    // cross product with z would almost vanish, and a taper with an odd number of slices.
    const Case cases[] = {{Vector3(0, 0, 0), Vector3(0, 0, -2), -0.1, 0.2, 8},
                          {Vector3(1, 1, 1), Vector3(1.3, 0.8, 1.1), 0.05, 0.05, 8},
                          {Vector3(0, 0, 0), Vector3(1e-7, 0, 1), 0.05, 0.05, 8},
                          {Vector3(-2, 5, 1), Vector3(-2, 4, 1), 0.3, 0.1, 5}};
    for (const Case& c : cases) {
        RecordingSink sink;
        drawTube(sink, c.a, c.b, c.ra, c.rb, c.slices);
        ASSERT_EQ(sink.blocks.size(), 1u);
        const RecordedBlock& b = sink.blocks[0];
        ASSERT_EQ(b.vertices.size(), static_cast<std::size_t>(2 * (c.slices + 1)));
        const auto radial = awayFromAxis(c.a, c.b);
        for (std::size_t i = 0; i < b.vertices.size(); ++i) {
            // Even vertices lie at the a end and odd ones at the b end; a radius of -0.1 must give
            // a wall 0.1 from the axis.
            const double expectedRadius = std::fabs(i % 2 == 0 ? c.ra : c.rb);
            EXPECT_NEAR(length(radial(b.vertices[i].position)), expectedRadius, 1e-12);
            // The normals are perpendicular to the axis even when the radii differ, so they do not
            // tilt with the slope of a tapered wall.
            EXPECT_NEAR(dot(b.vertices[i].normal, c.b - c.a), 0.0, 1e-12);
        }
        EXPECT_GT(expectFacingOutward(b, radial), 0);
    }
}

TEST(DrawTube, ZeroLengthEdgeDrawsNothing)
{
    RecordingSink sink;
    drawTube(sink, Vector3(1, 2, 3), Vector3(1, 2, 3), 0.05, 0.05, 8);
    // A length of about 1e-12 counts as zero too, so the cutoff is not an exact comparison with
    // zero.
    drawTube(sink, Vector3(1, 2, 3), Vector3(1, 2, 3 + 1e-12), 0.05, 0.05, 8);
    EXPECT_TRUE(sink.blocks.empty());
}

TEST(DrawSphere, FansAndBandsWithTheirCounts)
{
    RecordingSink sink;
    const double r = sphereRadius;
    drawSphere(sink, r, 24, 12);
    sink.expectBalanced();
    // Twelve stacks are two caps and ten bands. With 24 slices a ring has 25 vertices, the last
    // repeating the first: a cap adds its pole for 26, and a band joins two rings for 50.
    ASSERT_EQ(sink.blocks.size(), 12u);
    EXPECT_EQ(sink.vertexCount(), 26 + 10 * 50 + 26);
    EXPECT_EQ(sink.blocks.front().primitive, Primitive::TriangleFan);
    EXPECT_EQ(sink.blocks.back().primitive, Primitive::TriangleFan);
    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(sink.blocks[k].primitive, Primitive::QuadStrip);
        EXPECT_EQ(sink.blocks[k].vertices.size(), 50u);
    }
    // Each vertex follows its own normal.
    EXPECT_EQ(sink.order.find("vv"), std::string::npos);
    EXPECT_EQ(sink.order.find("nn"), std::string::npos);

    // Twelve stacks over 180 degrees put the rings 15 degrees apart, so the first ring lies 15
    // degrees from the pole.
    const double s15 = std::sin(pi / 12), c15 = std::cos(pi / 12);
    const RecordedBlock& top = sink.blocks.front();
    ASSERT_EQ(top.vertices.size(), 26u);
    EXPECT_VEC_NEAR(top.vertices[0].position, Vector3(0, 0, r), 1e-15);
    EXPECT_VEC_NEAR(top.vertices[0].normal, Vector3(0, 0, 1), 1e-15);
    EXPECT_VEC_NEAR(top.vertices[1].normal, Vector3(s15, 0, c15), 1e-15);
    // Azimuth rises on the top cap and falls on the bands and the bottom cap.
    EXPECT_GT(top.vertices[2].normal.y, 0.0);
    const RecordedBlock& band = sink.blocks[1];
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
    // In each pair of a band the ring farther from the top pole comes first: here the one at 30
    // degrees, then the one at 15 that the cap also uses.
    EXPECT_VEC_NEAR(band.vertices[0].normal, Vector3(s30, 0, c30), 1e-15);
    EXPECT_VEC_NEAR(band.vertices[1].normal, Vector3(s15, 0, c15), 1e-15);
    EXPECT_LT(band.vertices[2].normal.y, 0.0);
    const RecordedBlock& lastBand = sink.blocks[10];
    // The last band reaches down to 165 degrees, where the sine equals that of 15 degrees and the
    // cosine is its negative.
    EXPECT_VEC_NEAR(lastBand.vertices[0].normal, Vector3(s15, 0, -c15), 1e-14);
    const RecordedBlock& bottom = sink.blocks.back();
    ASSERT_EQ(bottom.vertices.size(), 26u);
    EXPECT_VEC_NEAR(bottom.vertices[0].position, Vector3(0, 0, -r), 1e-15);
    EXPECT_VEC_NEAR(bottom.vertices[0].normal, Vector3(0, 0, -1), 1e-15);
    EXPECT_VEC_NEAR(bottom.vertices[1].normal, Vector3(s15, 0, -c15), 1e-14);
    EXPECT_LT(bottom.vertices[2].normal.y, 0.0);

    // Every vertex lies on the sphere along its normal, rings close, and the surface faces out.
    for (const RecordedBlock& b : sink.blocks) {
        for (const RecordedVertex& v : b.vertices) {
            EXPECT_NEAR(length(v.normal), 1.0, 1e-12);
            EXPECT_VEC_NEAR(v.position, r * v.normal, 1e-15);
        }
        const std::size_t n = b.vertices.size();
        // A band closes when its last pair repeats vertices 0 and 1, so the vertex two from the
        // end is compared with vertex 0. A fan's vertex 0 is the pole, so its last vertex is
        // compared with vertex 1.
        const std::size_t ring = b.primitive == Primitive::QuadStrip ? 2 : 1;
        EXPECT_VEC_NEAR(b.vertices[n - ring].position, b.vertices[b.primitive == Primitive::QuadStrip ? 0 : 1].position,
                        1e-14);
        // The sphere is centred on the origin, so the outward direction at a point is the point
        // itself.
        EXPECT_GT(expectFacingOutward(b, [](const Vector3& p) { return p; }), 0);
    }
}

TEST(DrawFrameTube, StripesTurnWithTheFrame)
{
    RecordingSink sink;
    // The edge's midpoint is (0.5, 0, 0), which puts the ghost point 0.2 below it along y.
    const Vector3 a(0, 0, 0), b(1, 0, 0), ghost(0.5, -0.2, 0);
    drawFrameTube(sink, a, b, ghost);
    sink.expectBalanced();
    ASSERT_EQ(sink.blocks.size(), 1u);
    const RecordedBlock& strip = sink.blocks[0];
    EXPECT_EQ(strip.primitive, Primitive::TriangleStrip);
    // Sixteen slices make 17 pairs with the closing one, hence 34 vertices.
    ASSERT_EQ(strip.vertices.size(), 34u);
    EXPECT_EQ(strip.normalCalls, 17);

    // The first pair sits on the side away from the ghost point, then turns towards t x v.
    EXPECT_VEC_NEAR(strip.vertices[0].normal, Vector3(0, 1, 0), 1e-15);
    EXPECT_VEC_NEAR(strip.vertices[0].position, Vector3(0, 0.05, 0), 1e-15);
    EXPECT_VEC_NEAR(strip.vertices[1].position, Vector3(1, 0.05, 0), 1e-15);
    // Here t is (1, 0, 0) and v, from the midpoint to the ghost, points along -y, so t x v points
    // along -z.
    EXPECT_LT(strip.vertices[2].normal.z, 0.0);
    EXPECT_VEC_NEAR(strip.vertices[32].position, strip.vertices[0].position, 1e-12);

    for (int j = 0; j <= 16; ++j) {
        SCOPED_TRACE(j);
        // The colours change every two pairs, giving four light stripes around the tube. Pair 16
        // falls on pair 0 and must be green like it, or the seam would show.
        const DrawColor expected = (j == 2 || j == 3 || j == 6 || j == 7 || j == 10 || j == 11 || j == 14 || j == 15)
                                       ? lightStripeColor
                                       : greenStripeColor;
        EXPECT_TRUE(sameColor(strip.vertices[2 * j].color, expected));
        EXPECT_TRUE(sameColor(strip.vertices[2 * j + 1].color, expected));
        EXPECT_VEC_NEAR(strip.vertices[2 * j].position, a + 0.05 * strip.vertices[2 * j].normal, 1e-15);
        EXPECT_VEC_NEAR(strip.vertices[2 * j + 1].position, b + 0.05 * strip.vertices[2 * j].normal, 1e-15);
        EXPECT_NEAR(strip.vertices[2 * j].normal.x, 0.0, 1e-15);
    }
    EXPECT_GT(expectFacingOutward(strip, awayFromAxis(a, b)), 0);
}

TEST(DrawFrameTube, DegenerateFramesDrawNothing)
{
    struct Case {
        const char* name;
        Vector3 a, b, ghost;
    };
    // Each row takes away one thing the frame needs: the edge's direction, the offset to the
    // ghost, or an offset that is not parallel to the edge.
    const Case cases[] = {
        {"zero-length edge", Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 0.8, 1)},
        {"ghost at the midpoint", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5, 0, 0)},
        {"ghost on the edge's line", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        drawFrameTube(sink, c.a, c.b, c.ghost);
        EXPECT_TRUE(sink.blocks.empty());
    }
}

TEST(DrawGrid, LinesOneUnitApartBelowTheGround)
{
    RecordingSink sink;
    drawGrid(sink, 0.7);
    sink.expectBalanced();
    ASSERT_EQ(sink.blocks.size(), 1u);
    const RecordedBlock& lines = sink.blocks[0];
    EXPECT_EQ(lines.primitive, Primitive::Lines);
    // Lines at -256 to 256 are 513 in each of two directions, with two vertices per line.
    ASSERT_EQ(lines.vertices.size(), 4u * 513u);
    // Repeats the rounding to float step by step, because the heights below are compared exactly.
    const double y = static_cast<float>(static_cast<double>(0.7f) - 0.1);
    EXPECT_EQ(lines.vertices[0].position, Vector3(-256, y, -256));
    EXPECT_EQ(lines.vertices[1].position, Vector3(-256, y, 256));
    // The two directions alternate: for each step one line along z and then one along x, so vertex
    // 4 starts the next line along z at x = -255.
    EXPECT_EQ(lines.vertices[2].position, Vector3(-256, y, -256));
    EXPECT_EQ(lines.vertices[3].position, Vector3(256, y, -256));
    EXPECT_EQ(lines.vertices[4].position, Vector3(-255, y, -256));
    EXPECT_EQ(lines.vertices.back().position, Vector3(256, y, 256));
    for (const RecordedVertex& v : lines.vertices) {
        EXPECT_EQ(v.position.y, y);
        EXPECT_TRUE(sameColor(v.color, gridColor));
    }
}

namespace {

// Three points along x; slot 3 is the placeholder, marked so that drawing it would show.
RodModel threePointRod()
{
    RodModel m;
    m.pointCount = 3;
    m.edgeCount = 2;
    // The points come first, then one placeholder slot, then one ghost per edge, so the ghost of
    // edge i, counted from zero, is at pointCount + 1 + i. Each ghost lies 0.2 below the middle of
    // its edge.
    m.positions = {Vector3(0, 4, 0),    Vector3(0.3, 4, 0),    Vector3(0.6, 4, 0),
                   Vector3(99, 99, 99), Vector3(0.15, 3.8, 0), Vector3(0.45, 3.8, 0)};
    return m;
}

bool touchesPlaceholder(const RecordingSink& sink)
{
    for (const RecordedBlock& b : sink.blocks) {
        for (const RecordedVertex& v : b.vertices) {
            // The rod stays below x = 1 and the placeholder is at 99, so 50 separates them. The
            // translation is checked as well, since a sphere's vertices are relative to its own
            // centre.
            if (v.position.x > 50.0 || b.translation.x > 50.0) {
                return true;
            }
        }
    }
    return false;
}

// What one draw mode emits, counted by kind.
struct ModeCounts {
    // The table of expected counts fills these fields by position, so their order must match its
    // rows.
    int tubeStrips;      // triangle strips (tubes or frame tubes)
    int spheres;         // pushes, one sphere each
    int edgeLines;       // lines in the edge colour
    int rodPoints;       // points in the point colour
    int ghostLines;      // midpoint-to-ghost lines
    int ghostChainLines; // ghost-to-ghost lines
    int ghostPoints;
};

ModeCounts countsOf(const RecordingSink& sink)
{
    ModeCounts c{};
    c.spheres = sink.pushes;
    for (const RecordedBlock& b : sink.blocks) {
        if (b.primitive == Primitive::TriangleStrip) {
            ++c.tubeStrips;
        }
        for (std::size_t i = 0; i < b.vertices.size(); ++i) {
            const DrawColor& col = b.vertices[i].color;
            // Looks at the first vertex of each pair only, so that a line counts once.
            if (b.primitive == Primitive::Lines && i % 2 == 0) {
                c.edgeLines += sameColor(col, edgeColor) ? 1 : 0;
                c.ghostLines += sameColor(col, ghostLineColor) ? 1 : 0;
                c.ghostChainLines += sameColor(col, ghostChainColor) ? 1 : 0;
            } else if (b.primitive == Primitive::Points) {
                c.rodPoints += sameColor(col, pointColor) ? 1 : 0;
                c.ghostPoints += sameColor(col, ghostPointColor) ? 1 : 0;
            }
        }
    }
    return c;
}

} // namespace

TEST(DrawRod, EachModeDrawsItsParts)
{
    struct Case {
        int mode;
        ModeCounts expected;
        int litSections;
    };
    // Modes 0 and 1 draw lit tubes and spheres, modes 2 and 3 plain lines and points; the even
    // modes add the ghosts. Two edges and three points give two midpoint lines, one chain line and
    // two ghost points.
    const Case cases[] = {
        {0, {2, 3, 0, 0, 2, 1, 2}, 1},
        {1, {2, 3, 0, 0, 0, 0, 0}, 1},
        {2, {0, 0, 2, 3, 2, 1, 2}, 0},
        {3, {0, 0, 2, 3, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RecordingSink sink;
        drawRod(sink, threePointRod(), c.mode);
        sink.expectBalanced();
        EXPECT_FALSE(touchesPlaceholder(sink));
        EXPECT_FALSE(hasNaN(sink));
        const ModeCounts got = countsOf(sink);
        EXPECT_EQ(got.tubeStrips, c.expected.tubeStrips);
        EXPECT_EQ(got.spheres, c.expected.spheres);
        EXPECT_EQ(got.edgeLines, c.expected.edgeLines);
        EXPECT_EQ(got.rodPoints, c.expected.rodPoints);
        EXPECT_EQ(got.ghostLines, c.expected.ghostLines);
        EXPECT_EQ(got.ghostChainLines, c.expected.ghostChainLines);
        EXPECT_EQ(got.ghostPoints, c.expected.ghostPoints);
        EXPECT_EQ(sink.litSections, c.litSections);
    }
}

TEST(DrawRod, GeometryOfThePartsInMode0)
{
    RecordingSink sink;
    const RodModel rod = threePointRod();
    drawRod(sink, rod, 0);
    // Tubes in the edge colour, spheres at the points in the point colour, all lit.
    ASSERT_EQ(sink.blocks.size(), 2u + 3u * 12u + 2u);
    for (int i = 0; i < 2; ++i) {
        const RecordedBlock& tube = sink.blocks[i];
        EXPECT_TRUE(tube.lit);
        EXPECT_TRUE(sameColor(tube.vertices[0].color, edgeColor));
        EXPECT_NEAR(tube.vertices[0].position.x, rod.positions[i].x, 1e-12);
        EXPECT_NEAR(tube.vertices[1].position.x, rod.positions[i + 1].x, 1e-12);
    }
    for (int i = 0; i < 3; ++i) {
        // Skips the two tubes and then twelve blocks per sphere, landing on each sphere's top fan,
        // whose first vertex is the pole.
        const RecordedBlock& cap = sink.blocks[2 + 12 * i];
        EXPECT_TRUE(cap.lit);
        EXPECT_EQ(cap.translation, rod.positions[i]);
        EXPECT_TRUE(sameColor(cap.vertices[0].color, pointColor));
        EXPECT_NEAR(cap.vertices[0].position.z, rod.material.radius, 1e-15); // the joints: the real radius
    }
    // The ghost block: midpoints to ghosts, then the chain, unlit, then ghost points of size 5.
    const RecordedBlock& ghostLines = sink.blocks[38];
    EXPECT_FALSE(ghostLines.lit);
    // Two lines from midpoints to ghosts take vertices 0 to 3, and the chain line takes 4 and 5.
    ASSERT_EQ(ghostLines.vertices.size(), 6u);
    EXPECT_VEC_NEAR(ghostLines.vertices[0].position, Vector3(0.15, 4, 0), 1e-15);
    EXPECT_EQ(ghostLines.vertices[1].position, rod.positions[4]);
    EXPECT_EQ(ghostLines.vertices[4].position, rod.positions[4]);
    EXPECT_EQ(ghostLines.vertices[5].position, rod.positions[5]);
    const RecordedBlock& ghostPoints = sink.blocks[39];
    EXPECT_EQ(ghostPoints.primitive, Primitive::Points);
    EXPECT_EQ(ghostPoints.pointSize, 5.0f);
    EXPECT_EQ(ghostPoints.vertices[0].position, rod.positions[4]);
}

TEST(DrawRod, PointsOfSizeSevenInTheLineModes)
{
    RecordingSink sink;
    drawRod(sink, threePointRod(), 3);
    // All edges share one block of lines and all points one block of points.
    ASSERT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(sink.blocks[1].primitive, Primitive::Points);
    EXPECT_EQ(sink.blocks[1].pointSize, 7.0f);
    EXPECT_EQ(sink.blocks[1].vertices.size(), 3u);
}

TEST(DrawRod, ModelWithoutEdgesDrawsItsPointsAlone)
{
    RodModel single;
    single.pointCount = 1;
    single.edgeCount = 0;
    // With one point the placeholder sits in slot 1, and there are no ghosts after it.
    single.positions = {Vector3(1, 2, 3), Vector3(99, 99, 99)};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        RecordingSink sink;
        drawRod(sink, single, mode);
        sink.expectBalanced();
        EXPECT_FALSE(touchesPlaceholder(sink));
        const ModeCounts got = countsOf(sink);
        EXPECT_EQ(got.tubeStrips + got.edgeLines + got.ghostLines + got.ghostChainLines + got.ghostPoints, 0);
        // The point shows as a sphere in modes 0 and 1 and as a plain point in modes 2 and 3, so
        // the sum is one either way.
        EXPECT_EQ(got.spheres + got.rodPoints, 1);
    }
    // The empty model draws nothing at all.
    RodModel empty;
    RecordingSink sink;
    drawRod(sink, empty, 0);
    EXPECT_EQ(sink.vertexCount(), 0);
}

TEST(DrawRod, DegenerateEdgesDrawNoTubeButKeepTheRest)
{
    RodModel rod = threePointRod();
    rod.positions[1] = rod.positions[0];   // edge 1 has zero length
    rod.positions[5] = Vector3(2.0, 4, 0); // edge 2's ghost on its line
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        RecordingSink sink;
        drawRod(sink, rod, mode);
        EXPECT_FALSE(hasNaN(sink));
        const ModeCounts got = countsOf(sink);
        // The zero-length edge has no tube in either mode. Edge 2 keeps its tube in mode 0, which
        // does not need the ghost, but loses it in mode 1, where the ghost sets the frame.
        EXPECT_EQ(got.tubeStrips, mode == 0 ? 1 : 0);
        // Two of the points now coincide, yet each still gets its own sphere.
        EXPECT_EQ(got.spheres, 3);
    }
}

// A load acting now is an arrow from its point along its force, three spacings long at any size, in
// the load colour; loads not acting now, or on no point, draw nothing.
TEST(DrawPointLoads, ArrowsForTheLoadsActingNow)
{
    RodModel m = freeRod(5);
    m.time = 2.0;
    const auto load = [](int point, Vector3 force, double start, double duration) {
        PointLoad l;
        l.point = point;
        l.force = force;
        l.start = start;
        l.duration = duration;
        return l;
    };
    // At time 2 the first two loads act. The third starts at 2.5; the fourth ends at exactly 2, so
    // the end is not included; the fifth names point 9 of a rod with five; the last has no force
    // and so no direction.
    m.pointLoads = {load(4, Vector3(0.0, -500.0, 0.0), 1.0, 5.0), load(2, Vector3(0.0, 0.0, 0.01), 0.0, 3.0),
                    load(1, Vector3(1.0, 0.0, 0.0), 2.5, 1.0),    load(0, Vector3(1.0, 0.0, 0.0), 0.0, 2.0),
                    load(9, Vector3(1.0, 0.0, 0.0), 0.0, 9.0),    load(3, Vector3(), 0.0, 9.0)};
    RecordingSink sink;
    drawPointLoads(sink, m);
    ASSERT_EQ(sink.blocks.size(), 1u);
    const RecordedBlock& b = sink.blocks[0];
    EXPECT_EQ(b.primitive, Primitive::Lines);
    ASSERT_EQ(b.vertices.size(), 12u); // two arrows, a shaft and two barbs each
    // Three spacings of 0.3 give 0.9 for both arrows, although their forces are 500 and 0.01.
    const double arrow = 3.0 * 0.3;
    EXPECT_VEC_NEAR(b.vertices[0].position, m.positions[4], 1e-12);
    EXPECT_VEC_NEAR(b.vertices[1].position, m.positions[4] + Vector3(0.0, -arrow, 0.0), 1e-12);
    // Each arrow takes six vertices, so the second shaft runs from vertex 6 to vertex 7.
    EXPECT_VEC_NEAR(b.vertices[7].position, m.positions[2] + Vector3(0.0, 0.0, arrow), 1e-12);
    for (const RecordedVertex& v : b.vertices) {
        EXPECT_TRUE(sameColor(v.color, loadColor));
    }
    // The barbs end behind the tip, on either side of the shaft.
    const Vector3 tip = b.vertices[1].position;
    // Vertices 3 and 5 are the free ends of the first arrow's barbs. That arrow points down, so
    // behind the tip means a larger y: 0.225 back and 0.09 to the side.
    for (const int barb : {3, 5}) {
        const Vector3 d = b.vertices[barb].position - tip;
        EXPECT_NEAR(d.y, 0.25 * arrow, 1e-12);
        EXPECT_NEAR(length(d - Vector3(0.0, d.y, 0.0)), 0.1 * arrow, 1e-12);
    }

    m.pointLoads.clear();
    RecordingSink none;
    drawPointLoads(none, m);
    // Without loads no block is opened at all, not even an empty one.
    EXPECT_TRUE(none.blocks.empty());
}
