/*
 * Saves a rod model's state as one byte string and restores it. The describe() functions list each
 * structure's fields once, and three visitors walk those lists: Writer appends the bytes, Reader
 * fills the fields from them, and SizeList gathers vector sizes for comparison. Because writing
 * and reading share one list, the order of the fields is the format itself. A header of magic,
 * version and layout comes first and is checked before any field is read. A model read back then
 * passes checkModel(), which compares it with a copy whose solver storage is prepared anew, and
 * only then replaces the caller's model.
 */
#include "python/src/ModelArchive.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <vector>

#include "world/Loads.h"

namespace {

// A field added to one of these structures must be added to describe() below, or a model read back
// would lose it: the sizes make the build say so. Left out on purpose: the console (where the lines
// go, the process's), the solvers' stage timings, and the lists a step hands its solver (set anew
// by every step).
static_assert(sizeof(Rod) == 416 && sizeof(WorldSettings) == 176, "Rod or WorldSettings changed: update describe()");
static_assert(sizeof(RodModel) == 3832, "RodModel changed: update describe(RodModel) and this size");
static_assert(sizeof(DirectSolver) == 200 && sizeof(PositionBasedSolver) == 176, "a solver changed: update describe()");
static_assert(sizeof(DirectSolverState) == 1760, "DirectSolverState changed: update describe() and this size");
static_assert(sizeof(DirectContactState) == 744, "DirectContactState changed: update describe() and this size");
static_assert(sizeof(ContactState) == 328, "ContactState changed: update describe() and this size");
static_assert(sizeof(RodMaterial) == 32, "RodMaterial changed: update describe() and this size");

// Eight characters with no terminating null: written raw, without a count, and compared by sizeof.
constexpr char magic[8] = {'S', 'T', 'R', 'N', 'D', 'M', 'D', 'L'};
// Reordering fields in describe() changes the bytes but no struct size, so layoutOf() stays the
// same and only this number can tell the two formats apart.
constexpr std::uint32_t archiveVersion = 1;

// Marks a vector whose contents every use writes before it reads: only its size is kept.
template <typename T> struct SizeOnly {
    // A reference to the model's own vector, so that Reader resizes the model through it; the
    // wrapper is valid only while that vector is.
    std::vector<T>& v;
};
template <typename T> SizeOnly<T> sizeOnly(std::vector<T>& v) { return {v}; }

class Writer {
  public:
    std::string bytes;

    // The general case; the overloads for vectors, SizeOnly and the generator are preferred where
    // they fit. describe() is defined further down and is found when the template is instantiated,
    // through the visitor's own namespace, so the visitors and describe() have to stay in the same
    // one.
    template <typename T> void operator()(T& value)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            raw(&value, sizeof value);
        } else {
            describe(*this, value);
        }
    }
    template <typename T> void operator()(std::vector<T>& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        // The count goes first, so that Reader can size the vector before its elements arrive.
        // Three Vector3 take 8 bytes of count and 3 * 24 = 72 of data, 80 in all.
        count(v.size());
        raw(v.data(), v.size() * sizeof(T));
    }
    template <typename T> void operator()(SizeOnly<T> s) { count(s.v.size()); }
    // The generator in the standard's own text form, which every library reads back alike.
    void operator()(WorldRandom& random)
    {
        std::ostringstream text;
        text << random;
        std::string s = text.str();
        // The text's length is written ahead of it, because the text has no end mark that Reader
        // could look for.
        count(s.size());
        raw(s.data(), s.size());
    }

  private:
    void count(std::size_t n)
    {
        // Widened to 64 bits, so that the count takes 8 bytes whatever the width of size_t.
        const std::uint64_t n64 = n;
        raw(&n64, sizeof n64);
    }
    void raw(const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }
};

