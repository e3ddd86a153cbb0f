// The `gasrender` Python module: scenes loaded, edited and rendered through the
// same reference host, scene loader, renderer and trace semantics as the
// gasrender CLI, with images, traces and bakes as NumPy arrays.
//
// One host per process (the host's module-wide pointers exist once), opened on
// first use. The host has one current scene, which the modules consult while
// they prepare and render; so every use of the host (load, edit, render, trace,
// bake) holds gHostMutex with its scene made current. The GIL is always released
// before that mutex is taken, and long work runs without the GIL: other Python
// threads run meanwhile, and renders of different scenes take turns in the host.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/panel/RefPanel.h"
#include "refhost/params/RefSpelling.h"
#include "refhost/services/RefAtomicFile.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefInterrupter.h"
#include "render/BakeSampler.h"
#include "render/CommandSession.h"
#include "render/ImageWriter.h"
#include "render/Plugins.h"
#include "render/Renderer.h"
#include "render/Sequence.h"
#include "render/Trace.h"
#include "render/VdbFile.h"

namespace py = pybind11;
using Json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------
// The host

std::mutex gHostMutex;                    // every use of the host
// Null until Session() first succeeds, then kept for the process. Code that reads or creates it
// must hold gHostMutex, since the pointer itself has no other guard.
std::unique_ptr<CommandSession> gSession; // under gHostMutex

// The directory this extension was loaded from.
std::string ExtensionDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ExtensionDirectory), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The session, opened on first use. The modules are found through
// GASRENDER_PLUGINS when it is set, else beside the extension, in the build
// tree's bin/ beside it, or in the installed lib/gasrender (the extension lives
// in lib/python3.X/dist-packages).
CommandSession& Session() {
    if (!gSession) {
        if (!std::getenv("GASRENDER_PLUGINS")) {
            const std::string here = ExtensionDirectory();
            // With the extension in lib/python3.X/dist-packages, the third entry climbs two levels
            // to lib and ends at lib/gasrender. The first two entries serve a module lying beside
            // the plugins and a build tree whose bin/ is a sibling of the extension's directory.
            const std::string dirs = here + ":" + here + "/../bin:" + here + "/../../gasrender";
            setenv("GASRENDER_PLUGINS", dirs.c_str(), 0);
        }
        // Kept in a local until RequireGas has returned: if either step throws, gSession stays
        // null and the next call tries again from the start, instead of handing out a session that
        // lacks the modules.
        auto session = std::make_unique<CommandSession>();
        session->RequireGas(true);
        gSession = std::move(session);
    }
    return *gSession;
}

// Releases the GIL (when this thread holds it) and then takes the host.
// A progress callback runs while its thread holds the host: a call back into the
// module from there is refused rather than left to wait for itself.
class HostLock {
public:
    HostLock() {
        // Tested before anything is acquired. A throw here leaves the constructor unfinished, so
        // the destructor does not run and the flag of the outer HostLock on this thread stays set,
        // as it must while that one still owns the mutex.
        if (tHolding)
            throw std::logic_error("gasrender: the host is busy on this thread "
                                   "(called from a progress callback)");
        // The GIL has to go before the wait on the mutex. The thread that owns the host takes the
        // GIL now and then, in PyInterrupter::WasInterrupted; if a waiter kept the GIL while
        // blocked on gHostMutex, each would wait for the other for good. The test covers threads
        // that arrive without the GIL, which have nothing to release.
        if (PyGILState_Check()) fRelease.emplace();
        fLock = std::unique_lock<std::mutex>(gHostMutex);
        tHolding = true;
    }
    // Only the flag is cleared by hand; the members do the rest after this body. It is cleared
    // while the mutex is still owned, and since it belongs to this thread no other thread can see
    // it.
    ~HostLock() { tHolding = false; }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    static thread_local bool tHolding;
    // Declaration order matters. Members are destroyed in reverse, so fLock gives up the mutex
    // first and only then does fRelease wait to take the GIL back. Swapped, this thread would wait
    // for the GIL while owning the host, against a thread that may hold the GIL and want the host.
    std::optional<py::gil_scoped_release> fRelease;
    std::unique_lock<std::mutex> fLock;
};
thread_local bool HostLock::tHolding = false;

// ---------------------------------------------------------------------------
// Python values and JSON

Json ToJson(py::handle value, int depth) {
    // Besides matching the loader's limit, this ends the recursion for a list or dict that
    // contains itself, which would otherwise run until the stack is exhausted.
    if (depth > kRefMaxJsonDepth) throw RefSceneError("scene: nesting too deep");
    if (value.is_none()) return nullptr;
    // Ahead of the integer test because Python's bool is a subclass of int: tested the other way
    // round, True would reach the document as the number 1.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
    // The document holds signed 64-bit integers here; a Python int outside that range makes the
    // cast throw rather than wrap.
    if (py::isinstance<py::int_>(value)) return value.cast<int64_t>();
    if (py::isinstance<py::float_>(value)) return value.cast<double>();
    // A str is also a sequence, so it has to be caught before the sequence branch, which would
    // split it into an array of one-character strings.
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::dict>(value)) {
        Json object = Json::object();
        // Keys go through Python's str(), so the key 1 becomes "1". Two keys with the same text
        // fall on one entry and the later one wins.
        for (auto item : value.cast<py::dict>())
            object[py::str(item.first).cast<std::string>()] = ToJson(item.second, depth + 1);
        return object;
    }
    // The depth is passed on unchanged because tolist() only swaps the container: the lists it
    // returns are counted level by level when they are visited. A zero-dimensional array comes
    // back as a plain scalar and takes one of the branches above.
    if (py::isinstance<py::array>(value)) return ToJson(value.attr("tolist")(), depth);
    // NumPy scalars and other numbers.
    if (py::hasattr(value, "item") && !py::isinstance<py::sequence>(value))
        return ToJson(value.attr("item")(), depth);
    // Lists and tuples both end here and become JSON arrays, so a tuple put into a scene comes
    // back from to_dict as a list.
    if (py::isinstance<py::sequence>(value)) {
        Json array = Json::array();
        for (auto item : value.cast<py::sequence>())
            array.push_back(ToJson(item, depth + 1));
        return array;
    }
    throw RefSceneError("scene: a value of type " +
                        py::str(value.get_type().attr("__name__")).cast<std::string>() +
                        " has no JSON form");
}

