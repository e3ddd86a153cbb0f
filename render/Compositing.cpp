#include "render/Compositing.h"

#include <algorithm>
#include <cmath>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/memory/RefReferenceBank.h"
#include "render/CodeText.h"
#include "render/Shading.h"

namespace rendering {

// One camera ray: the nearest visible surface, shaded with gas shadows, then the
// gas objects' segments in front of it (clipped at its depth), composited from the
// farthest entry to the nearest over the surface or the background.
//
// The modules composite with alpha of their own measure (above 1 where
// fTransparency is not 1), so the image's alpha is coverage instead:
// 1 − (1 − alpha behind) × the product of the objects' transmittances. Over a
// surface or an opaque background that is exactly 1, and one TraceRay per object
// is enough. Otherwise each object's transmittance is measured through the
// interface: its result's alpha changes by exactly the transmittance when the alpha
// arriving from behind goes from 0 to 1. One answer holds the object's own alpha
// plus the transmittance times the alpha from behind, two unknowns, so an object
// is traced twice, except where its own alpha over alpha 0 is 0: it then absorbed
// nothing, and the second answer is known. The colour arriving from behind is
// premultiplied, so the composite is too.
//
// Only the objects of the row that some ray of this column can reach are clipped:
// the others would miss their boxes anyway (BoxPixelBounds).
RaySample TraceCameraRay(const SceneView& view, const RowView& row, int32_t column,
                         const Ray3D& ray, std::vector<Crossing>& crossings) {
    SurfaceHit surface;
    const bool hitSurface = NearestSurface(row, column, ray, surface);
    const double depth = hitSurface ? surface.fDistance : 1e300;
    crossings.clear();
    for (const Reachable<Target>& reachable : row.fGas) {
        if (!reachable.Holds(column)) continue;
        const Target& target = *reachable.fItem;
        Crossing crossing;
        crossing.fTarget = &target;
        crossing.fLocalRay = LocalRay(target.fWorldToLocal, ray.fOrigin, ray.fDirection);
        if (!ClipRayToBox(crossing.fLocalRay, target.fBox.fMin, target.fBox.fMax, crossing.fIn,
                          crossing.fOut))
            continue;
        if (crossing.fIn >= depth) continue; // hidden behind the surface
        crossing.fOut = std::min(crossing.fOut, depth);
        crossings.push_back(crossing);
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.fIn > b.fIn; });

    const TQXColorRGBA behindAll = hitSurface ? ShadeSurface(view, surface) : view.fBackground;
    const bool opaque = behindAll.A >= 1.0f;
    const float backgroundAlpha = std::clamp(behindAll.A, 0.0f, 1.0f);
    TQXColorRGBA colour(behindAll.R * backgroundAlpha, behindAll.G * backgroundAlpha,
                        behindAll.B * backgroundAlpha, 1.0f);
    double transmittance = 1.0;
    const auto trace = [&ray](const Crossing& crossing, TQXColorRGBA& c) {
        // The object asks its lights in its own frame.
        const RefObjectFrame frame(crossing.fTarget->fInstance);
        const QXCOMErr code = crossing.fTarget->fVolume->TraceRay(
            ray, crossing.fLocalRay, crossing.fIn, crossing.fOut, c, nullptr, nullptr,
            crossing.fTarget->fInstance, 0, 0, 0, 0);
        if (code != QX_S_OK) throw RenderError("TraceRay answered " + CodeText(code));
        // A last guard: a colour that is not finite must never reach an image.
        if (!std::isfinite(c.R) || !std::isfinite(c.G) || !std::isfinite(c.B) ||
            !std::isfinite(c.A))
            throw RenderError("TraceRay answered a colour that is not finite");
    };
    for (const Crossing& crossing : crossings) {
        TQXColorRGBA behind = colour;
        behind.A = 1.0f;
        if (opaque) {
            trace(crossing, behind);
            colour = behind;
            continue;
        }
        TQXColorRGBA none = colour;
        none.A = 0.0f;
        trace(crossing, none);
        if (none.A == 0.0f) {
            // Nothing of the colour from behind was absorbed (an object's own alpha is
            // zero only where its opacity is): the composite over alpha 1 differs in
            // alpha alone, by exactly 1, and the object is fully transmissive.
            behind = none;
            behind.A = 1.0f;
        } else {
            trace(crossing, behind);
            transmittance *= std::clamp(static_cast<double>(behind.A) - none.A, 0.0, 1.0);
        }
        colour = behind;
    }

    RaySample sample;
    sample.fR = colour.R;
    sample.fG = colour.G;
    sample.fB = colour.B;
    sample.fAlpha = opaque ? 1.0f
                           : static_cast<float>(1.0 - (1.0 - static_cast<double>(backgroundAlpha)) *
                                                          transmittance);
    return sample;
}

} // namespace rendering