// Walks the bytes with one cursor, at, which moves only in raw() and never passes the end. Every
// read goes through raw(), so a short string throws there instead of being read beyond its end.
class Reader {
  public:
    // Keeps a reference, not a copy: the string must outlive the Reader.
    Reader(const std::string& b) : bytes(b) {}
    const std::string& bytes;
    std::size_t at = 0;

    template <typename T> void operator()(T& value)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            raw(&value, sizeof value);
        } else {
            describe(*this, value);
        }
    }
    // A flag from its one byte: a byte other than 0 or 1 is no flag, and reading it as one would be
    // undefined behaviour.
    void operator()(bool& value)
    {
        unsigned char byte = 0;
        raw(&byte, sizeof byte);
        if (byte > 1) {
            throw ArchiveError("model state holds a flag that is neither 0 nor 1");
        }
        value = byte != 0;
    }
    template <typename T> void operator()(std::vector<T>& v)
    {
        // count() has already held n to the bytes left, so a corrupt count throws before resize()
        // can ask for a huge allocation.
        const std::size_t n = count(sizeof(T));
        v.resize(n);
        raw(v.data(), n * sizeof(T));
    }
    // No element bytes follow the count, so the vector gets its size back with value-initialised
    // elements.
    template <typename T> void operator()(SizeOnly<T> s) { s.v.assign(count(0), T()); }
    void operator()(WorldRandom& random)
    {
        std::string s(count(1), '\0');
        raw(s.data(), s.size());
        std::istringstream text(s);
        text >> random;
        // Extraction that fails sets the stream's fail state and does not throw by itself, hence
        // the test.
        if (!text) {
            throw ArchiveError("model state's random generator does not read back");
        }
    }

    void raw(void* data, std::size_t size)
    {
        // Compared with the bytes left rather than as at + size, which could wrap around. at never
        // exceeds the length, so the subtraction cannot. With 10 bytes and at = 8, a read of 4 is
        // refused because 4 > 2.
        if (size > bytes.size() - at) {
            throw ArchiveError("model state cut short");
        }
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (size > 0) {
            std::memcpy(data, bytes.data() + at, size);
        }
        at += size;
    }

  private:
    // An element count, checked against the bytes left before anything is allocated for it; a
    // size-only vector (elementSize 0) is held to what a build could give any rod.
    std::size_t count(std::size_t elementSize)
    {
        std::uint64_t n = 0;
        raw(&n, sizeof n);
        const std::uint64_t left = bytes.size() - at;
        // Dividing avoids the overflow that n * elementSize could have. With 100 bytes left and
        // elements of 24, 100 / 24 = 4, so a count of 5 is refused. A size-only count has no bytes
        // to be measured against, so it is capped at 2^26 = 67108864 elements.
        if ((elementSize > 0 && n > left / elementSize) || (elementSize == 0 && n > (std::uint64_t(1) << 26))) {
            throw ArchiveError("model state holds an array longer than its bytes");
        }
        return static_cast<std::size_t>(n);
    }
};

// Collects every vector's size, in order, to compare a model read back with one its build sizes.
class SizeList {
  public:
    std::vector<std::size_t> sizes;
    template <typename T> void operator()(T& value)
    {
        // A trivially copyable value cannot hold a vector, so it has no size to add; other
        // structures are descended into.
        if constexpr (!std::is_trivially_copyable_v<T>) {
            describe(*this, value);
        }
    }
    template <typename T> void operator()(std::vector<T>& v) { sizes.push_back(v.size()); }
    template <typename T> void operator()(SizeOnly<T> s) { sizes.push_back(s.v.size()); }
    void operator()(WorldRandom&) {}
};

template <typename A> void describe(A& a, RodMaterial& m)
{
    a(m.youngModulus), a(m.shearModulus), a(m.radius), a(m.density);
}