// The inverse of ToJson, building fresh Python objects all the way down; changing the result does
// not touch the JSON it came from. Needs the GIL, which is why callers copy a Json out of the
// locked block first.
py::object ToPython(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return py::none();
    case Json::value_t::boolean:
        return py::bool_(value.get<bool>());
    case Json::value_t::number_integer:
        return py::int_(value.get<int64_t>());
    // Kept apart from the signed case so that values from 2^63 upwards, which do not fit int64_t,
    // keep their value.
    case Json::value_t::number_unsigned:
        return py::int_(value.get<uint64_t>());
    case Json::value_t::number_float:
        return py::float_(value.get<double>());
    case Json::value_t::string:
        return py::str(value.get<std::string>());
    case Json::value_t::array: {
        py::list list;
        for (const Json& item : value)
            list.append(ToPython(item));
        return std::move(list);
    }
    case Json::value_t::object: {
        py::dict dict;
        for (auto it = value.begin(); it != value.end(); ++it)
            dict[py::str(it.key())] = ToPython(it.value());
        return std::move(dict);
    }
    // Covers the library's remaining kinds, binary and discarded values, which have no counterpart
    // among the cases above.
    default:
        return py::none();
    }
}

// One step of a key path: an object key or an array index.
struct KeyStep {
    std::string fKey;
    long fIndex = -1;
};

// "objects[0].params.fDensity" as steps; throws RefSceneError for a malformed path.
std::vector<KeyStep> ParseKeyPath(const std::string& path) {
    std::vector<KeyStep> steps;
    size_t i = 0;
    auto bad = [&] {
        return RefSceneError(path + ": not a key path (as in objects[0].params.fDensity)");
    };
    while (i < path.size()) {
        if (path[i] == '[') {
            const size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1) throw bad();
            const std::string digits = path.substr(i + 1, close - i - 1);
            // Signs and blanks are refused along with other non-digits, so an index cannot be
            // negative and collide with the -1 that marks a key. The limit of nine digits keeps
            // the number at or below 999999999, which fits a long even where that has 32 bits, so
            // std::stol cannot overflow.
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
                throw bad();
            steps.push_back({"", std::stol(digits)});
            i = close + 1;
            if (i < path.size() && path[i] == '.') {
                ++i;
                if (i == path.size()) throw bad();
            }
        } else {
            const size_t end = path.find_first_of(".[", i);
            const std::string key = path.substr(i, end == std::string::npos ? end : end - i);
            // An empty key arises where two dots meet, as in a..b, or where the path starts with a
            // dot.
            if (key.empty()) throw bad();
            steps.push_back({key, -1});
            i = end == std::string::npos ? path.size() : end;
            if (i < path.size() && path[i] == '.') {
                ++i;
                // A separator has to be followed by something: "camera." is refused here instead
                // of being read as "camera".
                if (i == path.size()) throw bad();
            }
        }
    }
    if (steps.empty()) throw bad();
    return steps;
}

// The value at a key path of a document; create makes a missing last key (or
// replaces a null). Throws RefSceneError naming the path when it leads nowhere.
Json* Locate(Json& document, const std::string& path, bool create) {
    const std::vector<KeyStep> steps = ParseKeyPath(path);
    Json* at = &document;
    for (size_t s = 0; s < steps.size(); ++s) {
        const bool last = s + 1 == steps.size();
        const KeyStep& step = steps[s];
        if (step.fIndex >= 0) {
            // The cast to long keeps both sides of the comparison signed. An index equal to the
            // size is refused also with create set, so a path can replace an array element but not
            // append one.
            if (!at->is_array() || step.fIndex >= static_cast<long>(at->size()))
                throw RefSceneError(path + ": no such element in the scene");
            at = &(*at)[size_t(step.fIndex)];
        } else {
            if (at->is_null() && create) *at = Json::object();
            if (!at->is_object()) throw RefSceneError(path + ": no such key in the scene");
            // Only the last step may be missing. With create set and no "a" in the document, the
            // path a is made but a.b is refused, so a misspelt parent is reported instead of
            // growing a new branch.
            if (!at->contains(step.fKey) && !(create && last))
                throw RefSceneError(path + ": no such key in the scene");
            // For an object that lacks the key, operator[] inserts a null; the test above lets
            // that happen only for the last step with create set, and the caller then assigns over
            // the null.
            at = &(*at)[step.fKey];
        }
    }
    return at;
}

// ---------------------------------------------------------------------------
// Scenes

// The progress and Ctrl-C of one render (or bake): the thread that called the
// render asks it every 50 ms; it then takes the GIL, lets Python run its signal
// handlers (Ctrl-C raises KeyboardInterrupt there) and calls the progress
// callback. Calls from other threads (a module's own workers) only learn
// whether to stop.
class PyInterrupter : public RefInterrupter {
public:
    // Construct it on the thread that will do the rendering, with the GIL held: that thread's id
    // is recorded as the owner, and the callback's reference is taken over here. It must also
    // outlive the render that polls it.
    explicit PyInterrupter(py::object progress)
        : fProgress(std::move(progress)), fOwner(std::this_thread::get_id()) {}

    void Start(const char*) override {}
    void End() override {}
    bool WasInterrupted(float percent) override {
        // Worker threads leave here with only an atomic read and do not wait for the GIL. Once
        // fStop is set the owner leaves here too, so the callback is not called again and the
        // first exception is not overwritten.
        if (fStop.load() || std::this_thread::get_id() != fOwner) return fStop.load();
        // The calling thread gave up the GIL in its HostLock and still owns the host. Taking the
        // GIL here cannot deadlock with threads that want the host, because they release the GIL
        // before they wait.
        py::gil_scoped_acquire gil;
        try {
            // Python runs signal handlers only on its main thread; for a render called from
            // another thread this returns 0 and Ctrl-C does not stop it here.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (percent >= 0.0f && !fProgress.is_none()) fProgress(percent);
        } catch (py::error_already_set& error) {
            // The exception is parked instead of thrown on, so that it does not unwind through the
            // renderer that asked. The renderer only sees the answer "stop"; RaiseIfStopped brings
            // the exception back once the host is free.
            fError = std::make_unique<py::error_already_set>(std::move(error));
            fStop = true;
        }
        return fStop.load();
    }

    // Raises the Python exception that stopped the work, if one did.
    void RaiseIfStopped() {
        if (fError) {
            std::unique_ptr<py::error_already_set> error = std::move(fError);
            error->restore();
            throw py::error_already_set();
        }
    }

private:
    py::object fProgress;
    std::thread::id fOwner;
    // Atomic because the owner sets it while worker threads poll it; fError needs no such care, as
    // only the owner touches it.
    std::atomic<bool> fStop{false};
    std::unique_ptr<py::error_already_set> fError;
};

