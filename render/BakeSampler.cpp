#include "render/BakeSampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "frame/QXException.h"
#include "refhost/RefInterrupter.h"
#include "refhost/RefReferenceBank.h"
#include "refhost/RefSceneLoader.h"
#include "render/CodeText.h"
#include "render/Renderer.h"

namespace {

constexpr int32_t kDefaultResolution = 64;
// An opacity this close to 1 is an opaque voxel; the extinction is capped there.
constexpr double kMaxOpacity = 0.999999;

} // namespace

Lattice LatticeFor(const RefSceneObject& object, double voxel, int32_t resolution) {
    TBBox3D box;
    if (object.fGeometry->GetBoundingBox(box) != QX_S_OK)
        throw RenderError(object.fName + ": no bounding box");
    const double edge[3] = {double(box.fMax.x) - box.fMin.x, double(box.fMax.y) - box.fMin.y,
                            double(box.fMax.z) - box.fMin.z};
    const double longest = std::max({edge[0], edge[1], edge[2]});
    // The instance scales uniformly: scene units per local unit is the length of a mapped axis.
    const TVector3 axis = object.fInstance->GetTransform().TransformVector(TVector3(1, 0, 0));
    const double scale =
        std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    Lattice lattice;
    lattice.fStep = voxel > 0.0 ? voxel / scale
                                : longest / (resolution > 0 ? resolution : kDefaultResolution);
    for (int a = 0; a < 3; ++a) {
        const double count = std::ceil(edge[a] / lattice.fStep - 1e-9);
        if (count > 4096)
            throw BakeInputError("--voxel: " + object.fName + " would need " +
                                        std::to_string(int64_t(count)) +
                                        " voxels along an axis (at most 4096)");
        lattice.fCount[a] = std::max(1, int32_t(count));
    }
    // Centred on the box, so that a grid a little larger than the box is symmetric.
    for (int a = 0; a < 3; ++a) {
        const double centre = 0.5 * (double(box.fMin[a]) + box.fMax[a]);
        lattice.fOrigin[a] =
            float(centre - 0.5 * lattice.fCount[a] * lattice.fStep + 0.5 * lattice.fStep);
    }
    return lattice;
}

// The grids' index-to-world transform: voxel centres in the object's local space,
// then the object's own transform (row vectors: world = index · M).
void GridTransform(const RefSceneObject& object, const Lattice& lattice, double m[4][4]) {
    const TTransform3D& toWorld = object.fInstance->GetTransform();
    for (int a = 0; a < 3; ++a) {
        TVector3 step(0, 0, 0);
        step[a] = float(lattice.fStep);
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

// Samples one object into dense voxels, rows of z-slices shared out to threads.
std::vector<BakeVoxel> SampleObject(const RefSceneObject& object, const Lattice& lattice,
                                    const std::vector<RefBankEntry>& bank, int32_t threads,
                                    RefInterrupter* interrupter) {
    const size_t nx = size_t(lattice.fCount[0]), ny = size_t(lattice.fCount[1]),
                 nz = size_t(lattice.fCount[2]);
    std::vector<BakeVoxel> voxels(nx * ny * nz); // zero: no gas
    const TVector3 axis = object.fInstance->GetTransform().TransformVector(TVector3(1, 0, 0));
    const double scale =
        std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double worldLength = lattice.fStep * scale;
    const float half = float(0.5 * lattice.fStep);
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
                const size_t j = row % ny, k = row / ny;
                // The object asks its lights in its own frame, as while rendering.
                const RefObjectFrame frame(object.fInstance);
                for (size_t i = 0; i < nx; ++i) {
                    const TVector3 centre(lattice.fOrigin.x + float(i * lattice.fStep),
                                          lattice.fOrigin.y + float(j * lattice.fStep),
                                          lattice.fOrigin.z + float(k * lattice.fStep));
                    const TVector3 from(centre.x - half, centre.y, centre.z);
                    const TVector3 to(centre.x + half, centre.y, centre.z);
                    TQXColorRGBA seen(0.0f, 0.0f, 0.0f, 0.0f);
                    if (object.fAttenuation->GetVolumeAttenuation(from, to, seen, nullptr, 0, 0) !=
                        QX_S_OK)
                        throw RenderError(object.fName + ": GetVolumeAttenuation failed");
                    if (!(seen.A > 0.0f)) continue;
                    BakeVoxel& voxel = voxels[(k * ny + j) * nx + i];
                    const double opacity = std::min(double(seen.A), kMaxOpacity);
                    voxel.fDensity = float(-std::log1p(-opacity) / worldLength);
                    Ray3D ray;
                    ray.fOrigin = from;
                    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
                    TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
                    if (object.fVolume->TraceRay(ray, ray, 0.0, 2.0 * half, colour, nullptr,
                                                 nullptr, object.fInstance, 0, 0, 0, 0) != QX_S_OK)
                        throw RenderError(object.fName + ": TraceRay failed");
                    if (colour.A > 0.0f) {
                        voxel.fColor[0] = colour.R / colour.A;
                        voxel.fColor[1] = colour.G / colour.A;
                        voxel.fColor[2] = colour.B / colour.A;
                    }
                }
                ++rowsDone;
            }
        } catch (const TQXException& exception) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty())
                error = object.fName + ": the module failed (" + CodeText(exception.fErrorCode) +
                        ")";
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
        if (interrupter && interrupter->WasInterrupted(100.0f * float(rowsDone) / float(rows))) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = "interrupted";
            stop = true;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    if (!error.empty()) throw RenderError(error);
    return voxels;
}