// The comma operator evaluates from left to right, so the fields are visited exactly in the order
// written. The same holds for the other describe() functions.
template <typename A> void describe(A& a, ContactState& c)
{
    a(c.arc), a(c.settled), a(c.listed), a(c.boxLow), a(c.boxHigh), a(c.edgeMotion), a(c.edgeCells);
    a(c.bucketStart), a(c.entryEdge), a(c.entryCell), a(c.scratch), a(c.pairs), a(c.pairCount);
    a(c.bucketMask), a(c.narrowList), a(c.settledValid), a(c.listFresh), a(c.contacts), a(c.smallestGap);
    a(c.droppedPairs), a(c.crossingsCaught);
}

template <typename A> void describe(A& a, DirectContactState& k)
{
    a(k.pairs), a(k.side), a(k.pairCount), a(k.nextPairs), a(k.nextSide), a(k.nextIndex), a(k.nextCount);
    a(k.rows), a(k.rowCount), a(k.couplingRow), a(k.couplingValue), a(k.working), a(k.workingPlace);
    a(k.workingCount);
    // The dense contact system and its factor: some megabytes, built anew by every contact solve.
    a(sizeOnly(k.schur));
    a(k.diagonal), a(k.bias), a(k.start), a(k.solved), a(k.rodWork);
    a(sizeOnly(k.columns));
    a(k.shiftedBias), a(k.impulse), a(k.gapAfter), a(k.kept);
    a(sizeOnly(k.pivot));
    a(k.pivotRight), a(k.pivotRow), a(k.rowState), a(k.push), a(k.sweepFrom), a(k.order), a(k.orderValue);
    a(k.pairsWithoutRows), a(k.totalSweeps);
}

// d.contact is a structure with vectors of its own, so its fields are visited in place, between
// jointDarbouxKept and keptForces.
template <typename A> void describe(A& a, DirectSolverState& d)
{
    a(d.rows), a(d.slots), a(d.band), a(d.corner), a(sizeOnly(d.cornerBasis)), a(sizeOnly(d.cornerSystem));
    a(sizeOnly(d.cornerWork)), a(d.lambda), a(d.lambdaStart), a(d.deltaLambda), a(d.value);
    a(d.compliance), a(d.complianceStep), a(d.rowDropped), a(d.rowMovable), a(d.rowSlot), a(d.rowGradient);
    a(d.inverseMass), a(d.slotMass), a(d.slotInverse), a(d.iterate), a(d.inertial), a(d.residual), a(d.move);
    a(d.shortestEdge), a(d.smallestAlignment), a(d.slotEntry), a(d.slotEntryRow), a(d.slotEntryCount);
    a(d.iterateStart), a(d.lambdaIterate), a(d.valueIterate), a(d.rowWeight), a(d.lambdaTarget);
    a(d.rowFactor), a(d.rowMeritCompliance), a(d.rowMeritTerm), a(d.ground), a(d.groundSlide);
    a(d.groundFriction), a(d.jointDarboux), a(d.jointDarbouxKept), a(d.contact), a(d.keptForces);
    a(d.keptCount), a(d.substeps), a(d.rejected), a(d.unconverged), a(d.lastKeptUnconverged);
    a(d.totalSubsteps), a(d.totalRejected), a(d.totalUnconverged), a(d.totalSolves);
    a(d.totalLineSearchCuts), a(d.totalUnconvergedSteps), a(d.totalTwistLimitSteps), a(d.totalTwistSlips);
}

// Takes a non-const model because Reader fills it; writeModel() and checkModel() cast const away
// to use the same list with visitors that only read.
template <typename A> void describe(A& a, RodModel& m)
{
    a(m.pointCount), a(m.edgeCount), a(m.closed), a(m.time), a(m.timeStep), a(m.initialTimeStep), a(m.iterationCount);
    a(m.damping), a(m.stretchStiffness), a(m.ghostDistanceStiffness), a(m.bisectorStiffness);
    a(m.bend_u), a(m.bend_v), a(m.twist), a(m.restDarboux), a(m.gravity), a(m.ground_height), a(m.jitterOnDegenerate);
    a(m.degenerateFrame), a(m.bendTwistForm), a(m.solver), a(m.material), a(m.newtonIterations);
    a(m.endTurn), a(m.contactEnabled), a(m.contactFriction), a(m.driver), a(m.plectonemeEndDistance);
    a(m.rodLength), a(m.contactRadius), a(m.seed), a(m.threads), a(m.invMasses), a(m.fixed), a(m.previousPositions),
        a(m.positions), a(m.predictedPositions);
    a(m.previousVelocities), a(m.velocities), a(m.stretchConstraints), a(m.ghostDistanceConstraints);
    a(m.bisectorConstraints), a(m.pointLoads), a(m.motions), a(m.degenerateFramesMet), a(m.degenerateReported),
        a(m.directState()), a(m.contact), a(m.random);
}