// Points the host's interrupter at one for the length of a scope (host held).
class InterrupterScope {
public:
    explicit InterrupterScope(RefInterrupter* interrupter) {
        Session().SetInterrupter(interrupter);
    }
    ~InterrupterScope() { Session().SetInterrupter(nullptr); }
};

// Holds one scene in two forms: the JSON document that Python reads and edits, and the loaded
// scene built from it that the host renders. An edit changes a copy of the document and rebuilds
// from it; panels and animation frames act on the built scene directly. Handles and panels share
// ownership through shared_ptr, so the scene outlives the Python variable it was loaded into.
class PyScene {
public:
    // Builds the scene of a document (host held). Throws RefSceneError.
    static std::unique_ptr<RefLoadedScene> Build(const Json& document,
                                                 const std::string& directory) {
        CommandSession& session = Session();
        return RefLoadScene(document, session.Host(), session.Modules(), directory);
    }

    static std::shared_ptr<PyScene> FromText(const SceneText& text) {
        // Created before the lock on purpose. If parsing or building throws, the locals go in
        // reverse order, so the host is released before this object's destructor asks for it; the
        // other way round that destructor would run into its own thread's lock.
        auto scene = std::make_shared<PyScene>();
        scene->fDirectory = text.fDirectory;
        scene->fSource = text.fName;
        HostLock lock;
        Session();
        // Written without the GIL, unlike in Replace: no other thread can know this object until
        // it has been returned.
        scene->fDocument = RefParseJson(text.fText, text.fName);
        scene->fScene = Build(scene->fDocument, scene->fDirectory);
        return scene;
    }

    static std::shared_ptr<PyScene> FromDict(py::handle dict, const std::string& directory) {
        // Through the text, so that a dict is held to what a file is.
        const std::string text = ToJson(dict, 0).dump();
        return FromText({text, "scene", directory});
    }

    // The built scene has to be torn down while the host is held, because its components live in
    // the host; leaving it to the member's own destructor would run that after the lock has gone.
    ~PyScene() {
        HostLock lock;
        fScene.reset();
    }

    // The host's current scene is this one (host held).
    RefLoadedScene& Current() {
        Session().Host().SetCurrentScene(fScene->fScene->GetHolder());
        return *fScene;
    }

    // Replaces the document, keeping the scene as it was when the new one fails.
    // The document changes only with the GIL held, the scene only with the host.
    void Replace(Json document) {
        {
            HostLock lock;
            // Built beside the old scene, so for a moment both exist. If Build throws, fScene,
            // fFrame, fGeneration and the document are as they were; the old scene is destroyed
            // only by the assignment below, still under the lock.
            std::unique_ptr<RefLoadedScene> built = Build(document, fDirectory);
            fScene = std::move(built);
            // The new scene has had no frame applied, so the frame recorded for the old one no
            // longer describes it. Anything rendered with frame=N before an edit needs frame=N
            // again afterwards.
            fFrame = FrameRange{}.fFirst;
            // Tells an open PyPanel that the components it points at are gone; its CheckScene
            // compares this number with the one it saw when it opened.
            ++fGeneration;
        }
        fDocument = std::move(document);
    }

    void Set(const std::string& path, py::handle value) {
        // Works on a copy, so a bad path, an unconvertible value or a scene the loader refuses
        // leaves fDocument unchanged. The cost is that each single edit copies the document and
        // rebuilds the whole scene.
        Json document = fDocument;
        *Locate(document, path, true) = ToJson(value, 0);
        Replace(document);
    }

    float Exposure() {
        HostLock lock;
        return fScene->fExposure;
    }

    // Answers a converted copy: changing a dict obtained from scene.camera has no effect on the
    // scene until it is assigned back through the property or set().
    py::object Get(const std::string& path) { return ToPython(*Locate(fDocument, path, false)); }

    // Searches the built scene, not the document. The reference points into fScene and dies with
    // it at the next edit, so use it only within the HostLock under which it was obtained.
    const RefSceneObject& Object(const std::string& name) {
        const RefSceneObject* object = fScene->FindObject(name);
        if (!object) throw RefSceneError("objects: no object \"" + name + "\" in the scene");
        return *object;
    }

    Json fDocument;
    std::string fDirectory;
    std::string fSource;                  // the file loaded, as named ("scene" for a dict)
    int32_t fFrame = FrameRange{}.fFirst; // the animation's frame the scene is at (host held)
    std::unique_ptr<RefLoadedScene> fScene;
    uint64_t fGeneration = 0; // scenes built so far: a panel belongs to one
};

// Hands the pixels to NumPy without copying them. The vector moves to the heap, and the capsule,
// which the array keeps as its base, deletes it when the last array or view using the memory is
// gone. Needs the GIL, so it is called after the render's lock has ended.
py::array_t<float> ToArray(std::vector<float>&& pixels, int32_t width, int32_t height) {
    auto* owned = new std::vector<float>(std::move(pixels));
    py::capsule free(owned, [](void* p) { delete static_cast<std::vector<float>*>(p); });
    return py::array_t<float>({size_t(height), size_t(width), size_t(4)}, owned->data(), free);
}

py::array_t<float> Render(PyScene& scene, int32_t width, int32_t height, int32_t samples,
                          int32_t threads, std::optional<int32_t> frame, py::object progress) {
    // Lives outside the try block because it is asked for its stored exception after the lock has
    // gone, and because releasing the callback's reference needs the GIL, which this thread has
    // again by then.
    PyInterrupter interrupter(std::move(progress));
    std::vector<float> pixels;
    RenderSettings settings;
    try {
        HostLock lock;
        RefLoadedScene& loaded = scene.Current();
        settings =
            ResolveRenderSettings({width, height, threads, samples}, loaded, ResolveThreads(0));
        // For a scene without an animation the frame argument is ignored. Otherwise the number is
        // also noted in fFrame, which BakeVdb later passes to the file's description.
        if (frame && loaded.fAnimation) {
            loaded.fAnimation->ApplyFrame(loaded, *frame);
            scene.fFrame = *frame;
        }
        const InterrupterScope scope(&interrupter);
        PrepareObjects(loaded);
        pixels = RenderImage(loaded, settings, &interrupter);
    } catch (const RenderError&) {
        interrupter.RaiseIfStopped();
        throw;
    }
    // A stop noticed at the very end may come too late for the renderer to fail; the exception is
    // still raised here instead of being lost behind a finished image.
    interrupter.RaiseIfStopped();
    return ToArray(std::move(pixels), settings.fWidth, settings.fHeight);
}

