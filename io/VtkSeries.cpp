/*
 * Turns the rod's state into VTK XML text and saves it, one file per saved step plus a collection
 * that lists them. startVtkSeries has to come first, since it sets the paths writeVtkStep builds
 * on. writtenSlots fixes the order of the points, and the point arrays and cell indices of a step
 * file all follow it. Each text is built whole in memory before writeWhole passes it to an
 * OutputFile, while VtkSeries carries the entries and failure details between calls.
 */
#include "io/VtkSeries.h"

#include <cstdio>

#include "constraints/DarbouxConstraint.h"
#include "constraints/MaterialFrame.h"
#include "tools/OutputFile.h"

namespace {

void appendVector(std::string& text, const Vector3& v)
{
    appendNumber(text, v.x);
    text += ' ';
    appendNumber(text, v.y);
    text += ' ';
    appendNumber(text, v.z);
    text += '\n';
}

// The slots written, in order: rod points, then the ghosts of edges 1 .. n-1.
std::vector<int> writtenSlots(const RodModel& model)
{
    std::vector<int> slots;
    const int n = model.pointCount;
    for (int s = 0; s < n; ++s) {
        slots.push_back(s);
    }
    for (int e = 1; e <= model.edgeCount; ++e) {
        slots.push_back(ghostSlot(n, e));
    }
    return slots;
}

Matrix3 edgeFrame(const RodModel& model, int edge)
{
    const int n = model.pointCount;
    return materialFrame(model.positions[edge - 1], model.positions[edge], model.positions[ghostSlot(n, edge)]);
}

// The edge whose frame a slot is given: a rod point's leaving edge (the last point's arriving
// one), a ghost's own edge; 0 for a rod without edges.
int frameEdge(const RodModel& model, int slot)
{
    const int n = model.pointCount;
    // Undoes ghostSlot, relying on the ghost of edge e being at slot n + e: with 4 points, slot 6
    // gives edge 2.
    if (slot >= n) {
        return slot - n;
    }
    // With 4 points and 3 edges, slots 0, 1, 2 give edges 1, 2, 3; slot 3 would give 4 and is held
    // at 3.
    return slot + 1 <= model.edgeCount ? slot + 1 : model.edgeCount;
}

double jointTwist(const RodModel& model, int slot)
{
    const int n = model.pointCount;
    // A joint needs an edge on either side. The second test turns away the last point and, as
    // their slots are n or more, the ghosts as well.
    if (slot <= 0 || slot + 1 >= n) {
        return 0.0;
    }
    const Vector3 points[DarbouxPointCount] = {model.positions[slot - 1], model.positions[slot],
                                               model.positions[slot + 1], model.positions[ghostSlot(n, slot)],
                                               model.positions[ghostSlot(n, slot + 1)]};
    return darbouxVector(points).z;
}

void openArray(std::string& text, const char* type, const char* name, int components)
{
    text += "<DataArray type=\"";
    text += type;
    text += "\" Name=\"";
    text += name;
    text += "\" NumberOfComponents=\"" + std::to_string(components) + "\" format=\"ascii\">\n";
}

void closeArray(std::string& text) { text += "</DataArray>\n"; }

template <typename Value> void appendIntegers(std::string& text, const std::vector<Value>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += std::to_string(values[i]);
        // Breaks the line after each 16th value and after the last, so 20 values take lines of 16
        // and 4; an empty list writes nothing.
        text += (i + 1) % 16 == 0 || i + 1 == values.size() ? '\n' : ' ';
    }
}

// One array of integers, one component each.
template <typename Value>
void appendIntegerArray(std::string& text, const char* type, const char* name, const std::vector<Value>& values)
{
    openArray(text, type, name, 1);
    appendIntegers(text, values);
    closeArray(text);
}

// A block of cells (Verts, Lines): the points of each cell one after another, and where each ends.
void appendCells(std::string& text, const char* block, const std::vector<long long>& connectivity,
                 const std::vector<long long>& offsets)
{
    text += std::string("<") + block + ">\n";
    appendIntegerArray(text, "Int64", "connectivity", connectivity);
    appendIntegerArray(text, "Int64", "offsets", offsets);
    text += std::string("</") + block + ">\n";
}