// The sizes of the struct layouts the bytes were written with: an archive of another build's layout
// is refused rather than misread.
std::uint32_t layoutOf()
{
    // The shifts keep the sizes from simply cancelling in the exclusive or, and the cast drops
    // what passes 32 bits. The first two terms give 3832 ^ (1760 << 11) = 3832 ^ 3604480 =
    // 3608312. Only a changed size alters the result: two fields swapped within a struct do not.
    return static_cast<std::uint32_t>(sizeof(RodModel) ^ (sizeof(DirectSolverState) << 11) ^
                                      (sizeof(DirectContactState) << 22) ^ (sizeof(ContactPair) << 5) ^
                                      (sizeof(DirectContactRow) << 16) ^ (sizeof(DirectContactImpulse) << 27));
}

bool indexWithin(int index, int slots) { return index >= 0 && index < slots; }

// What the step indexes by: every slot array as long as the build makes it, the constraints' slots
// within it, and the kept counts within their arrays. The rest is compared with the sizes a build
// gives the same rod.
void checkModel(const RodModel& m)
{
    const int n = m.pointCount;
    // An open rod has n - 1 edges, a ring (of at least 3 points) n.
    const bool ring = m.closed && n >= 3 && m.edgeCount == n;
    // Five points need 4 edges when open and 5 when closed; no points need 0 edges, and a closed
    // rod of two points is refused. This comes first because the slot count and the array sizes
    // below are derived from these numbers.
    if (n < 0 || n > (1 << 24) || (!ring && (m.closed || m.edgeCount != (n > 0 ? n - 1 : 0)))) {
        throw ArchiveError("model state has an impossible point or edge count");
    }
    const std::size_t slots = static_cast<std::size_t>(slotsOf(m).count());
    for (const std::vector<Vector3>* v :
         {&m.previousPositions, &m.positions, &m.predictedPositions, &m.previousVelocities, &m.velocities}) {
        if (v->size() != slots) {
            throw ArchiveError("model state's slot arrays do not fit its point count");
        }
    }
    const std::size_t edges = static_cast<std::size_t>(m.edgeCount);
    // An empty rest shape is accepted; otherwise it has one entry per point, also for an open rod,
    // which has one edge fewer.
    if (!m.restDarboux.empty() && m.restDarboux.size() != static_cast<std::size_t>(n)) {
        throw ArchiveError("model state's rest shape does not fit its point count");
    }
    // Must precede the loop below, which indexes all three constraint arrays up to the edge count.
    if (m.invMasses.size() != slots || m.fixed.size() != slots || m.stretchConstraints.size() != edges ||
        m.ghostDistanceConstraints.size() != edges || m.bisectorConstraints.size() != edges) {
        throw ArchiveError("model state's constraints do not fit its point count");
    }
    const int s = static_cast<int>(slots);
    for (std::size_t e = 0; e < edges; ++e) {
        const StretchConstraint& st = m.stretchConstraints[e];
        const GhostDistanceConstraint& gd = m.ghostDistanceConstraints[e];
        const BisectorConstraint& bi = m.bisectorConstraints[e];
        if (!indexWithin(st.pointA, s) || !indexWithin(st.pointB, s) || !indexWithin(gd.pointA, s) ||
            !indexWithin(gd.pointB, s) || !indexWithin(gd.ghost, s) || !indexWithin(bi.pointA, s) ||
            !indexWithin(bi.pointB, s) || !indexWithin(bi.ghost, s)) {
            throw ArchiveError("model state has a constraint on a slot it does not have");
        }
    }
    for (const PointLoad& load : m.pointLoads) {
        // loadError() returns a message, and an empty one means the load is accepted;
        // motionError() is used the same way.
        if (!loadError(m, load).empty()) {
            throw ArchiveError("model state has a load on a point it does not have");
        }
    }
    for (const ImposedMotion& motion : m.motions) {
        if (!motionError(m, motion, m.timeStep).empty()) {
            throw ArchiveError("model state has a motion of a point or edge it does not have");
        }
    }
    // The copy is prepared only after the counts, sizes and slot indices have passed, since
    // preparation works from them. m itself is left as it was read.
    RodModel built = m;
    built.prepareSolvers();
    SizeList read, expected;
    read(const_cast<RodModel&>(m));
    expected(built);
    const DirectSolverState& d = m.directState();
    const DirectSolverState& b = built.directState();
    // Equal sizes are not enough for the tables that map rows to slots: their contents are used as
    // indices, so they must match the prepared ones value for value.
    if (read.sizes != expected.sizes || d.rows != b.rows || d.slots != b.slots || d.rowSlot != b.rowSlot ||
        d.slotEntry != b.slotEntry || d.slotEntryRow != b.slotEntryRow || d.slotEntryCount != b.slotEntryCount) {
        throw ArchiveError("model state's solver storage does not fit its rod");
    }
    const auto within = [](int count, std::size_t size) {
        // A count may equal the array's size, which means that every element is in use.
        return count >= 0 && static_cast<std::size_t>(count) <= size;
    };
    if (!within(m.contact.pairCount, m.contact.pairs.size()) || !within(d.keptCount, d.keptForces.size()) ||
        !within(d.contact.pairCount, d.contact.pairs.size()) ||
        !within(d.contact.nextCount, d.contact.nextPairs.size()) ||
        !within(d.contact.rowCount, d.contact.rows.size()) ||
        !within(d.contact.workingCount, d.contact.working.size()) || m.contact.bucketMask != built.contact.bucketMask) {
        throw ArchiveError("model state's contact counts do not fit its storage");
    }
}

} // namespace

