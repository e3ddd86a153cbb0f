#include "render/BakeSampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/memory/RefReferenceBank.h"
#include "refhost/services/RefInterrupter.h"
#include "render/CodeText.h"
#include "render/Renderer.h"

namespace {

constexpr int32_t kDefaultResolution = 64;
constexpr int32_t kMaxVoxelsPerAxis = 4096;
// The march ends a ray at this opacity and gives it an alpha of 1.
constexpr double kOpaque = 0.99;
// The march's step bounds in cube space (2^-14 and 2) and its quality floor.
constexpr double kMinStep = 6.103515625e-05;
constexpr double kMaxStep = 2.0;
constexpr double kMinQuality = 0.01;

TVector3 Unit(const TVector3& v) {
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return length > 0.0 ? TVector3(float(v.x / length), float(v.y / length), float(v.z / length))
                        : v;
}

// Scene units per local unit along each local axis (the lengths of the mapped axes).
void AxisScales(const RefSceneObject& object, double scale[3]) {
    for (int a = 0; a < 3; ++a) {
        TVector3 unit(0, 0, 0);
        unit[a] = 1.0f;
        const TVector3 v = object.fInstance->GetTransform().TransformVector(unit);
        scale[a] = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    }
}

// The march's step in local units, from the block's quality and cube size.
double MarchStep(const nlohmann::ordered_json& params) {
    const double quality = double(float(params.value("fQuality", 0.2)));
    double step = kMaxStep;
    if (quality >= kMinQuality) step = std::clamp(2.0 / (quality * 100.0), kMinStep, kMaxStep);
    return step * double(float(params.value("fSize", 1.0)));
}

// Writes keys into the object's block as the host does after an edit, and puts
// the saved values back when it goes.
class BlockEdit {
public:
    explicit BlockEdit(const RefSceneObject& object)
        : fObject(object), fSaved(RefReadParams(*object.fPrimitive.fClass, Block())) {}
    ~BlockEdit() {
        try {
            Write(fSaved);
        } catch (...) {
            // The saved values came from this block: writing them back cannot be refused.
        }
    }
    BlockEdit(const BlockEdit&) = delete;
    BlockEdit& operator=(const BlockEdit&) = delete;

    const nlohmann::ordered_json& Saved() const { return fSaved; }
    // Writes those of the keys the class has.
    void Write(const nlohmann::ordered_json& params) {
        nlohmann::ordered_json known = nlohmann::ordered_json::object();
        for (const auto& [key, value] : params.items())
            if (fSaved.contains(key)) known[key] = value;
        RefWriteParams(*fObject.fPrimitive.fClass, Block(), known, fObject.fName);
        fObject.fPrimitive.fExchanger->ExtensionDataChanged();
    }

private:
    void* Block() const { return fObject.fPrimitive.GetBlock(); }
    const RefSceneObject& fObject;
    nlohmann::ordered_json fSaved;
};

// Runs sample(i, j, k) for every voxel, rows of z-slices shared out to threads;
// progress runs from first to last percent.
void ForEachVoxel(const Lattice& lattice, const std::vector<RefBankEntry>& bank,
                  const RefSceneObject& object, int32_t threads, RefInterrupter* interrupter,
                  float first, float last,
                  const std::function<void(size_t, size_t, size_t)>& sample) {
    const size_t nx = size_t(lattice.fCount[0]), ny = size_t(lattice.fCount[1]),
                 nz = size_t(lattice.fCount[2]);
    std::atomic<size_t> nextRow{0};
    std::atomic<size_t> rowsDone{0};
    std::atomic<bool> stop{false};
    std::string error;
    std::mutex errorMutex;
    auto work = [&] {
        try {
            // Each sample asks for the scene and its lights: this thread's references
            // to them stay in its own bank.
            const RefReferenceBank references(bank);
            for (size_t row = nextRow++; row < ny * nz && !stop; row = nextRow++) {
                // The object asks its lights in its own frame, as while rendering.
                const RefObjectFrame frame(object.fInstance);
                for (size_t i = 0; i < nx; ++i)
                    sample(i, row % ny, row / ny);
                ++rowsDone;
            }
        } catch (const TQXException& exception) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty())
                error =
                    object.fName + ": the module failed (" + CodeText(exception.fErrorCode) + ")";
            stop = true;
        } catch (const std::exception& exception) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = exception.what();
            stop = true;
        }
    };
    // Samples of one primitive run at the same time, except with mesh-shaped gas,
    // whose calls the primitive serialises.
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < std::max(1, threads); ++t)
        workers.emplace_back(work);
    const size_t rows = ny * nz;
    while (rowsDone.load() < rows && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const float share = float(rowsDone) / float(rows);
        if (interrupter && interrupter->WasInterrupted(first + (last - first) * share)) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = "interrupted";
            stop = true;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    if (!error.empty()) throw RenderError(error);
}

