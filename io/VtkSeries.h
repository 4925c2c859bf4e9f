#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "rod/RodModel.h"

// A run saved as a series ParaView opens: one VTK XML poly-data file (.vtp, ASCII) per saved step
// and a collection file (.pvd) that lists every step file with its simulated time.
//
// Each step file holds, as points, the rod points 0 .. n-1 followed by the ghost points of edges
// 1 .. n-1 (the slots the batch tool's state output writes, in the same order); one line cell per
// edge (points i - 1 and i for edge i) and one vertex cell per ghost point, so a ghost can be shown
// or hidden on its own. Point data:
//   velocity (m/s);
//   tangent, normal, binormal: the material frame d3, d1, d2 (unit vectors) of an edge, from its
//     ghost point. A rod point takes the frame of the edge that leaves it (point i: edge i + 1), the
//     last point that of the edge that ends at it; a ghost point takes its own edge's frame;
//   twist: the tangential (third) component of the Darboux vector W of the joint at a rod point, no
//     unit (about the turn between the two edges' frames about the tangent, radians, for small
//     turns); 0 at the two end points and at ghost points. At rest W = -(bend_u, bend_v, twist);
//   ghost: 1 for a ghost point, 0 for a rod point;
//   slot: the point's slot in the model (rod point i: i; ghost of edge i: ghostSlot(n, i), world/RodSlots.h).
// Cell data, for line and vertex cells alike: rod, the rod's number (0: there is one rod), and
// edge, the model's edge number (1 .. n-1) of the line or of the ghost's edge.
// Field data TimeValue: the simulated time, s.

// The text of one step file; header, when not empty, goes in an XML comment at its head (any "--"
// in it is broken up, which a comment may not hold).
std::string vtkPolyDataText(const RodModel& model, const std::string& header);

struct VtkSeriesEntry {
    double time = 0.0;
    std::string file; // the step file's name, relative to the collection's folder
};

struct VtkSeries {
    std::string indexPath; // the collection file, PATH.pvd
    std::string stemPath;  // PATH: step files are PATH_000000.vtp, the step number 6 digits or more
    std::string header;
    std::vector<VtkSeriesEntry> entries;
    const volatile std::sig_atomic_t* stop = nullptr;
    bool stopped = false;   // a write was cut short by the stop flag
    std::string failedPath; // the file whose writing failed, for the message
    long long lastWrittenStep = -1;
};

// The text of the collection file for the entries so far.
std::string vtkCollectionText(const VtkSeries& series);

// The step file's path for a step: PATH_000042.vtp.
std::string vtkStepPath(const VtkSeries& series, long long step);

// Starts a series at indexPath, which must end in ".pvd": writes the collection with no step, so
// that the target is known to be writable before a run and the series is valid from the start. On
// failure error says why and failedPath names the file. stop, when given, cuts writing short.
bool startVtkSeries(VtkSeries& series, const std::string& indexPath, const std::string& header, std::string& error,
                    const volatile std::sig_atomic_t* stop = nullptr);

// Writes the step file of the model's state, then the collection with it listed. Each file appears
// whole or not at all (a temporary file renamed over it), so a run cut short at any moment leaves a
// collection that lists only step files that exist in full. On failure error says why, failedPath
// names the file, and the collection stays as it was.
bool writeVtkStep(VtkSeries& series, long long step, const RodModel& model, std::string& error);

// text with & < > " ' written as XML entities, for attribute values.
std::string xmlEscaped(const std::string& text);