std::string writeModel(const RodModel& model)
{
    Writer w;
    w.bytes.append(magic, sizeof magic);
    std::uint32_t version = archiveVersion;
    // A named variable, because Writer's call operator takes an lvalue reference and cannot bind
    // to the result of layoutOf().
    std::uint32_t layout = layoutOf();
    w(version);
    w(layout);
    describe(w, const_cast<RodModel&>(model));
    // bytes is a member of w, not a local variable, so without the move the return would copy the
    // whole string.
    return std::move(w.bytes);
}

void readModel(const std::string& bytes, RodModel& model)
{
    Reader r(bytes);
    char head[sizeof magic];
    // Fewer than eight bytes throw here as a state cut short, before the magic is compared.
    r.raw(head, sizeof head);
    if (std::memcmp(head, magic, sizeof magic) != 0) {
        throw ArchiveError("not a model state");
    }
    std::uint32_t version = 0;
    std::uint32_t layout = 0;
    r(version);
    r(layout);
    if (version != archiveVersion || layout != layoutOf()) {
        throw ArchiveError("model state written by another build of strandora");
    }
    // Read into a local model, so that an ArchiveError from any step leaves the caller's model
    // untouched. Fields that describe() leaves out keep what RodModel's constructor gives them.
    RodModel read;
    describe(r, read);
    // The fields must use up the string exactly; leftover bytes mean that it does not match the
    // field list.
    if (r.at != bytes.size()) {
        throw ArchiveError("model state has bytes past its end");
    }
    checkModel(read);
    model = std::move(read);
}