// The march's one sample of a segment: where it starts and how long it is.
struct CentreSegment {
    double fBefore; // local units from the segment's start back from the voxel centre
    double fLength; // local units
};

// A segment shorter than one step is sampled once, half a step plus half the
// segment past its start (with the jitter off): placed that far before the voxel
// centre, its sample lies on the centre. Half a step at most, and no longer than
// the voxel, so that the one sample stays one.
CentreSegment CentreSegmentFor(const Lattice& lattice, double step) {
    const double length = std::min(lattice.fStep[0], 0.5 * step);
    return {0.5 * step + 0.5 * length, length};
}

// What the segment lets through, measured as the renderer measures it: the alpha
// the module answers changes by exactly the transmittance when the alpha arriving
// from behind goes from 0 to 1 (its own alpha has another measure where the
// transparency is not 1).
double Transmittance(const RefSceneObject& object, const TVector3& from, float length) {
    const TVector3 to(from.x + length, from.y, from.z);
    TQXColorRGBA through(0.0f, 0.0f, 0.0f, 1.0f), glow(0.0f, 0.0f, 0.0f, 0.0f);
    if (object.fAttenuation->GetVolumeAttenuation(from, to, through, nullptr, 0, 0) != QX_S_OK ||
        object.fAttenuation->GetVolumeAttenuation(from, to, glow, nullptr, 0, 0) != QX_S_OK)
        throw RenderError(object.fName + ": GetVolumeAttenuation failed");
    return std::clamp(double(through.A) - double(glow.A), 0.0, 1.0);
}

// The colour TraceRay composites over the segment with nothing behind, made
// straight: divided by the coverage the image shows (asShown: the radiance the
// renderer shows there), else by the module's own alpha (the gas's colour).
bool TraceColour(const RefSceneObject& object, const TVector3& from, float length, bool asShown,
                 float colour[3]) {
    Ray3D ray;
    ray.fOrigin = from;
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    TQXColorRGBA seen(0.0f, 0.0f, 0.0f, 0.0f);
    if (object.fVolume->TraceRay(ray, ray, 0.0, length, seen, nullptr, nullptr, object.fInstance, 0,
                                 0, 0, 0) != QX_S_OK)
        throw RenderError(object.fName + ": TraceRay failed");
    const double cover = asShown ? 1.0 - Transmittance(object, from, length) : double(seen.A);
    if (!(cover > 0.0)) return false;
    colour[0] = float(seen.R / cover);
    colour[1] = float(seen.G / cover);
    colour[2] = float(seen.B / cover);
    return true;
}

} // namespace

Lattice LatticeFor(const RefSceneObject& object, double voxel, int32_t resolution) {
    TBBox3D box;
    if (object.fGeometry->GetBoundingBox(box) != QX_S_OK)
        throw RenderError(object.fName + ": no bounding box");
    double scale[3];
    AxisScales(object, scale);
    double edge[3], longest = 0.0;
    for (int a = 0; a < 3; ++a) {
        edge[a] = double(box.fMax[a]) - box.fMin[a];
        longest = std::max(longest, edge[a] * scale[a]);
    }
    Lattice lattice;
    lattice.fVoxel =
        voxel > 0.0 ? voxel : longest / (resolution > 0 ? resolution : kDefaultResolution);
    for (int a = 0; a < 3; ++a) {
        // Cubic in scene units: the local edge follows the axis's own scale.
        lattice.fStep[a] = scale[a] > 0.0 ? lattice.fVoxel / scale[a] : edge[a];
        const double count = edge[a] > 0.0 ? std::ceil(edge[a] / lattice.fStep[a] - 1e-9) : 1.0;
        if (!(count <= kMaxVoxelsPerAxis))
            throw BakeInputError(std::string(voxel > 0.0 ? "--voxel" : "--resolution") + ": " +
                                 object.fName + " would need " + std::to_string(int64_t(count)) +
                                 " voxels along an axis (at most " +
                                 std::to_string(kMaxVoxelsPerAxis) + ")");
        lattice.fCount[a] = std::max(1, int32_t(count));
    }
    // Centred on the box, so that a grid a little larger than the box is symmetric.
    for (int a = 0; a < 3; ++a) {
        const double centre = 0.5 * (double(box.fMin[a]) + box.fMax[a]);
        lattice.fOrigin[a] =
            float(centre - 0.5 * lattice.fCount[a] * lattice.fStep[a] + 0.5 * lattice.fStep[a]);
    }
    return lattice;
}