// The CLI's in-process render of a still (prepare, then render, no Python on the
// way), for measuring what the module adds: answers the seconds it took.
double RenderWithoutPython(PyScene& scene, int32_t width, int32_t height, int32_t samples,
                           int32_t threads) {
    HostLock lock;
    RefLoadedScene& loaded = scene.Current();
    // The clock starts once the host is owned, so time spent queueing behind another render is not
    // measured. Resolving the settings and preparing the objects are included; the scene is
    // rendered at whatever frame it is in.
    const auto start = std::chrono::steady_clock::now();
    const RenderSettings settings =
        ResolveRenderSettings({width, height, threads, samples}, loaded, ResolveThreads(0));
    PrepareObjects(loaded);
    const std::vector<float> pixels = RenderImage(loaded, settings, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An image array as the renderer's RGBA floats; throws ValueError for another shape.
std::vector<float> Pixels(py::array_t<float, py::array::c_style | py::array::forcecast> image,
                          int32_t& width, int32_t& height) {
    // Dimensions are tested first because shape(2) exists only for three of them. The argument
    // type has already converted other number types and strided views to contiguous floats, so the
    // copy below can run straight through the data.
    if (image.ndim() != 3 || image.shape(2) != 4)
        throw py::value_error("image: expected an H x W x 4 array");
    height = static_cast<int32_t>(image.shape(0));
    width = static_cast<int32_t>(image.shape(1));
    return std::vector<float>(image.data(), image.data() + image.size());
}

ImageFormat FormatNamed(const std::string& name) {
    ImageFormat format;
    // Puts the bare name behind a dummy stem so that the suffix rules for paths also serve here:
    // png is looked up as image.png.
    if (!ImageFormatFor("image." + name, format))
        throw py::value_error("format: unknown image format " + name + " (png, exr, pfm)");
    return format;
}

void Save(const std::string& path,
          py::array_t<float, py::array::c_style | py::array::forcecast> image, float exposure) {
    int32_t width = 0, height = 0;
    const std::vector<float> pixels = Pixels(image, width, height);
    ImageFormat format;
    // Checked before any file is touched, and while the problem can be reported as a ValueError.
    // The format found is not passed on; WriteImage receives the path itself.
    if (!ImageFormatFor(path, format))
        throw py::value_error(path + ": unknown image format (.png, .exr, .pfm)");
    ImageEncoding encoding;
    encoding.fExposure = exposure;
    // The pixels were copied out of the array above, so other Python threads may change or drop it
    // while the file is being written. No HostLock is needed, since nothing here uses the scene.
    py::gil_scoped_release release;
    WriteImage(path, width, height, pixels, encoding);
}

py::bytes Encode(py::array_t<float, py::array::c_style | py::array::forcecast> image,
                 const std::string& format, float exposure) {
    int32_t width = 0, height = 0;
    const std::vector<float> pixels = Pixels(image, width, height);
    ImageEncoding encoding;
    encoding.fExposure = exposure;
    std::string data;
    {
        py::gil_scoped_release release;
        // An unknown format name throws from inside the released block; leaving the block takes
        // the GIL back before the error is turned into a Python exception.
        data = EncodeImage(FormatNamed(format), width, height, pixels, encoding);
    }
    return py::bytes(data);
}

// ---------------------------------------------------------------------------
// Objects

// A gas object of a scene, by name (the scene is rebuilt on edits).
struct PySceneObject {
    std::shared_ptr<PyScene> fScene;
    std::string fName;
    size_t fIndex = 0; // in the document's objects
};

py::array_t<float> Trace(PySceneObject& handle,
                         py::array_t<double, py::array::c_style | py::array::forcecast> rows,
                         bool shadow) {
    const size_t columns = shadow ? 10 : 12;
    const char* what = shadow ? "segments" : "rays";
    if (rows.ndim() != 2 || size_t(rows.shape(1)) != columns)
        throw py::value_error(std::string(what) + ": expected an N x " + std::to_string(columns) +
                              " array");
    const size_t count = size_t(rows.shape(0));
    const double* in = rows.data();
    // A plain vector, because rows are traced without the GIL and a NumPy array can only be
    // created with it. Each row fills four floats, so row n starts at 4 * n.
    std::vector<float> out(count * 4);
    {
        HostLock lock;
        handle.fScene->Current();
        const RefSceneObject& object = handle.fScene->Object(handle.fName);
        // Taken once per call, as the object cannot change while the host is held.
        const double maxLength = MaxTraceSegmentLength(object);
        for (size_t n = 0; n < count; ++n) {
            const std::string where = std::string(what) + "[" + std::to_string(n) + "]";
            TraceRequest request;
            for (size_t c = 0; c < columns; ++c) {
                const double value = in[n * columns + c];
                // The entry and exit distances stay double, as TraceRay takes them.
                const bool distance = !shadow && (c == 6 || c == 7);
                const float single = static_cast<float>(value);
                // Two checks, because a finite double can overflow a float: 1e39 becomes infinity
                // and is refused as a coordinate, yet passes as an entry or exit distance, which
                // is kept in double. In shadow rows columns 6 and 7 are ordinary values and get
                // both checks.
                if (!std::isfinite(value) || (!distance && !std::isfinite(single)))
                    throw TraceInputError(where +
                                          ": a number is out of range (finite numbers only)");
                if (distance)
                    (c == 6 ? request.fTIn : request.fTOut) = value;
                else
                    request.fValues[c] = single;
            }
            CompleteTraceRequest(request, shadow, where, "");
            const TQXColorRGBA colour = TraceRequestOn(object, shadow, request, maxLength, where);
            float* o = &out[4 * n];
            o[0] = colour.R;
            o[1] = colour.G;
            o[2] = colour.B;
            o[3] = colour.A;
        }
    }
    py::array_t<float> result({count, size_t(4)});
    // The test keeps an input of no rows away from memcpy, as an empty vector may have a null data
    // pointer; the result is then a 0 x 4 array.
    if (!out.empty()) std::memcpy(result.mutable_data(), out.data(), out.size() * sizeof(float));
    return result;
}

py::dict Bake(PySceneObject& handle, int32_t resolution, double voxel, int32_t threads,
              py::object progress) {
    // Zero means "not given" for both numbers, so they conflict only when both are set. With both
    // left at zero, LatticeFor receives the two zeros.
    if (voxel != 0.0 && resolution != 0)
        throw BakeInputError("voxel and resolution: give one of them");
    // The finite test also catches NaN, for which the comparison with zero is false.
    if (voxel < 0.0 || !std::isfinite(voxel)) throw BakeInputError("voxel: must be greater than 0");
    PyInterrupter interrupter(std::move(progress));
    std::vector<BakeVoxel> voxels;
    Lattice lattice{};
    double transform[4][4];
    try {
        HostLock lock;
        RefLoadedScene& loaded = handle.fScene->Current();
        const RefSceneObject& object = handle.fScene->Object(handle.fName);
        const InterrupterScope scope(&interrupter);
        PrepareObjects(loaded);
        // Lattice, samples and transform are all taken under one lock, so they describe the same
        // scene even if another thread edits it right afterwards.
        lattice = LatticeFor(object, voxel, resolution);
        voxels = SampleObject(object, lattice, loaded.fScene->GetRenderBankObjects(),
                              ResolveThreads(threads), &interrupter);
        GridTransform(object, lattice, transform);
    } catch (const RenderError&) {
        interrupter.RaiseIfStopped();
        throw;
    }
    interrupter.RaiseIfStopped();
    const size_t nx = size_t(lattice.fCount[0]), ny = size_t(lattice.fCount[1]),
                 nz = size_t(lattice.fCount[2]);
    // Axes are ordered z, y, x so that x varies fastest in memory, and voxel i can be copied
    // straight across. With nx = 4 and ny = 3, i = 17 lands at z = 1, y = 1, x = 1, since 1 + 4 *
    // (1 + 3 * 1) = 17; the three-component arrays use 3 * i.
    py::array_t<float> density({nz, ny, nx});
    py::array_t<float> color({nz, ny, nx, size_t(3)});
    py::array_t<float> albedo({nz, ny, nx, size_t(3)});
    float* d = density.mutable_data();
    float* c = color.mutable_data();
    float* a = albedo.mutable_data();
    for (size_t i = 0; i < voxels.size(); ++i) {
        d[i] = voxels[i].fDensity;
        for (int k = 0; k < 3; ++k) {
            c[3 * i + size_t(k)] = voxels[i].fColor[k];
            a[3 * i + size_t(k)] = voxels[i].fAlbedo[k];
        }
    }
    py::array_t<double> m({size_t(4), size_t(4)});
    std::memcpy(m.mutable_data(), transform, sizeof transform);
    py::dict result;
    result["density"] = density;
    result["color"] = color;
    result["albedo"] = albedo;
    result["index_to_world"] = m;
    result["voxel"] = lattice.fStep;
    return result;
}

// The OpenVDB writer, looked for where the modules are (GASRENDER_PLUGINS, else
// beside the extension, the build tree's bin/, the installed lib/gasrender).
const GasVdbInterface* VdbWriter() {
    static const GasVdbInterface* writer = nullptr; // under gHostMutex
    std::string error;
    {
        HostLock lock;
        Session();
        // Only a success is remembered. After a failure the pointer stays null, and the next call
        // searches again, so a library installed in the meantime can be found without restarting
        // Python.
        if (!writer) writer = LoadVdbWriterFrom(PluginDirectories(), error);
        if (writer) return writer;
    }
    // Reached only when nothing was found, with the lock's block already left; the text in error
    // was filled by the search.
    throw RenderError("bake_vdb: " + error +
                      "; this gasrender was built without OpenVDB, or its OpenVDB library "
                      "is not installed beside the modules");
}

// Writes the object's grids as `gasrender bake SCENE --object NAME -o PATH` does.
py::dict BakeVdb(PySceneObject& handle, const std::string& path, int32_t resolution, double voxel,
                 int32_t threads, py::object progress) {
    if (voxel != 0.0 && resolution != 0)
        throw BakeInputError("voxel and resolution: give one of them");
    if (voxel < 0.0 || !std::isfinite(voxel)) throw BakeInputError("voxel: must be greater than 0");
    if (path.empty()) throw BakeInputError("path: empty; name a .vdb file");
    const GasVdbInterface* writer = VdbWriter();
    PyInterrupter interrupter(std::move(progress));
    BakedObject baked;
    try {
        HostLock lock;
        RefLoadedScene& loaded = handle.fScene->Current();
        const RefSceneObject& object = handle.fScene->Object(handle.fName);
        const InterrupterScope scope(&interrupter);
        PrepareObjects(loaded);
        VdbBakeSettings settings;
        settings.fVoxel = voxel;
        settings.fResolution = resolution;
        settings.fScene = handle.fScene->fSource;
        settings.fFrame = handle.fScene->fFrame;
        // Made after the objects are prepared and used entirely under the lock: describe, sample
        // the grids, then write. A failure while sampling leaves the block before Write is
        // reached.
        VdbFile file(*writer);
        file.Describe(settings.fScene, settings.fFrame);
        baked = file.AddGrids(object, loaded.fScene->GetRenderBankObjects(), settings,
                              ResolveThreads(threads), &interrupter, nullptr);
        file.Write(path);
    } catch (const RenderError&) {
        interrupter.RaiseIfStopped();
        throw;
    } catch (const RefWriteError& error) {
        throw RenderError(std::string("bake_vdb: ") + error.what());
    }
    interrupter.RaiseIfStopped();
    py::dict result;
    result["path"] = path;
    // Reversed from the lattice's x, y, z counts to z, y, x, the axis order of the arrays that
    // Bake returns.
    result["shape"] = py::make_tuple(baked.fLattice.fCount[2], baked.fLattice.fCount[1],
                                     baked.fLattice.fCount[0]);
    result["voxel"] = baked.fLattice.fVoxel;
    result["active"] = baked.fActive;
    return result;
}

std::vector<PySceneObject> Objects(const std::shared_ptr<PyScene>& scene) {
    std::vector<PySceneObject> objects;
    // The contains test comes first because operator[] on this non-const document would add a null
    // "objects" entry. Both arms yield a temporary, so list is a copy that lives until the
    // function ends. Reads the document only, hence no HostLock.
    const Json& list = scene->fDocument.contains("objects") ? scene->fDocument["objects"] : Json();
    for (size_t i = 0; list.is_array() && i < list.size(); ++i)
        objects.push_back({scene, list[i].value("name", std::string()), i});
    return objects;
}

// Goes through the document's list to obtain the index along with the name. If two entries share a
// name, the first is returned.
PySceneObject FindObject(const std::shared_ptr<PyScene>& scene, const std::string& name) {
    for (PySceneObject& object : Objects(scene))
        if (object.fName == name) return object;
    throw RefSceneError("objects: no object \"" + name + "\" in the scene");
}

// Prefix for key paths into the document: index 2 gives objects[2], to which set_param appends
// .params. and the parameter's name.
std::string ObjectPath(const PySceneObject& object) {
    return "objects[" + std::to_string(object.fIndex) + "]";
}

// ---------------------------------------------------------------------------
// Panels

// The property panel of an object's primitive, open in the reference host's
// panel framework; commands are the `gasrender panel` command lines as dicts.
class PyPanel {
public:
    PyPanel(std::shared_ptr<PyScene> scene, const std::string& name)
        : fScene(std::move(scene)), fName(name) {
        HostLock lock;
        fScene->Current();
        // The panel is given raw pointers into this component of the built scene. Owning fScene
        // keeps the PyScene alive but does not prevent a rebuild; the generation noted at the end
        // of the constructor is what detects that.
        const RefSceneObject& object = fScene->Object(name);
        RefPanelTarget target;
        target.fClass = object.fPrimitive.fClass;
        target.fExchanger = object.fPrimitive.fExchanger.Get();
        fPanel = std::make_unique<RefPanel>(target, Session().Modules());
        fPanel->Show();
        fGeneration = fScene->fGeneration;
    }
    // The panel is closed under the lock, whose scope ends with this body. Only then is fScene
    // released, which may destroy the scene and take a HostLock of its own.
    ~PyPanel() {
        HostLock lock;
        fPanel.reset();
    }

    py::object State() {
        Json state;
        {
            HostLock lock;
            // Checked under the lock, because a rebuild changes the generation under the same lock
            // and so cannot slip in between the check and the use of the panel.
            CheckScene();
            state = fPanel->State();
        }
        return ToPython(state);
    }

    // Applies a command; the object's parameters in the scene's document follow
    // the panel, so that later edits and to_dict keep what the panel changed.
    py::object Apply(py::handle command) {
        // Converted before the lock, while the GIL is still held. From here on the command is
        // plain C++ data.
        const Json json = ToJson(command, 0);
        Json params;
        {
            HostLock lock;
            CheckScene();
            fScene->Current();
            fPanel->Apply(json);
            const RefSceneObject& object = fScene->Object(fName);
            // Reads back the whole block instead of recording the command, so that whatever else
            // the panel adjusted along the way is carried into the document too.
            params = RefReadParams(*object.fPrimitive.fClass, object.fPrimitive.GetBlock());
        }
        // Written straight into the document with the GIL held, not through Replace: the built
        // scene already has these values, and a rebuild would raise the generation and invalidate
        // this very panel.
        Json& objects = fScene->fDocument["objects"];
        for (Json& entry : objects)
            if (entry.is_object() && entry.value("name", std::string()) == fName)
                entry["params"] = params;
        return State();
    }

private:
    // The panel edits the components of the scene as it was built when it opened.
    void CheckScene() const {
        if (fScene->fGeneration != fGeneration)
            throw RefHostError("panel: the scene was rebuilt by an edit; open the panel again");
    }

    std::shared_ptr<PyScene> fScene;
    std::string fName;
    uint64_t fGeneration = 0;
    std::unique_ptr<RefPanel> fPanel;
};

// ---------------------------------------------------------------------------
// Parameter tables

// The class of that name; throws RefSceneError with a did-you-mean.
const RefClassInfo& ClassNamed(const std::string& name) {
    // The list of names is gathered only after a miss, to find a suggestion for the error message.
    if (const RefClassInfo* info = RefFindClass(name)) return *info;
    std::vector<std::string> names;
    for (const RefClassInfo& candidate : RefParamTables())
        names.push_back(candidate.fName);
    throw RefSceneError("unknown class \"" + name + "\"" + RefDidYouMean(name, names));
}

// A class's default parameter block as a params dict (what `gasrender params` prints).
py::object DefaultParams(const std::string& name) {
    const RefClassInfo& info = ClassNamed(name);
    Json defaults;
    {
        HostLock lock;
        // Declared after the lock, so the temporary component is destroyed before the host is
        // released. Only the JSON copy leaves the block.
        const RefComponent component = RefCreateComponent(info, Session().Modules());
        defaults = RefReadParams(info, component.GetBlock());
    }
    return ToPython(defaults);
}

// The host's table of a class's fields: name, value form, unit, range, codes by
// their scene text with readable names, and meaning.
py::list DescribeClass(const std::string& name) {
    const RefClassInfo& info = ClassNamed(name);
    py::list fields;
    for (const RefParamField& field : info.fFields) {
        // Fields of this type are left out of the table altogether, so the result can be shorter
        // than the class's field list.
        if (field.fType == RefParamType::kModifierList) continue;
        py::dict entry;
        entry["name"] = field.fName;
        entry["type"] = RefParamTypeText(field);
        entry["unit"] = field.fUnit;
        // Bounds at or beyond 1e300 in size stand for "no limit" and become None. A real bound
        // such as 0 is passed on as a float.
        entry["min"] = field.fMin > -1e300 ? py::object(py::float_(field.fMin)) : py::none();
        entry["max"] = field.fMax < 1e300 ? py::object(py::float_(field.fMax)) : py::none();
        entry["min_exclusive"] = field.fMinExclusive;
        py::dict codes;
        for (const RefParamCode& code : field.fCodes) {
            // The scene's text of a four-character code is a JSON string: its quotes go.
            std::string text = RefCodeText(field, code.fValue);
            // The length test matters for a text that is a single quote, which would satisfy both
            // the front and the back test and make size() - 2 wrap around. A quoted text of six
            // characters becomes the four inside.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            codes[py::str(text)] = code.fName;
        }
        entry["codes"] = codes;
        entry["meaning"] = field.fMeaning;
        fields.append(entry);
    }
    return fields;
}

// The text before the first ": " of a loader's message: the key path at fault.
std::string KeyPathOf(const std::string& message) {
    const size_t colon = message.find(": ");
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

} // namespace

// None of the bindings releases the GIL through a call guard. Functions start with it held,
// convert their arguments, and leave the release to HostLock or to a local scoped release. A new
// binding that touches the built scene has to follow the same pattern.
PYBIND11_MODULE(gasrender, m) {
    m.doc() = "Scenes, renders, traces and bakes of the Gas and RimRatio modules, "
              "through the gasrender reference host, as NumPy arrays.";

    // Static because the translator below is a lambda without captures and can reach only objects
    // with static storage. Deriving from ValueError lets callers catch it without naming this
    // module.
    static py::exception<RefSceneError> sceneError(m, "SceneError", PyExc_ValueError);
    sceneError.doc() = "Bad scene input; the message and key_path name the key at fault.";
    static py::exception<RenderError> renderError(m, "RenderError", PyExc_RuntimeError);
    // Rethrows the pending C++ exception and sorts it by type. A type without a handler here
    // leaves the lambda again, and pybind11 offers it to its other translators, which is how
    // std::logic_error from HostLock and the Python exceptions from RaiseIfStopped get through.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const RefSceneError& error) {
            // The instance is built by calling the exception class, since a key_path attribute can
            // be attached only to an existing object; setting the error from a text alone would
            // leave no place for it.
            py::object instance =
                py::reinterpret_borrow<py::object>(sceneError.ptr())(error.what());
            instance.attr("key_path") = KeyPathOf(error.what());
            PyErr_SetObject(sceneError.ptr(), instance.ptr());
        } catch (const TraceInputError& error) {
            py::object instance =
                py::reinterpret_borrow<py::object>(sceneError.ptr())(error.what());
            instance.attr("key_path") = KeyPathOf(error.what());
            PyErr_SetObject(sceneError.ptr(), instance.ptr());
        } catch (const BakeInputError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        } catch (const RefPanelError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        } catch (const RefPanelFailure& error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
        } catch (const RenderError& error) {
            renderError(error.what());
        } catch (const RefHostError& error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
        }
    });

    py::class_<PyScene, std::shared_ptr<PyScene>> scene(m, "Scene",
                                                        R"(A scene of the gasrender format.

Every edit is checked by the scene loader itself: a bad value raises SceneError
with the loader's message and the key path, and leaves the scene as it was.)");
    scene
        .def_static(
            "load", [](const std::string& path) { return PyScene::FromText(ReadSceneFile(path)); },
            py::arg("path"), "Loads a scene file (JSON); mesh files are relative to it.")
        .def_static("from_dict", &PyScene::FromDict, py::arg("scene"), py::arg("directory") = "",
                    "A scene from a dict of the scene format; mesh files relative to directory.")
        .def_static(
            "default", [] { return PyScene::FromText(DefaultSceneText()); },
            "The built-in scene of `gasrender render` without a scene file.")
        .def(
            "to_dict", [](PyScene& s) { return ToPython(s.fDocument); },
            "The scene as a dict of the scene format, edits included.")
        .def("get", &PyScene::Get, py::arg("path"),
             "The value at a key path of the scene, e.g. \"objects[0].params.fSize\".")
        .def("set", &PyScene::Set, py::arg("path"), py::arg("value"),
             "Sets the value at a key path (a missing last key is added); raises SceneError.")
        .def_property(
            "image", [](PyScene& s) { return s.Get("image"); },
            [](PyScene& s, py::handle v) { s.Set("image", v); }, "The image settings (dict).")
        .def_property(
            "camera", [](PyScene& s) { return s.Get("camera"); },
            [](PyScene& s, py::handle v) { s.Set("camera", v); }, "The camera (dict).")
        .def_property(
            "lights", [](PyScene& s) { return s.Get("lights"); },
            [](PyScene& s, py::handle v) { s.Set("lights", v); }, "The lights (list of dicts).")
        .def_property(
            "meshes",
            [](PyScene& s) {
                // Get raises for a missing key, and a scene need not have this section, so its
                // absence reads as an empty list. That list is new on each call: assign to the
                // property to add a mesh.
                return s.fDocument.contains("meshes") ? s.Get("meshes") : py::list();
            },
            [](PyScene& s, py::handle v) { s.Set("meshes", v); }, "The meshes (list of dicts).")
        .def_property(
            "shaders",
            [](PyScene& s) {
                return s.fDocument.contains("shaders") ? s.Get("shaders") : py::list();
            },
            [](PyScene& s, py::handle v) { s.Set("shaders", v); },
            "The master shaders (list of dicts).")
        .def_property(
            "animation",
            [](PyScene& s) {
                // As with meshes, a missing section is no error when read; None is also what
                // frames answers for a scene without an animation.
                return s.fDocument.contains("animation") ? s.Get("animation") : py::none();
            },
            [](PyScene& s, py::handle v) { s.Set("animation", v); },
            "The animation (dict) or None.")
        .def_property_readonly(
            "frames",
            [](PyScene& s) -> py::object {
                // Plain integers are copied out under the lock and the tuple is made afterwards,
                // because inside the block this thread does not hold the GIL.
                int32_t first = 0, last = 0;
                bool animated = false;
                {
                    HostLock lock;
                    animated = s.fScene->fAnimation != nullptr;
                    if (animated)
                        first = s.fScene->fAnimation->fFirstFrame,
                        last = s.fScene->fAnimation->fLastFrame;
                }
                if (!animated) return py::none();
                return py::make_tuple(first, last);
            },
            "(first, last) frame of the animation, or None.")
        .def_property_readonly(
            "objects", [](std::shared_ptr<PyScene> s) { return Objects(s); },
            "The gas objects, in scene order.")
        .def("object", &FindObject, py::arg("name"), "The gas object of that name.")
        .def_property_readonly(
            "exposure", [](PyScene& s) { return s.Exposure(); },
            "Photographic stops applied when an image is written.")
        .def("render", &Render, py::arg("width") = 0, py::arg("height") = 0, py::arg("samples") = 0,
             py::arg("threads") = 0, py::arg("frame") = py::none(),
             py::arg("progress") = py::none(),
             R"(Renders the scene as `gasrender render` does: an H x W x 4 float32 array,
linear, premultiplied, coverage alpha, rows from the top.

0 keeps the scene's size and samples (one side alone keeps the aspect ratio);
threads 0 is one per core. frame brings the animation to that frame first (the
scene stays there). progress(percent) is called on this thread about every 50
ms. Ctrl-C raises KeyboardInterrupt; the GIL is released while rendering.)")
        .def(
            "save",
            [](PyScene& s, const std::string& path,
               py::array_t<float, py::array::c_style | py::array::forcecast> image) {
                // Exposure() takes the host and lets go of it before Save starts, so saving may
                // wait for a running render, but the writing itself does not block the host.
                Save(path, image, s.Exposure());
            },
            py::arg("path"), py::arg("image"),
            "Writes an image as `gasrender render -o path` does (with the scene's exposure).")
        .def(
            "panel",
            [](std::shared_ptr<PyScene> s, py::handle object) {
                // Only the name of a SceneObject is used and it is looked up in this scene, so a
                // handle taken from another scene opens the panel of the object with the same name
                // here.
                const std::string name = py::isinstance<PySceneObject>(object)
                                             ? object.cast<PySceneObject&>().fName
                                             : object.cast<std::string>();
                return std::make_unique<PyPanel>(s, name);
            },
            py::arg("object"),
            "The property panel of an object's primitive (a SceneObject or its name).");

    py::class_<PySceneObject>(m, "SceneObject", "A gas object of a scene.")
        .def_property_readonly("name", [](PySceneObject& o) { return o.fName; })
        .def_property_readonly("class_name",
                               [](PySceneObject& o) {
                                   std::string name;
                                   {
                                       HostLock lock;
                                       name = o.fScene->Object(o.fName).fPrimitive.fClass->fName;
                                   }
                                   return name;
                               })
        .def_property_readonly(
            "params",
            [](PySceneObject& o) {
                // Read from the built component, where to_dict reads the document: parameters that
                // the scene leaves to their defaults show up here as well.
                Json params;
                {
                    HostLock lock;
                    const RefSceneObject& object = o.fScene->Object(o.fName);
                    params = RefReadParams(*object.fPrimitive.fClass, object.fPrimitive.GetBlock());
                }
                return ToPython(params);
            },
            "Every parameter as the block holds it, in the scene's value forms (codes as "
            "4-character names, flags as booleans).")
        .def(
            "set_param",
            [](PySceneObject& o, const std::string& name, py::handle value) {
                // Goes through PyScene::Set, so one parameter costs a full rebuild and closes the
                // scene's open panels. To change several at once, assign the whole dict with
                // set("params", ...), which rebuilds once.
                o.fScene->Set(ObjectPath(o) + ".params." + name, value);
            },
            py::arg("name"), py::arg("value"), "Sets one parameter; raises SceneError.")
        .def("to_dict", [](PySceneObject& o) { return o.fScene->Get(ObjectPath(o)); })
        .def(
            "get",
            [](PySceneObject& o, const std::string& key) {
                return o.fScene->Get(ObjectPath(o) + "." + key);
            },
            py::arg("key"), "A key of the object's entry, e.g. \"position\".")
        .def(
            "set",
            [](PySceneObject& o, const std::string& key, py::handle value) {
                o.fScene->Set(ObjectPath(o) + "." + key, value);
            },
            py::arg("key"), py::arg("value"),
            "Sets a key of the object's entry; raises SceneError.")
        .def(
            "trace",
            [](PySceneObject& o,
               py::array_t<double, py::array::c_style | py::array::forcecast> rays) {
                return Trace(o, rays, false);
            },
            py::arg("rays"),
            "TraceRay per row of an N x 12 array (ox oy oz dx dy dz tin tout r g b a, local "
            "space): an N x 4 float32 array, as `gasrender trace`.")
        .def(
            "shadow",
            [](PySceneObject& o,
               py::array_t<double, py::array::c_style | py::array::forcecast> segments) {
                return Trace(o, segments, true);
            },
            py::arg("segments"),
            "GetVolumeAttenuation per row of an N x 10 array (fx fy fz tx ty tz r g b a): an N "
            "x 4 float32 array, as `gasrender trace --shadow`.")
        .def("bake", &Bake, py::arg("resolution") = 0, py::arg("voxel") = 0.0,
             py::arg("threads") = 0, py::arg("progress") = py::none(),
             "Samples the object on a voxel grid as `gasrender bake` does: density (nz, ny, nx), "
             "color (nz, ny, nx, 3; the radiance the render shows), albedo (nz, ny, nx, 3; the "
             "unlit colour), index_to_world (4 x 4, row vectors) and voxel.")
        .def("bake_vdb", &BakeVdb, py::arg("path"), py::arg("resolution") = 0,
             py::arg("voxel") = 0.0, py::arg("threads") = 0, py::arg("progress") = py::none(),
             "Writes the object's density, color and albedo grids to an OpenVDB file, as "
             "`gasrender bake SCENE --object NAME -o path` does (needs gasrender-vdb.so); "
             "answers path, shape (nz, ny, nx), voxel and active (voxels with gas).");

    py::class_<PyPanel>(m, "Panel", "An object's property panel, as `gasrender panel` drives it.")
        .def_property_readonly("state", &PyPanel::State)
        .def("apply", &PyPanel::Apply, py::arg("command"),
             "Applies one command (a dict, as a line of `gasrender panel`) and answers the state.");

    m.def(
        "classes",
        [] {
            py::list names;
            for (const RefClassInfo& info : RefParamTables())
                names.append(info.fName);
            return names;
        },
        "The classes a scene can name (primitives, modifiers, shaders).");
    m.def("params", &DefaultParams, py::arg("class_name"),
          "A class's default parameters, as `gasrender params CLASS` prints them.");
    m.def("describe", &DescribeClass, py::arg("class_name"),
          "The host's table of a class's parameters: name, type, unit, min, max, codes "
          "(scene text -> readable name) and meaning.");
    m.def("save", &Save, py::arg("path"), py::arg("image"), py::arg("exposure") = 0.0f,
          "Writes an H x W x 4 image: .png, .exr or .pfm, as `gasrender render` writes them.");
    m.def("encode", &Encode, py::arg("image"), py::arg("format"), py::arg("exposure") = 0.0f,
          "The bytes of the image file of that format (png, exr, pfm).");
    m.def("_render_without_python", &RenderWithoutPython, py::arg("scene"), py::arg("width") = 0,
          py::arg("height") = 0, py::arg("samples") = 0, py::arg("threads") = 0,
          "For measurements: the seconds the CLI's in-process render of the scene takes "
          "(prepare and render, no Python callbacks, no array).");
    m.def(
        "host_counters",
        [] {
            // Both counts are read under one lock, so they belong to the same moment. The first
            // call also opens the session, as any use of the host does.
            int64_t blocks = 0, objects = 0;
            {
                HostLock lock;
                RefMemoryUtilities& memory = Session().Host().GetMemory();
                blocks = memory.LiveBlocks();
                objects = memory.LiveObjects();
            }
            return py::make_tuple(blocks, objects);
        },
        "(live blocks, live objects) of the host's memory utilities.");
}
