// The compiled part of the strandora package: the simulation, its views and measures, and the
// validation table. The package's __init__.py re-exports it.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/src/Simulation.h"
#include "rod/Measures.h"
#include "rod/SceneTable.h"
#include "settings/SettingsTable.h"
#include "tools/BatchRun.h"
#include "tools/Validation.h"

namespace py = pybind11;

namespace {

// Stored as the first element of every pickled state and compared on reading. Raise it whenever
// the tuple built in py::pickle below changes its layout or meaning, because the reader picks the
// elements by position.
constexpr int pickleVersion = 1;

// Console lines to the "strandora" logger, called with the lock held. A step's lines are problems
// met (a degenerate frame, a step left unconverged): warnings; a build's are information.
void emitLines(const std::vector<std::string>& lines, const char* level)
{
    // The common case of a quiet step returns here, before the logging module is imported and the
    // logger looked up.
    if (lines.empty()) {
        return;
    }
    const py::object logger = py::module_::import("logging").attr("getLogger")("strandora");
    for (const std::string& line : lines) {
        // Only the ends are trimmed: for "  frame 7" and a newline, first is 2 and last is 8, so
        // substr(2, 7) gives "frame 7". Spacing inside the text stays.
        const std::size_t first = line.find_first_not_of(" \n");
        const std::size_t last = line.find_last_not_of(" \n");
        // A line of nothing but spaces and newlines has no first character to find. It is dropped,
        // so it makes no empty log record.
        if (first != std::string::npos) {
            // The line is passed as an argument to "%s" and is not itself the format, so a percent
            // sign in the core's text stays plain text.
            logger.attr(level)("%s", line.substr(first, last - first + 1));
        }
    }
}

// Runs f with the interpreter lock released and this thread's core lines captured; returns its
// result with the lines, for the caller to emit once the lock is back. When f throws, its lines are
// emitted (the lock is back by then) before the exception goes on.
template <typename F> auto released(const char* level, F&& f)
{
    // Declared outside the try block so that the lines outlive the unwinding and can still be
    // emitted in the handler.
    std::vector<std::string> lines;
    try {
        // The order of the two guards matters. Locals are destroyed in reverse, so the interpreter
        // lock is taken back first and the capture ends after it, both on return and on a throw.
        // Between them f runs without the lock and must not touch a Python object.
        const ConsoleCapture capture(lines);
        const py::gil_scoped_release unlocked;
        auto result = f();
        return std::make_pair(std::move(result), std::move(lines));
    } catch (...) {
        emitLines(lines, level);
        throw;
    }
}

// The same for a call without a result; its lines are emitted here.
template <typename F> void releasedCall(const char* level, F&& f)
{
    // released stores what f returns in a pair, which cannot hold void, so a placeholder true is
    // returned and ignored.
    auto [done, lines] = released(level, [&] {
        f();
        return true;
    });
    (void)done;
    // Reached only when f returned normally. If it threw, released has already emitted the lines,
    // so they are never logged twice.
    emitLines(lines, level);
}

// A Python value as the text the batch tool reads: flags as on/off, numbers in their shortest
// exact decimal form, words as they are.
std::string settingText(const std::string& key, py::handle value)
{
    // Flags must be tested before integers: Python's bool is a kind of int and has __index__, so
    // True would otherwise be taken for a number by the branch below.
    if (py::isinstance<py::bool_>(value)) {
        return value.cast<bool>() ? "on" : "off";
    }
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    if (py::isinstance<py::float_>(value)) {
        // As a plain float: a subclass's repr (numpy's float64) may carry its type's name.
        return py::repr(py::float_(value.cast<double>())).cast<std::string>();
    }
    // Takes whatever Python accepts as an exact integer, numpy's integer types included:
    // numpy.int64(40) becomes "40". Asking for __index__ and not for int keeps out types that
    // could only be converted by rounding.
    if (py::hasattr(value, "__index__")) {
        return py::str(py::module_::import("operator").attr("index")(value)).cast<std::string>();
    }
    // The key is the full dotted one that flatten built, so a wrong value deep in a nested dict is
    // still named exactly. A list given for points reads "points: expected a number, a word or a
    // flag, got list".
    throw py::type_error(key + ": expected a number, a word or a flag, got " +
                         py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
}

// Settings as (key, text) pairs; a dict value stands for the keys under its name ({"material":
// {"young_modulus": 5e6}} is material.young_modulus).
void flatten(const std::string& prefix, py::handle settings, std::vector<SettingArgument>& into)
{
    // The prefix grows with each level, so nesting may go to any depth. Pairs are appended in the
    // dict's own order, and an empty dict adds nothing. Keys are not checked here; that is left to
    // the code that takes the pairs.
    for (const auto& item : settings.cast<py::dict>()) {
        const std::string key = prefix + py::str(item.first).cast<std::string>();
        if (py::isinstance<py::dict>(item.second)) {
            flatten(key + ".", item.second, into);
        } else {
            into.emplace_back(key, settingText(key, item.second));
        }
    }
}

// The scene and its settings; a later value of a key replaces an earlier one. scene is a number, a
// name, or a strandora.Scene, whose own settings come first.
std::vector<SettingArgument> settingArguments(py::object scene, py::object points, py::object settings,
                                              const py::dict& more)
{
    // Every source is first appended in order of rising precedence: the scene object's own
    // settings, points, the settings dict, then the keywords. The loop at the end settles the
    // repeats.
    std::vector<SettingArgument> given;
    // A scene object is recognised by this method and not by its type. It returns a pair: a scene
    // number or name, or None, and then a dict that is flattened like the caller's own settings.
    if (py::hasattr(scene, "_simulation_arguments")) {
        const py::tuple own = scene.attr("_simulation_arguments")();
        if (!own[0].is_none()) {
            given.emplace_back("scene", settingText("scene", own[0]));
        }
        flatten("", own[1], given);
    } else if (!scene.is_none()) {
        given.emplace_back("scene", settingText("scene", scene));
    }
    if (!points.is_none()) {
        given.emplace_back("points", settingText("points", points));
    }
    if (!settings.is_none()) {
        flatten("", settings, given);
    }
    flatten("", more, given);
    // A repeated key keeps its first place in the list but takes its last value. With points=40
    // and settings={"points": 60}, the list (scene 0, points 40, points 60) becomes (scene 0,
    // points 60). The result holds each key once.
    std::vector<SettingArgument> arguments;
    for (const SettingArgument& a : given) {
        bool replaced = false;
        for (SettingArgument& b : arguments) {
            if (b.first == a.first) {
                b.second = a.second;
                replaced = true;
            }
        }
        if (!replaced) {
            arguments.push_back(a);
        }
    }
    return arguments;
}

// A setting's text as the Python value of its type.
py::object settingObject(const std::string& key, const std::string& text)
{
    // The scene is handled outside the settings table, so it has no entry and is read as an
    // integer. For "get", other unknown keys do not come this far, since Simulation::get throws
    // for them first.
    const SettingEntry* entry = key == "scene" ? nullptr : findSetting(key);
    if (entry == nullptr || entry->type == SettingType::Integer) {
        return py::int_(std::stoll(text));
    }
    switch (entry->type) {
    case SettingType::Real:
        return py::float_(std::stod(text));
    case SettingType::Flag:
        // The settings table writes flags as "on" and "off", the same words settingText produces.
        // The recorded settings read by settingValue use "true" instead, so the two converters are
        // not interchangeable.
        return py::bool_(text == "on");
    default:
        return py::str(text);
    }
}

// A view of count slots from first, (count, 3) float64, kept alive by the simulation it shows.
py::array slotView(py::object owner, std::vector<Vector3>& slots, int first, int count)
{
    // With no slots the pointer stays null, so the vector is not indexed at a slot it may not
    // have.
    double* data = count > 0 ? &slots[static_cast<std::size_t>(first)].x : nullptr;
    // The row stride is the size of a whole Vector3 and the column stride that of one double, so
    // x, y and z must lie next to each other in the struct. Because a base object is passed, numpy
    // refers to the memory and does not copy it: writing to the array changes the model. The
    // vector must therefore not be resized while a view lives.
    return py::array(py::dtype::of<double>(), {static_cast<py::ssize_t>(count), py::ssize_t(3)},
                     {static_cast<py::ssize_t>(sizeof(Vector3)), static_cast<py::ssize_t>(sizeof(double))}, data,
                     owner);
}

// A vector handed to numpy without a copy: the array owns it.
template <typename T> py::array owned(std::vector<T>&& values, std::vector<py::ssize_t> shape)
{
    // The vector moves to the heap so that its buffer outlives this call. The capsule is the
    // array's base and deletes the vector once the last array using it is gone. The product of
    // shape must equal the number of values, which are read in row-major order.
    auto* held = new std::vector<T>(std::move(values));
    py::capsule free(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, held->data(), free);
}

// An ordinary function, so the caller's expression for value is evaluated even when undefined is
// true; only its result is dropped.
double nanIf(bool undefined, double value) { return undefined ? std::numeric_limits<double>::quiet_NaN() : value; }

py::object settingValue(const RunSetting& s)
{
    switch (s.kind) {
    case RunSetting::Number:
        // The recorded text alone tells integers from reals: "40" has no point or exponent and
        // becomes an int, while "0.5" and "5e6" become floats.
        if (s.value.find_first_of(".eE") == std::string::npos) {
            return py::int_(std::stoll(s.value));
        }
        return py::float_(std::stod(s.value));
    case RunSetting::Flag:
        return py::bool_(s.value == "true");
    case RunSetting::Word:
        break;
    }
    return py::str(s.value);
}

} // namespace

PYBIND11_MODULE(_strandora, m)
{
    m.doc() = "Elastic rods: the strandora simulator's core, stepped from Python.";
    // Comes before anything that can build or step a rod, so that the core's lines already pass
    // through the capturing sink when released collects them.
    installConsoleCapture();

    // Unknown names are KeyErrors that read as the batch tool's line, not as a quoted key.
    static py::exception<SettingError> unknownSetting(m, "UnknownSettingError", PyExc_KeyError);
    // KeyError's own __str__ shows the repr of its single argument, quotes included. Borrowing
    // Exception's gives the message as written, while except KeyError still catches it.
    unknownSetting.attr("__str__") = py::module_::import("builtins").attr("Exception").attr("__str__");
    static py::exception<BusyError> busy(m, "SimulationBusyError", PyExc_RuntimeError);
    // The translator captures nothing, which is why the two exception types above are static. An
    // exception that matches none of the handlers leaves the lambda again and is passed on to
    // pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const SettingError& e) {
            // The kind decides the Python type: a key that does not exist is a KeyError, while a
            // known key with a refused value is a ValueError.
            if (e.kind == SettingError::Key) {
                unknownSetting(e.what());
            } else {
                PyErr_SetString(PyExc_ValueError, e.what());
            }
        } catch (const BusyError& e) {
            busy(e.what());
        } catch (const OutputError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    py::class_<Simulation> sim(m, "Simulation", R"(One rod simulation, built as strandora-batch builds it.

Simulation(scene=0, points=None, settings=None, **more): scene by number (0 to 7) or name, and
settings by their keys, in a dict ({"solver.type": "direct"}) or as keywords with a dict per group
(material={"young_modulus": 5e6}, contact={"enabled": True}), each checked as the batch tool checks
it. Units are SI. The state arrays are views that stay valid as long as they live; their size is
fixed per simulation.)");
    sim.def(py::init([](py::object scene, py::object points, py::object settings, const py::kwargs& more) {
                // The Python arguments are turned into plain strings while the lock is still held.
                // The build that follows runs without the lock and sees only these strings.
                const std::vector<SettingArgument> arguments = settingArguments(scene, points, settings, more);
                auto [made, lines] = released("info", [&] { return std::make_unique<Simulation>(arguments); });
                emitLines(lines, "info");
                return std::move(made);
            }),
            py::arg("scene") = 0, py::arg("points") = py::none(), py::arg("settings") = py::none());
    sim.def(
        "get", [](const Simulation& s, const std::string& key) { return settingObject(key, s.get(key)); },
        py::arg("key"), "A setting by its key (material.young_modulus, solver.type, ...), in SI units.");
    // The value goes through the same text form as at construction, so both paths share one set of
    // checks. The lock is kept, as no steps are taken here.
    sim.def(
        "set", [](Simulation& s, const std::string& key, py::handle value) { s.set(key, settingText(key, value)); },
        py::arg("key"), py::arg("value"),
        "Sets a setting that takes effect at once, checked as the batch tool checks it; one that takes "
        "effect at a build (points, length, ...) needs a new simulation.");

    sim.def(
        "step",
        [](Simulation& s, long long n) {
            // The loop in Simulation::step would treat a negative count as zero steps and return
            // silently, so it is refused here.
            if (n < 0) {
                throw py::value_error("step: expected a step count >= 0, got " + std::to_string(n));
            }
            releasedCall("warning", [&] { s.step(n); });
        },
        py::arg("n") = 1, "Takes n time steps, the interpreter lock released throughout.");
    sim.def(
        "run",
        [](Simulation& s, long long steps, long long every, const std::string& pvd) {
            auto [record, lines] = released("warning", [&] { return s.run(steps, every, pvd); });
            emitLines(lines, "warning");
            // The record count is read before record.steps is moved into its array below;
            // afterwards the vector could no longer be relied on for its size.
            const py::ssize_t records = static_cast<py::ssize_t>(record.steps.size());
            const py::ssize_t n = s.model().pointCount;
            std::vector<double> kinetic, gravitational, elastic;
            // recordState stores the energies as one flat run of triples: kinetic, gravitational,
            // elastic. Three records give nine values, read at k = 0, 3 and 6, and are split here
            // into one array per energy.
            for (std::size_t k = 0; k + 2 < record.energies.size(); k += 3) {
                kinetic.push_back(record.energies[k]);
                gravitational.push_back(record.energies[k + 1]);
                elastic.push_back(record.energies[k + 2]);
            }
            py::dict out;
            out["steps"] = owned(std::move(record.steps), {records});
            out["times"] = owned(std::move(record.times), {records});
            // The flat values run x, y, z for each point, point by point, record by record, which
            // is exactly the row-major order of (records, n, 3).
            out["positions"] = owned(std::move(record.positions), {records, n, 3});
            out["ghost_positions"] = owned(std::move(record.ghostPositions), {records, n, 3});
            out["velocities"] = owned(std::move(record.velocities), {records, n, 3});
            out["kinetic_energy"] = owned(std::move(kinetic), {records});
            out["gravitational_energy"] = owned(std::move(gravitational), {records});
            out["elastic_energy"] = owned(std::move(elastic), {records});
            return out;
        },
        py::arg("steps"), py::arg("record_every") = 1, py::arg("pvd") = "",
        R"(Takes steps steps and returns the states at steps 0, k, 2k, ... of the run and always its last:
a dict of numpy arrays (steps, times in s, positions, ghost_positions and velocities of shape
(records, points, 3) in m and m/s, and the energies in J). With pvd=PATH.pvd the same states are
written as a series ParaView opens.)");
    sim.def(
        "turn_end", [](Simulation& s, double turns) { s.turnEnd(turns); }, py::arg("turns"),
        "Turns the clamped end by this many turns (at most a quarter), as between two steps.");

    // The views: the simulation is each one's base, so it lives as long as they do.
    sim.def_property_readonly(
        "positions",
        [](py::object self) {
            // self is taken as a Python object and not as a Simulation&, because slotView needs
            // that object as the array's base.
            Simulation& s = self.cast<Simulation&>();
            return slotView(self, s.model().positions, 0, s.model().pointCount);
        },
        "The rod points' positions, m: a (points, 3) view.");
    sim.def_property_readonly(
        "ghost_positions",
        [](py::object self) {
            Simulation& s = self.cast<Simulation&>();
            // The positions hold the rod points first and the ghost points after them, so the
            // ghosts start at slot pointCount. With 40 points the rod is slots 0 to 39 and the
            // ghosts are 40 to 79. Velocities are laid out the same way.
            return slotView(self, s.model().positions, s.model().pointCount, s.model().pointCount);
        },
        "The ghost points' positions, m: a (points, 3) view, row e the ghost of edge e (row 0 unused).");
    sim.def_property_readonly(
        "velocities",
        [](py::object self) {
            Simulation& s = self.cast<Simulation&>();
            return slotView(self, s.model().velocities, 0, s.model().pointCount);
        },
        "The rod points' velocities, m/s: a (points, 3) view.");
    sim.def_property_readonly(
        "ghost_velocities",
        [](py::object self) {
            Simulation& s = self.cast<Simulation&>();
            return slotView(self, s.model().velocities, s.model().pointCount, s.model().pointCount);
        },
        "The ghost points' velocities, m/s: a (points, 3) view, row e the ghost of edge e.");

    sim.def_property_readonly("points", [](const Simulation& s) { return s.model().pointCount; });
    sim.def_property_readonly(
        "time", [](const Simulation& s) { return s.model().time; }, "Simulated time, s.");
    sim.def_property_readonly("steps_taken", &Simulation::stepsTaken);
    // As the tool records them: a scene file's own name, and -1 for a file's rod of its own shape.
    const auto recorded = [](const Simulation& s, const char* key) {
        // step and run release the interpreter lock, so another Python thread can arrive here in
        // the middle of a step. The guard then throws BusyError, which Python sees as
        // SimulationBusyError, and no half-updated state is read.
        const Simulation::Use use(s);
        for (const RunSetting& setting : s.settings()) {
            if (setting.key == key) {
                return settingValue(setting);
            }
        }
        // Wrapped as py::object because both returns of the lambda must deduce to the same type.
        return py::object(py::none());
    };
    // The helper is captured by value: it is a local of the module's initialisation, while the
    // property keeps calling it long after that has returned.
    sim.def_property_readonly("scene", [recorded](const Simulation& s) { return recorded(s, "scene"); });
    sim.def_property_readonly("scene_name", [recorded](const Simulation& s) { return recorded(s, "scene_name"); });

    // Measures, as the batch tool's summary has them.
    sim.def(
        "energies",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            const RodEnergies e = rodEnergies(s.model());
            py::dict d;
            d["kinetic"] = e.kinetic;
            d["gravitational"] = e.gravitational;
            d["elastic"] = e.elastic;
            return d;
        },
        "The rod's kinetic, gravitational and elastic energy, J.");
    sim.def(
        "twist_and_writhe",
        [](const Simulation& s) -> py::object {
            const Simulation::Use use(s);
            const LinkingFigures f = linkingFigures(s.model());
            // In a scene that does not turn its clamped end the figures are not filled into a dict
            // at all, so a caller has to test for None before indexing.
            if (!f.shown) {
                return py::none();
            }
            py::dict d;
            d["twist"] = f.twist;
            d["writhe"] = f.writhe;
            d["sum"] = f.sum;
            d["end_turns"] = f.turns;
            return d;
        },
        "Twist, writhe, their sum and the end's turns, in turns, in a scene that turns its clamped end; "
        "else None.");
    sim.def(
        "contacts",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            // The count stored in the contact state is reported only while contact is on, so
            // switching contact off gives 0 whatever the state still holds.
            return s.model().contactEnabled ? s.model().contact.contacts : 0;
        },
        "Pairs of edges in contact at the end of the last step (0 with contact off).");
    sim.def(
        "gap",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            const RodModel& r = s.model();
            // A negative smallestGap stands for no pair of edges in reach. It is turned into NaN
            // so that it cannot pass for a distance in a comparison or a minimum.
            return nanIf(!r.contactEnabled || r.contact.smallestGap < 0.0, r.contact.smallestGap);
        },
        "Smallest centre-line distance between edges in reach at the last step, m; NaN when none or "
        "contact is off.");
    sim.def(
        "solves_per_step",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            const RodModel& r = s.model();
            // An average over the simulation's whole life: 120 solves in 40 steps give 3.0. Before
            // the first step there is nothing to divide by, so the answer is NaN.
            return nanIf(r.solver != RodSolver::Direct || s.stepsTaken() == 0,
                         double(r.directState().totalSolves) / double(s.stepsTaken()));
        },
        "The direct solver's Newton solves per step over every step taken; NaN for the position-based solver.");
    sim.def(
        "edge_error",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            return largestRelativeEdgeError(s.model());
        },
        "Largest |length - rest length| / rest length over the edges.");
    sim.def(
        "settings",
        [](const Simulation& s) {
            const Simulation::Use use(s);
            py::dict d;
            for (const RunSetting& setting : s.settings()) {
                d[py::str(setting.key)] = settingValue(setting);
            }
            return d;
        },
        "Every setting of the simulation as the batch tool records it.");

    sim.def("__copy__", [](const Simulation& s) { return Simulation(s); });
    // The memo dict that Python passes is ignored, as the copy is made wholly in C++ and visits no
    // Python objects.
    sim.def("__deepcopy__", [](const Simulation& s, py::dict) { return Simulation(s); });
    sim.def(py::pickle(
        [](const Simulation& s) {
            // The pickled tuple is the version, the settings as text pairs, the model's bytes and
            // the step count. The reader below takes them by these positions, so the two functions
            // must change together.
            py::list arguments;
            for (const SettingArgument& a : s.arguments()) {
                arguments.append(py::make_tuple(a.first, a.second));
            }
            // The archive is handed over as bytes, since pybind11 would turn a std::string into a
            // Python str and try to decode it as UTF-8.
            return py::make_tuple(pickleVersion, arguments, py::bytes(s.stateBytes()), s.stepsTaken());
        },
        [](py::tuple state) {
            // The size is tested first, so that state[0] is read only from a tuple of the expected
            // length.
            if (state.size() != 4 || state[0].cast<int>() != pickleVersion) {
                throw py::value_error("cannot restore the simulation: written by another version of strandora");
            }
            std::vector<SettingArgument> arguments;
            for (py::handle a : state[1]) {
                const py::tuple pair = a.cast<py::tuple>();
                arguments.emplace_back(pair[0].cast<std::string>(), pair[1].cast<std::string>());
            }
            return Simulation::fromState(std::move(arguments), state[2].cast<std::string>(),
                                         state[3].cast<long long>());
        }));

    // Runs the constructor's checks and raises the same exceptions, but returns nothing and
    // touches no rod. Points go in as None, so they count only when the scene or the settings
    // carry them.
    m.def(
        "_check_settings",
        [](py::object scene, py::object settings) {
            Simulation::checkArguments(settingArguments(scene, py::none(), settings, py::dict()));
        },
        "Checks a scene and its settings as Simulation does, short of building the rod.");
    m.def(
        "validate",
        []() {
            // The checks run without the interpreter lock, like a build, and their console lines
            // are logged as information once it is back.
            auto [rows, lines] = released("info", [] { return runValidation(nullptr); });
            emitLines(lines, "info");
            py::list out;
            for (const ValidationRow& r : rows) {
                py::dict d;
                d["name"] = r.name;
                d["unit"] = r.unit;
                d["expected"] = r.theory;
                d["value"] = r.measured;
                d["error"] = r.error;
                d["limit"] = r.limit;
                d["pass"] = r.pass;
                out.append(d);
            }
            return out;
        },
        "The physics table of `make validate`: a row per check against theory (name, unit, expected, value, "
        "error, limit, pass).");

    // The names are added in order of scene number, so a name's index in the tuple is the number
    // the constructor accepts for it.
    py::list scenes;
    for (int n = 0; n < sceneCount; ++n) {
        scenes.append(std::string(sceneInfo(n)->name));
    }
    m.attr("scene_names") = py::tuple(scenes);
    m.attr("__version__") = batchVersion();
}