// A comment may not hold "--", nor end in "-".
std::string commentText(const std::string& text)
{
    std::string safe;
    for (const char c : text) {
        // Looks at the output's last character, so longer runs come apart too: "---" becomes "- -
        // -", and the test after the loop then adds a closing space.
        if (c == '-' && !safe.empty() && safe.back() == '-') {
            safe += ' ';
        }
        safe += c;
    }
    if (!safe.empty() && safe.back() == '-') {
        safe += ' ';
    }
    return safe;
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes text to path whole or not at all.
bool writeWhole(VtkSeries& series, const std::string& path, const std::string& text, std::string& error)
{
    OutputFile out;
    if (!openOutputFile(out, path, -1, error, series.stop)) {
        series.failedPath = path;
        return false;
    }
    // No result is looked at here; failure is taken from the commit, which is also where the stop
    // state is copied to the series.
    writeOutput(out, text);
    if (!commitOutputFile(out, error)) {
        series.stopped = out.stopped;
        series.failedPath = path;
        return false;
    }
    return true;
}

} // namespace

// Goes through the text once, so the ampersands it adds are not escaped again: a&b becomes
// a&amp;b. Text already escaped must not be passed in, or its entities would be escaped a second
// time.
std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string vtkPolyDataText(const RodModel& model, const std::string& header)
{
    const std::vector<int> slots = writtenSlots(model);
    const int n = model.pointCount;
    const int edges = model.edgeCount;
    std::string text = "<?xml version=\"1.0\"?>\n";
    if (!header.empty()) {
        text += "<!--\n" + commentText(header) + "\n-->\n";
    }
    text += "<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
    text += "<PolyData>\n<FieldData>\n";
    text += "<DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">\n";
    appendNumber(text, model.time);
    text += "\n</DataArray>\n</FieldData>\n";
    text += "<Piece NumberOfPoints=\"" + std::to_string(slots.size()) + "\" NumberOfVerts=\"" + std::to_string(edges) +
            "\" NumberOfLines=\"" + std::to_string(edges) + "\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n";

    text += "<PointData Vectors=\"velocity\" Scalars=\"twist\">\n";
    openArray(text, "Float64", "velocity", 3);
    for (const int s : slots) {
        appendVector(text, model.velocities[s]);
    }
    closeArray(text);
    // The frame of each edge once, then each slot's from its edge.
    std::vector<Matrix3> frames(static_cast<std::size_t>(edges) + 1, Matrix3(0.0));
    // Entry 0 stays a zero matrix. A rod without edges needs it, because frameEdge then returns 0
    // for its point.
    for (int e = 1; e <= edges; ++e) {
        frames[e] = edgeFrame(model, e);
    }
    const char* directions[3] = {"tangent", "normal", "binormal"};
    // The frame's columns are d1, d2, d3 in turn, so the tangent, d3, is column 2.
    const int columns[3] = {2, 0, 1};
    for (int d = 0; d < 3; ++d) {
        openArray(text, "Float64", directions[d], 3);
        for (const int s : slots) {
            appendVector(text, frames[frameEdge(model, s)].column(columns[d]));
        }
        closeArray(text);
    }
    openArray(text, "Float64", "twist", 1);
    for (const int s : slots) {
        appendNumber(text, jointTwist(model, s));
        text += '\n';
    }
    closeArray(text);
    std::vector<int> ghost;
    for (const int s : slots) {
        ghost.push_back(s >= n ? 1 : 0);
    }
    appendIntegerArray(text, "Int32", "ghost", ghost);
    appendIntegerArray(text, "Int32", "slot", slots);
    text += "</PointData>\n";

    // Cells in VTK's order for poly data: vertices (the ghosts), then lines (the edges).
    std::vector<int> edgeNumbers;
    // Cell data covers the vertex cells and then the line cells, so 3 edges give 1 2 3 1 2 3. The
    // order must keep step with the Verts and Lines blocks below.
    for (int pass = 0; pass < 2; ++pass) {
        for (int e = 1; e <= edges; ++e) {
            edgeNumbers.push_back(e);
        }
    }
    text += "<CellData Scalars=\"edge\">\n";
    appendIntegerArray(text, "Int32", "rod", std::vector<int>(edgeNumbers.size(), 0));
    appendIntegerArray(text, "Int32", "edge", edgeNumbers);
    text += "</CellData>\n";

    text += "<Points>\n";
    openArray(text, "Float64", "position", 3);
    for (const int s : slots) {
        appendVector(text, model.positions[s]);
    }
    closeArray(text);
    text += "</Points>\n";

    // Ghost of edge e is written point n - 1 + e; edge e joins points e - 1 and e.
    std::vector<long long> connectivity;
    std::vector<long long> offsets;
    for (int e = 1; e <= edges; ++e) {
        // Cells refer to a point's place in the written list, not to its slot. With 4 points the
        // ghost of edge 1 is written point 4 although its slot is 5, because slot 4 is not
        // written.
        connectivity.push_back(n - 1 + e);
        offsets.push_back(e);
    }
    appendCells(text, "Verts", connectivity, offsets);
    connectivity.clear();
    offsets.clear();
    for (int e = 1; e <= edges; ++e) {
        connectivity.push_back(e - 1);
        connectivity.push_back(e);
        // Each offset is where a cell's points end: with 4 points the connectivity is 0 1 1 2 2 3
        // and the offsets are 2 4 6.
        offsets.push_back(2LL * e);
    }
    appendCells(text, "Lines", connectivity, offsets);
    text += "</Piece>\n</PolyData>\n</VTKFile>\n";
    return text;
}

