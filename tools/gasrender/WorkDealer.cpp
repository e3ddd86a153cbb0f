/*
 * Forwards the work of a one-process run to the scene reader, the session and the render
 * functions, and keeps no state of its own; exceptions pass straight through to the caller.
 */
#include "WorkDealer.h"

#include "render/CommandSession.h"

int32_t LocalDealer::DefaultThreads() const {
    return ResolveThreads(0);
}

RefLoadedScene& LocalDealer::OpenScene(CommandSession& session, const std::string& path) {
    // The text is read before the session is called, so a path that cannot be read leaves the
    // session untouched.
    return session.OpenScene(ReadSceneText(path));
}

std::vector<float> LocalDealer::RenderStill(const RefLoadedScene& scene,
                                            const RenderSettings& settings,
                                            RefInterrupter* interrupter) {
    return RenderImage(scene, settings, interrupter);
}

void LocalDealer::RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                               const FrameRange& range, const std::string& pattern,
                               const ImageEncoding& encoding, RefInterrupter* interrupter,
                               bool (*abandon)()) {
    RenderSequence(scene, settings, range, pattern, encoding, interrupter, abandon);
}