void GridTransform(const RefSceneObject& object, const Lattice& lattice, double m[4][4]) {
    const TTransform3D& toWorld = object.fInstance->GetTransform();
    for (int a = 0; a < 3; ++a) {
        TVector3 step(0, 0, 0);
        step[a] = float(lattice.fStep[a]);
        const TVector3 v = toWorld.TransformVector(step);
        m[a][0] = v.x;
        m[a][1] = v.y;
        m[a][2] = v.z;
        m[a][3] = 0.0;
    }
    const TVector3 origin = toWorld.TransformPoint(lattice.fOrigin);
    m[3][0] = origin.x;
    m[3][1] = origin.y;
    m[3][2] = origin.z;
    m[3][3] = 1.0;
}

std::vector<BakeVoxel> SampleObject(const RefSceneObject& object, const Lattice& lattice,
                                    const std::vector<RefBankEntry>& bank, int32_t threads,
                                    RefInterrupter* interrupter, const TVector3* along) {
    const size_t nx = size_t(lattice.fCount[0]), ny = size_t(lattice.fCount[1]);
    std::vector<BakeVoxel> voxels(nx * ny * size_t(lattice.fCount[2])); // zero: no gas
    BlockEdit edit(object);
    const CentreSegment segment = CentreSegmentFor(lattice, MarchStep(edit.Saved()));
    const float length = float(segment.fLength);
    const double localLength = segment.fLength;
    auto start = [&](size_t i, size_t j, size_t k) {
        return TVector3(float(lattice.fOrigin.x + i * lattice.fStep[0] - segment.fBefore),
                        float(lattice.fOrigin.y + j * lattice.fStep[1]),
                        float(lattice.fOrigin.z + k * lattice.fStep[2]));
    };
    const bool shaded = edit.Saved().value("fShadingMode", "Opt0") != "Opt0";

    // Unlit: the extinction and the unlit colour (and without self-shadowing the
    // colour shown).
    edit.Write({{"fJitter", 0.0}, {"fShadingMode", "Opt0"}});
    ForEachVoxel(lattice, bank, object, threads, interrupter, 0.0f, shaded ? 50.0f : 100.0f,
                 [&](size_t i, size_t j, size_t k) {
                     const TVector3 from = start(i, j, k);
                     const double through = Transmittance(object, from, length);
                     if (!(through < 1.0)) return;
                     BakeVoxel& voxel = voxels[(k * ny + j) * nx + i];
                     voxel.fDensity = float(-std::log(std::max(through, 1.0 - kOpaque)) /
                                            localLength); // per local unit until scaled
                     TraceColour(object, from, length, false, voxel.fAlbedo);
                     if (!shaded) TraceColour(object, from, length, true, voxel.fColor);
                 });
    // Per scene unit: an unevenly scaled object's gas is denser along its shorter
    // axes, seen from the scene; one extinction per voxel is exact along the
    // direction given, else takes the geometric mean of the scales.
    double localPerScene;
    if (along) {
        const TVector3 local =
            object.fInstance->GetInverseTransform().TransformVector(Unit(*along));
        localPerScene = std::sqrt(double(local.x) * local.x + double(local.y) * local.y +
                                  double(local.z) * local.z);
    } else {
        double scale[3];
        AxisScales(object, scale);
        localPerScene = 1.0 / std::cbrt(scale[0] * scale[1] * scale[2]);
    }
    for (BakeVoxel& voxel : voxels)
        voxel.fDensity = float(localPerScene * voxel.fDensity);
    if (!shaded) return voxels;
    // Lit as the scene has it: the colour the renderer composites there.
    edit.Write({{"fJitter", 0.0}, {"fShadingMode", edit.Saved()["fShadingMode"]}});
    ForEachVoxel(lattice, bank, object, threads, interrupter, 50.0f, 100.0f,
                 [&](size_t i, size_t j, size_t k) {
                     BakeVoxel& voxel = voxels[(k * ny + j) * nx + i];
                     if (voxel.fDensity > 0.0f)
                         TraceColour(object, start(i, j, k), length, true, voxel.fColor);
                 });
    return voxels;
}