std::string vtkCollectionText(const VtkSeries& series)
{
    std::string text = "<?xml version=\"1.0\"?>\n";
    if (!series.header.empty()) {
        text += "<!--\n" + commentText(series.header) + "\n-->\n";
    }
    text += "<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n<Collection>\n";
    for (const VtkSeriesEntry& entry : series.entries) {
        text += "<DataSet timestep=\"";
        appendNumber(text, entry.time);
        text += "\" group=\"\" part=\"0\" file=\"" + xmlEscaped(entry.file) + "\"/>\n";
    }
    text += "</Collection>\n</VTKFile>\n";
    return text;
}

std::string vtkStepPath(const VtkSeries& series, long long step)
{
    char number[32];
    // The underscore, at most 20 characters of number, the suffix and the final null come to 26,
    // within the 32. Six digits is a minimum width, so step 1234567 is written in full.
    std::snprintf(number, sizeof number, "_%06lld.vtp", step);
    return series.stemPath + number;
}

bool startVtkSeries(VtkSeries& series, const std::string& indexPath, const std::string& header, std::string& error,
                    const volatile std::sig_atomic_t* stop)
{
    // Starting again drops the entries of an earlier series. stop is kept as a pointer, so the
    // flag has to outlive the series.
    series = VtkSeries();
    series.indexPath = indexPath;
    series.header = header;
    series.stop = stop;
    const std::string suffix = ".pvd";
    // The length test comes first because the subtractions after it are unsigned and would wrap on
    // a short path. The last test refuses a bare suffix in a folder, such as out/.pvd, which would
    // leave the step files without a name stem.
    if (indexPath.size() <= suffix.size() ||
        indexPath.compare(indexPath.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        indexPath[indexPath.size() - suffix.size() - 1] == '/') {
        series.failedPath = indexPath;
        error = "expected a file name ending in .pvd";
        return false;
    }
    series.stemPath = indexPath.substr(0, indexPath.size() - suffix.size());
    return writeWhole(series, indexPath, vtkCollectionText(series), error);
}

bool writeVtkStep(VtkSeries& series, long long step, const RodModel& model, std::string& error)
{
    const std::string path = vtkStepPath(series, step);
    if (!writeWhole(series, path, vtkPolyDataText(model, series.header), error)) {
        return false;
    }
    series.entries.push_back({model.time, fileNameOf(path)});
    if (!writeWhole(series, series.indexPath, vtkCollectionText(series), error)) {
        // Takes the entry back so that the list matches the collection still on disk. The step
        // file just written stays there, unlisted.
        series.entries.pop_back();
        return false;
    }
    // Reached only when both files are written, so after a failure it still holds the last step
    // listed.
    series.lastWrittenStep = step;
    return true;
}
