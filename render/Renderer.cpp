#include "render/Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/memory/RefReferenceBank.h"
#include "refhost/services/RefInterrupter.h"
#include "render/CodeText.h"
#include "render/Compositing.h"
#include "render/SceneView.h"

using namespace rendering;

void PrepareObjects(const RefLoadedScene& scene) {
    for (const RefSceneObject& object : scene.fObjects) {
        // A segment of length zero runs the preparation and leaves the colour alone.
        TQXColorRGBA colour;
        const TVector3 origin(0.0f, 0.0f, 0.0f);
        const RefObjectFrame frame(object.fInstance); // the light grid is built in here
        try {
            object.fAttenuation->GetVolumeAttenuation(origin, origin, colour, nullptr, 0, 0);
        } catch (const TQXException& error) {
            // The user's Ctrl-C reaches the module as an abort: say so, as during rendering.
            if (error.fErrorCode == QX_E_USERABORT) throw RenderError("interrupted");
            throw RenderError(object.fName + ": preparation failed (" + CodeText(error.fErrorCode) +
                              ")");
        }
    }
}

std::vector<float> RenderImage(const RefLoadedScene& scene, const RenderSettings& settings,
                               RefInterrupter* interrupter) {
    return RenderRows(scene, settings, 0, settings.fHeight, interrupter);
}

std::vector<float> RenderRows(const RefLoadedScene& scene, const RenderSettings& settings,
                              int32_t firstRow, int32_t rowCount, RefInterrupter* interrupter) {
    const int32_t width = settings.fWidth;
    // Rows are numbered in the whole image, so a pixel's rays do not depend on the band.
    const int32_t endRow = firstRow + rowCount;
    const int32_t samples = std::max(1, settings.fSamples);
    const SceneView view = MakeSceneView(scene);
    const RefCamera& camera = *scene.fScene->GetCamera();
    std::vector<float> pixels(size_t(width) * size_t(rowCount) * 4, 0.0f);
    const std::vector<PixelBounds> gasReach =
        ReachOf(view.fGas, &Target::fWorldToLocal, camera, settings);
    const std::vector<PixelBounds> surfaceReach =
        ReachOf(view.fSurfaces, &Surface::fWorldToMesh, camera, settings);

    std::atomic<int32_t> nextRow{firstRow};
    std::atomic<int32_t> rowsDone{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::string error;
    // The calling thread waits on this between progress reports; the last row and a
    // failure wake it at once, so the render ends when its rows do.
    std::condition_variable finished;
    auto fail = [&](const std::string& message) {
        {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = message;
            stop = true;
        }
        finished.notify_all();
    };
    auto work = [&]() {
        std::vector<Crossing> crossings;
        RowView row;
        try {
            // The gas asks for the scene and its lights on every ray: this thread's
            // references to them stay in its own bank.
            const RefReferenceBank bank(view.fBank);
            for (int32_t y = nextRow++; y < endRow && !stop; y = nextRow++) {
                // Once per row: the objects its rays can reach.
                ReachableInRow(view.fGas, gasReach, y, row.fGas);
                ReachableInRow(view.fSurfaces, surfaceReach, y, row.fSurfaces);
                for (int32_t x = 0; x < width; ++x) {
                    // The average of the pixel's samples, in a fixed order.
                    double sum[4] = {0.0, 0.0, 0.0, 0.0};
                    for (int32_t s = 0; s < samples; ++s) {
                        double px = 0.0, py = 0.0;
                        SubpixelPosition(x, y, s, samples, px, py);
                        const RaySample sample = TraceCameraRay(
                            view, row, x, camera.GetRay(px, py, width, settings.fHeight),
                            crossings);
                        sum[0] += sample.fR;
                        sum[1] += sample.fG;
                        sum[2] += sample.fB;
                        sum[3] += sample.fAlpha;
                    }
                    float* out = &pixels[4 * (size_t(y - firstRow) * size_t(width) + size_t(x))];
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<float>(sum[c] / samples);
                }
                if (++rowsDone == rowCount) {
                    // Under the mutex, so the wake cannot fall between the waiter's check
                    // and its sleep.
                    std::lock_guard<std::mutex> lock(errorMutex);
                    finished.notify_all();
                }
            }
        } catch (const TQXException& exception) {
            fail("a module stopped the render (" + CodeText(exception.fErrorCode) + ")");
        } catch (const std::exception& exception) {
            fail(exception.what());
        } catch (...) {
            fail("unexpected exception while rendering");
        }
    };

    if (interrupter) interrupter->Start("Rendering");
    const int32_t threads = std::max(1, std::min(settings.fThreads, rowCount));
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < threads; ++i)
        workers.emplace_back(work);
    // The calling thread reports progress and relays a cancel to the workers.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(errorMutex);
            const auto done = [&] { return rowsDone.load() >= rowCount || stop.load(); };
            if (finished.wait_for(lock, std::chrono::milliseconds(50), done)) break;
        }
        const float percent = 100.0f * float(rowsDone.load()) / float(rowCount);
        if (interrupter && interrupter->WasInterrupted(percent)) fail("interrupted");
    }
    for (std::thread& worker : workers)
        worker.join();
    if (interrupter) {
        if (error.empty()) interrupter->WasInterrupted(100.0f);
        interrupter->End();
    }
    if (!error.empty()) throw RenderError(error);
    return pixels;
}
