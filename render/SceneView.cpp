/*
 * Flattens a loaded scene into the tables a render reads while it traces rays. Gas objects,
 * visible meshes and illuminating lights are gathered in scene order, with their transforms and
 * boxes taken once. The result holds plain pointers, so the scene must outlive it, and its copied
 * matrices and boxes go stale when the scene is edited.
 */
#include "render/SceneView.h"

#include "refhost/loader/RefSceneLoader.h"

namespace rendering {

namespace {

// The colour bit of a shader's channel word.
constexpr uint16_t kColorChannel = 2;

TMatrix33 Transposed(const TMatrix33& m) {
    TMatrix33 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = m.m[j][i];
    return t;
}

} // namespace

SceneView MakeSceneView(const RefLoadedScene& scene) {
    SceneView view;
    view.fBackground = scene.fBackground;
    for (const RefSceneObject& object : scene.fObjects) {
        Target target;
        target.fVolume = object.fVolume.Get();
        target.fAttenuation = object.fAttenuation.Get();
        target.fInstance = object.fInstance;
        target.fWorldToLocal = object.fInstance->GetInverseTransform();
        // Ray clipping and the per-pixel reach both work from this box, so one object without it
        // stops the render.
        if (object.fGeometry->GetBoundingBox(target.fBox) != QX_S_OK)
            throw RenderError(object.fName + ": no bounding box");
        view.fGas.push_back(target);
    }
    for (const auto& mesh : scene.fScene->GetMeshes()) {
        if (!mesh->IsVisible()) continue;
        Surface surface;
        surface.fMesh = mesh.Get();
        // Null is allowed here: SurfaceBaseColour returns the default grey before it looks at the
        // channel flag.
        surface.fShader = mesh->GetShader() ? mesh->GetShader()->GetShaderNoRef() : nullptr;
        surface.fColorChannel = true;
        if (surface.fShader) {
            // Shaders with no colour channel (RimRatio) are shown by their value.
            ShadingFlags flags;
            surface.fShader->GetShadingFlags(flags);
            surface.fColorChannel = (flags.fChannels & kColorChannel) != 0;
        }
        surface.fMeshToWorld = mesh->GetTransform();
        surface.fWorldToMesh = mesh->GetInverseTransform();
        // The inverse transpose keeps normals perpendicular under uneven scaling: a mesh stretched
        // by 2 along x has the x of its normals scaled by 0.5.
        surface.fNormalToWorld = Transposed(surface.fWorldToMesh.fRotationAndScale);
        if (mesh->GetInstanceBoundingBox(surface.fBox, 0, 0) != QX_S_OK)
            throw RenderError(mesh->GetNameText() + ": no bounding box");
        view.fSurfaces.push_back(surface);
    }
    for (int32_t i = 0; i < scene.fScene->GetLightCount(); ++i) {
        RefLight* light = scene.fScene->GetLightNoRef(i);
        // Kind 1 marks the lights that illuminate, as the gas reads them.
        if (light->GetKind() == 1) view.fLights.push_back(light);
    }
    view.fBank = scene.fScene->GetRenderBankObjects();
    return view;
}

} // namespace rendering
