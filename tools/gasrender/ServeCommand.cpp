#include "ServeCommand.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Exit.h"
#include "HttpServer.h"
#include "PanelCommand.h"
#include "SceneEdit.h"
#include "WebAssets.h"
#include "frame/QXException.h"
#include "refhost/loader/RefLooks.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/panel/RefPanel.h"
#include "refhost/params/RefParamValues.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefInterrupter.h"
#include "render/Camera.h"
#include "render/CommandLibrary.h"
#include "render/CommandSession.h"
#include "render/ImageWriter.h"
#include "render/Renderer.h"
#include "render/SceneTextEdit.h"

namespace {

using Json = nlohmann::ordered_json;

// The largest request body: a panel command is a line of JSON; the biggest, a
// long list of modifiers, stays far below this.
constexpr size_t kMaxRequestBytes = 64 * 1024;
// The first preview after a change is rendered at this fraction of the scene's
// width and height, with one ray per pixel.
constexpr int32_t kQuickPreviewDivisor = 4;

enum class PreviewLevel { kNone, kQuarter, kFull };

const char* LevelName(PreviewLevel level) {
    switch (level) {
    case PreviewLevel::kQuarter:
        return "quarter";
    case PreviewLevel::kFull:
        return "full";
    default:
        return "none";
    }
}

// An answer to a request: the status and a JSON body.
struct Answer {
    int fStatus = 200;
    std::string fBody;
};

Answer Error(int status, const std::string& message) {
    return {status, Json{{"error", message}}.dump()};
}

// The part tree of a panel, with what a page needs to draw each bound part:
// its field, whether it takes whole numbers, its range and unit.
Json Layout(const RefHostPart& part) {
    Json entry = Json::object();
    entry["id"] = part.GetIDText();
    entry["kind"] = RefPartKindName(part.GetKind());
    if (!part.GetName().empty()) entry["name"] = part.GetName();
    // A ramp-off switch is named for the mode a scene writes ("fade-z-").
    if (part.GetKind() == RefPartKind::kCheckbox)
        if (const RefFlagName* flag = RefFlagNameOfSwitch(part.GetIDText())) {
            entry["label"] = flag->fName;
            entry["meaning"] = flag->fMeaning;
            // A single mode's bit is also the index of its pair of ramp-off widths.
            for (int32_t bit = 0; bit < 32; ++bit)
                if (flag->fBits == (int32_t(1) << bit)) entry["bit"] = bit;
        }
    if (const RefParamField* field = part.GetField()) {
        entry["field"] = part.GetFieldText();
        entry["integer"] =
            field->fType == RefParamType::kInt32 || field->fType == RefParamType::kFourCC;
        if (field->fMin > -1e300) entry["min"] = field->fMin;
        if (field->fMax < 1e300) entry["max"] = field->fMax;
        if (*field->fUnit) entry["unit"] = field->fUnit;
        if (*field->fMeaning) entry["meaning"] = field->fMeaning;
        // A whole number that holds a code is a menu of the names a scene writes.
        if (part.GetKind() == RefPartKind::kNumber && field->fType == RefParamType::kInt32 &&
            !field->fCodes.empty()) {
            Json choices = Json::array();
            for (const RefParamCode& code : field->fCodes)
                choices.push_back(Json{{"value", code.fValue}, {"name", code.fName}});
            entry["choices"] = choices;
        }
    }
    if (part.GetKind() == RefPartKind::kPopup && part.IsCoded()) {
        // The codes the items deliver (the state shows a coded popup's code).
        Json codes = Json::array();
        for (const RefPopupItem& item : part.GetItems())
            codes.push_back(item.fCode);
        entry["codes"] = codes;
    }
    if (!part.GetPlugInName().empty()) entry["part"] = part.GetPlugInName();
    Json children = Json::array();
    for (const auto& child : part.GetChildren())
        children.push_back(Layout(*child.Get()));
    if (!children.empty()) entry["children"] = children;
    return entry;
}

// The scene being edited, its open panel and the preview renders. Requests come
// from the server's threads; the scene (blocks, panel, editor parts) is touched
// by one thread at a time under fSceneMutex. The preview is rendered by one
// worker thread that holds fSceneMutex while it renders; a request that needs
// the scene interrupts it (through the interrupter the renderer and the modules
// ask) and the worker starts again afterwards, so requests never wait for a
// render.
class LiveSession final : public RefInterrupter {
public:
    // The scene is the session's, open already; the session outlives this.
    LiveSession(const ServeOptions& options, CommandSession& session)
        : fOptions(options), fSession(session), fSceneJson(session.Document()),
          fReadJson(session.Document()), fReadText(session.DocumentText()),
          fScene(&session.Scene()) {
        fSavePath = !options.fSave.empty() ? options.fSave : options.fScene;
        fThreads = ResolveThreads(options.fThreads);
        fSession.SetInterrupter(this);
        fDescription = Describe();
        fWorker = std::thread([this] { RenderLoop(); });
    }

    ~LiveSession() override { Stop(); }

    // Ends the worker (a render in progress is interrupted) and closes the panel.
    void Stop() {
        fStopRequested = true;
        {
            std::lock_guard<std::mutex> lock(fStateMutex);
            fStopping = true;
        }
        fWake.notify_all();
        if (fWorker.joinable()) fWorker.join();
        std::lock_guard<std::mutex> scene(fSceneMutex);
        fPanel.reset();
        fSession.SetInterrupter(nullptr);
    }

    // Interrupts a render in progress for good (the server is stopping).
    void RequestStop() { fStopRequested = true; }

    // The scene as the page draws it beside the panels (see Describe).
    Answer Scene() {
        std::lock_guard<std::mutex> lock(fStateMutex);
        return {200, fDescription};
    }

    // Looks up the object under an image position ({"x": X, "y": Y}, pixels of the
    // full-size image from its top-left corner): the camera ray through it is
    // traced against the objects' boxes and the nearest box it enters wins.
    // Answers {"object": NAME} or {"object": null}.
    Answer Pick(const std::string& body) {
        Json request;
        try {
            request = RefParseJson(body, "pick");
        } catch (const RefSceneError& error) {
            return Error(400, error.what());
        }
        if (!request.is_object() || !request.contains("x") || !request.contains("y") ||
            !request["x"].is_number() || !request["y"].is_number())
            return Error(400, "pick: expected {\"x\": PIXELS, \"y\": PIXELS}");
        const double x = request["x"].get<double>(), y = request["y"].get<double>();
        SceneAccess access(*this);
        if (!(x >= 0.0 && y >= 0.0 && x <= fScene->fWidth && y <= fScene->fHeight))
            return Error(400, "pick: the position lies outside the " +
                                  std::to_string(fScene->fWidth) + " x " +
                                  std::to_string(fScene->fHeight) + " image");
        const Ray3D ray =
            fScene->fScene->GetCamera()->GetRay(x, y, fScene->fWidth, fScene->fHeight);
        const RefSceneObject* nearest = nullptr;
        double nearestIn = 0.0;
        for (const RefSceneObject& object : fScene->fObjects) {
            TBBox3D box;
            if (object.fGeometry->GetBoundingBox(box) != QX_S_OK) continue;
            // As the renderer carries a camera ray into the object's space.
            const Ray3D local =
                LocalRay(object.fInstance->GetInverseTransform(), ray.fOrigin, ray.fDirection);
            double in = 0.0, out = 0.0;
            if (!ClipRayToBox(local, box.fMin, box.fMax, in, out)) continue;
            if (!nearest || in < nearestIn) {
                nearest = &object;
                nearestIn = in;
            }
        }
        return {200, Json{{"object", nearest ? Json(nearest->fName) : Json(nullptr)}}.dump()};
    }

    // An edit of the scene beyond one object's block: {"set": [{"path": PATH,
    // "value": VALUE}, ...]} (VALUE null takes the key out), {"add": ENTRY, "at":
    // INDEX} (an object, e.g. {"name": N, "look": "cumulus"}) or {"remove": NAME}.
    // The edited document is loaded again as a whole, so every value passes the
    // loader's checks and is refused in the same words as by `render`; a refused
    // edit leaves the scene as it was. Answers the scene (as GET /api/scene), and
    // for a removal the entry removed and its index.
    Answer Edit(const std::string& body) {
        Json request;
        try {
            request = RefParseJson(body, "edit");
        } catch (const RefSceneError& error) {
            return Error(400, error.what());
        }
        SceneAccess access(*this);
        Json document = fSceneJson;
        std::map<std::string, Json> baselines = fBaselines;
        std::set<std::string> edited = fEdited;
        Json answer = Json::object();
        try {
            // The blocks' edits go into the document first: the scene is built anew from it.
            FoldPanelEdits(document);
            ApplySceneEdit(request, document, baselines, edited, answer);
        } catch (const RefSceneError& error) {
            return Error(400, error.what());
        }
        if (IsViewEdit(request) && !document.contains("animation"))
            return EditView(document, access);
        fPanel.reset();
        try {
            fSession.ReloadScene(document);
        } catch (const RefSceneError& error) {
            ReopenPanel();
            return Error(400, error.what());
        } catch (const std::exception& error) {
            ReopenPanel();
            return Error(500, error.what());
        }
        fScene = &fSession.Scene();
        fBaselines = std::move(baselines);
        fEdited = std::move(edited);
        ReopenPanel();
        return Edited(access, answer);
    }

    // Opens the panel of the object named in the body ({"object": NAME}).
    Answer Select(const std::string& body) {
        Json request;
        try {
            request = RefParseJson(body, "select");
        } catch (const RefSceneError& error) {
            return Error(400, error.what());
        }
        if (!request.is_object() || !request.contains("object") || !request["object"].is_string())
            return Error(400, "select: expected {\"object\": NAME}");
        const std::string name = request["object"].get<std::string>();
        SceneAccess access(*this);
        const RefSceneObject* object = fScene->FindObject(name);
        if (!object) return Error(400, "select: no object \"" + name + "\" in the scene");
        try {
            // What the object held before its panel first opened: Save writes what differs.
            if (!fBaselines.count(name)) fBaselines[name] = PanelEditBaseline(fSceneJson, *object);
            if (!fPanel || fSelected != name) {
                fPanel.reset();
                fSelected.clear();
                fPanel = std::make_unique<RefPanel>(PanelTargetOf(*object, -1), fSession.Modules());
                fSelected = name;
                fPanel->Show();
            }
            Json answer = {{"object", name},
                           {"class", object->fPrimitive.fClass->fName},
                           {"layout", Layout(*fPanel->GetRoot())},
                           {"state", fPanel->State()}};
            return {200, answer.dump()};
        } catch (const RefPanelError& error) {
            fPanel.reset();
            return Error(400, error.what());
        } catch (const std::exception& error) {
            fPanel.reset();
            return Error(500, error.what());
        }
    }

    Answer PanelState() {
        SceneAccess access(*this);
        if (!fPanel) return Error(409, "no object is selected");
        return {200, fPanel->State().dump()};
    }

    // One panel command, as `gasrender panel` reads it from a line.
    Answer Command(const std::string& body) {
        SceneAccess access(*this);
        if (!fPanel) return Error(409, "no object is selected");
        const PanelCommandOutcome outcome = ApplyPanelCommand(*fPanel, body, "command");
        // An editor part may write fields no host part is bound to (a density
        // preset writes the ramp-off factors); the host tells the component its
        // data changed after every edit, as after a scene edit, so that what it
        // derived from the old values (the light grid) is rebuilt.
        if (IExDataExchanger* exchanger = fPanel->GetTarget().fExchanger)
            exchanger->ExtensionDataChanged();
        // Even a refused command may have reached an editor part: the preview
        // follows whatever the block holds now.
        fEdited.insert(fSelected);
        access.Changed();
        if (outcome.fCode == kExitBadInput) return Error(400, outcome.fMessage);
        if (outcome.fCode != kExitOK) return Error(500, outcome.fMessage);
        return {200, fPanel->State().dump()};
    }

    // The selected object's block as a scene's `params` (GET), or some of its
    // fields written as a scene writes them (POST {"fColorGradient": [...]}): the
    // fields no panel part shows (the gradients, the ramp-off widths). Answers the
    // params and the panel's state line.
    Answer Params(const std::string* body) {
        SceneAccess access(*this);
        const RefSceneObject* object = fPanel ? fScene->FindObject(fSelected) : nullptr;
        if (!object) return Error(409, "no object is selected");
        try {
            if (body) {
                const Json params = RefParseJson(*body, "params");
                if (!params.is_object() || params.contains("fModifierList"))
                    return Error(400, "params: expected an object of the block's fields");
                fEdited.insert(fSelected);
                access.Changed();
                RefWriteParams(*object->fPrimitive.fClass, object->fPrimitive.GetBlock(), params,
                               "params");
                if (IExDataExchanger* exchanger = fPanel->GetTarget().fExchanger)
                    exchanger->ExtensionDataChanged();
                fPanel->Refresh();
            }
            Json answer = {{"params", RefReadParams(*object->fPrimitive.fClass,
                                                    object->fPrimitive.GetBlock())},
                           {"state", fPanel->State()}};
            return {200, answer.dump()};
        } catch (const RefSceneError& error) {
            if (IExDataExchanger* exchanger = fPanel->GetTarget().fExchanger)
                exchanger->ExtensionDataChanged();
            return Error(400, error.what());
        } catch (const std::exception& error) {
            return Error(500, error.what());
        }
    }

    Answer Save() {
        if (fSavePath.empty())
            return Error(400, "save: the built-in scene has no file; start with --save OUT.json");
        SceneAccess access(*this);
        try {
            FoldPanelEdits(fSceneJson);
            // Into the text as read, so that the file differs only where it was edited.
            WriteFileAtomically(fSavePath, EditSceneText(fReadText, fReadJson, fSceneJson));
        } catch (const std::exception& error) {
            return Error(500, error.what());
        }
        return {200, Json{{"saved", fSavePath}}.dump()};
    }

    Answer Progress() {
        std::lock_guard<std::mutex> lock(fStateMutex);
        Json answer = {
            {"generation", fGeneration.load()},
            {"shown", {{"generation", fShownGeneration}, {"level", LevelName(fShownLevel)}}}};
        if (fRendering)
            answer["rendering"] = {{"generation", fRenderGeneration.load()},
                                   {"level", LevelName(fRenderLevel)},
                                   {"task", fTask},
                                   {"percent", fPercent.load()}};
        else
            answer["rendering"] = nullptr;
        answer["interrupted"] = fInterruptedRenders;
        answer["error"] = fRenderError.empty() ? Json(nullptr) : Json(fRenderError);
        return {200, answer.dump()};
    }

    // The latest preview's PNG bytes, its generation and level; false before the first.
    bool Preview(std::string& png, uint64_t& generation, PreviewLevel& level) {
        std::lock_guard<std::mutex> lock(fStateMutex);
        if (fPreviewPNG.empty()) return false;
        png = fPreviewPNG;
        generation = fShownGeneration;
        level = fShownLevel;
        return true;
    }

    // RefInterrupter: the renderer and the modules' long work ask here; a render
    // stops when a request waits for the scene, the scene changed or the server stops.
    void Start(const char* title) override {
        std::lock_guard<std::mutex> lock(fStateMutex);
        fTask = title ? title : "";
        fPercent = 0.0f;
    }
    void End() override {}
    bool WasInterrupted(float percent) override {
        if (!fRendering) return false;
        if (percent >= 0.0f) fPercent = percent;
        const bool stop =
            fStopRequested || fWaiting.load() > 0 || fGeneration.load() != fRenderGeneration.load();
        if (stop) fInterrupted = true;
        return stop;
    }

private:
    class SceneAccess;

    // What the page needs of the scene beyond the panels: the image settings, the
    // camera, the lights and the objects' placements as the document writes them
    // (with the view the camera was given), and the looks an object can start from.
    std::string Describe() const {
        Json objects = Json::array();
        Json placements = Json::object();
        for (const RefSceneObject& object : fScene->fObjects) {
            objects.push_back({{"name", object.fName}, {"class", object.fPrimitive.fClass->fName}});
            Json placement = Json::object();
            if (const Json* entry = ObjectEntry(fSceneJson, object.fName))
                for (const char* key : {"look", "position", "rotation", "scale"})
                    if (entry->contains(key)) placement[key] = (*entry)[key];
            placements[object.fName] = placement;
        }
        Json modifiers = Json::array();
        for (const RefClassInfo& info : RefParamTables())
            if (info.fKind == RefClassKind::kModifier) modifiers.push_back(info.fName);
        Json looks = Json::array();
        for (const RefLook& look : RefLooks())
            looks.push_back({{"name", look.fName},
                             {"class", look.fBody.value("class", "")},
                             {"description", look.fDescription}});
        const RefCamera& camera = *fScene->fScene->GetCamera();
        const auto vector = [](const TVector3& v) { return Json::array({v[0], v[1], v[2]}); };
        const auto section = [this](const char* key) {
            return fSceneJson.contains(key) ? fSceneJson.at(key) : Json::object();
        };
        Json answer = {
            {"scene", fOptions.fScene.empty() ? Json(nullptr) : Json(fOptions.fScene)},
            {"save", fSavePath.empty() ? Json(nullptr) : Json(fSavePath)},
            {"image", {{"width", fScene->fWidth}, {"height", fScene->fHeight}}},
            {"sampling", {{"samples", fScene->fSamples}, {"exposure", fScene->fExposure}}},
            {"imageAsWritten", section("image")},
            {"camera", section("camera")},
            {"view",
             {{"position", vector(camera.GetPosition())},
              {"target", vector(camera.GetTarget())},
              {"up", vector(camera.GetUpHint())}}},
            {"lights", fSceneJson.contains("lights") ? fSceneJson.at("lights") : Json::array()},
            {"quickDivisor", kQuickPreviewDivisor},
            {"objects", objects},
            {"placements", placements},
            {"modifierClasses", modifiers},
            {"looks", looks}};
        return answer.dump();
    }

    // The answer to an edit that was taken: the preview starts again.
    Answer Edited(SceneAccess& access, Json& answer) {
        access.Changed();
        const std::string description = Describe();
        {
            std::lock_guard<std::mutex> lock(fStateMutex);
            fDescription = description;
        }
        answer["scene"] = Json::parse(description);
        answer["selected"] = fPanel ? Json(fSelected) : Json(nullptr);
        answer["warnings"] = fScene->fWarnings;
        return {200, answer.dump()};
    }

    // An edit of the image and camera alone (a camera drag sends many): the two
    // sections go through the loader on their own, in a scene of nothing else,
    // and what it made is taken over by the open scene, whose objects (and the
    // light grids they prepared) stay as they are.
    Answer EditView(Json& document, SceneAccess& access) {
        Json view = Json::object();
        for (const char* key : {"image", "camera"})
            if (document.contains(key)) view[key] = document[key];
        RefHost& host = fSession.Host();
        std::unique_ptr<RefLoadedScene> checked;
        std::string refusal;
        int status = 200;
        try {
            checked = RefLoadScene(view, host, fSession.Modules());
        } catch (const RefSceneError& error) {
            refusal = error.what();
            status = 400;
        } catch (const std::exception& error) {
            refusal = error.what();
            status = 500;
        }
        if (checked) {
            fScene->fWidth = checked->fWidth;
            fScene->fHeight = checked->fHeight;
            fScene->fBackground = checked->fBackground;
            fScene->fSamples = checked->fSamples;
            fScene->fExposure = checked->fExposure;
            // The view as the loader set it, through the same calls with the same values.
            const RefCamera& from = *checked->fScene->GetCamera();
            RefCamera& camera = *fScene->fScene->GetCamera();
            if (from.GetProjection() == RefCamera::Projection::kOrthographic)
                camera.SetOrthographic(from.GetViewHeight());
            else
                camera.SetPerspective(from.GetFov());
            camera.SetView(from.GetPosition(), from.GetTarget(), from.GetUpHint());
            checked.reset();
        }
        // The checking scene made itself the host's current scene while it lived.
        host.SetCurrentScene(fScene->fScene->GetHolder());
        if (status != 200) return Error(status, refusal);
        fSceneJson = document;
        Json answer = Json::object();
        return Edited(access, answer);
    }

    // Writes what the panels changed into the document (or a copy of it).
    void FoldPanelEdits(Json& document) const {
        for (const std::string& name : fEdited)
            if (const RefSceneObject* object = fScene->FindObject(name))
                StoreChangedPanelEdits(document, *object, fBaselines.at(name));
    }

    // The selected object's panel on the scene as it is now; none when the object is gone.
    void ReopenPanel() {
        fPanel.reset();
        const RefSceneObject* object = fSelected.empty() ? nullptr : fScene->FindObject(fSelected);
        if (!object) {
            fSelected.clear();
            return;
        }
        try {
            fPanel = std::make_unique<RefPanel>(PanelTargetOf(*object, -1), fSession.Modules());
            fPanel->Show();
        } catch (const std::exception&) {
            fPanel.reset();
            fSelected.clear();
        }
    }

    // Holds the scene for one request: a render in progress is interrupted and
    // started again once the request is done.
    class SceneAccess {
    public:
        explicit SceneAccess(LiveSession& session) : fSession(session) {
            ++fSession.fWaiting;
            fLock = std::unique_lock<std::mutex>(fSession.fSceneMutex);
            --fSession.fWaiting;
        }
        ~SceneAccess() {
            fLock.unlock();
            { std::lock_guard<std::mutex> state(fSession.fStateMutex); }
            fSession.fWake.notify_all();
        }
        // The scene changed: the preview is rendered anew.
        void Changed() { ++fSession.fGeneration; }

    private:
        LiveSession& fSession;
        std::unique_lock<std::mutex> fLock;
    };

    bool HasWork() const {
        return fShownGeneration != fGeneration.load() || fShownLevel != PreviewLevel::kFull;
    }

    // Renders the quick preview of the newest generation, then the full one,
    // until the scene changes again.
    void RenderLoop() {
        std::unique_lock<std::mutex> state(fStateMutex);
        for (;;) {
            fWake.wait(state, [&] { return fStopping || (HasWork() && fWaiting.load() == 0); });
            if (fStopping) return;
            const uint64_t generation = fGeneration.load();
            const PreviewLevel level =
                fShownGeneration == generation && fShownLevel == PreviewLevel::kQuarter
                    ? PreviewLevel::kFull
                    : PreviewLevel::kQuarter;
            state.unlock();
            std::vector<float> pixels;
            RenderSettings settings;
            ImageEncoding encoding;
            std::string failure;
            bool interrupted = false;
            {
                std::lock_guard<std::mutex> scene(fSceneMutex);
                // Read now: a scene edit replaces the scene once the lock is free.
                encoding.fExposure = fScene->fExposure;
                settings.fThreads = fThreads;
                settings.fWidth = fScene->fWidth;
                settings.fHeight = fScene->fHeight;
                settings.fSamples = fScene->fSamples;
                if (level == PreviewLevel::kQuarter) {
                    settings.fWidth = std::max(1, settings.fWidth / kQuickPreviewDivisor);
                    settings.fHeight = std::max(1, settings.fHeight / kQuickPreviewDivisor);
                    settings.fSamples = 1;
                }
                {
                    std::lock_guard<std::mutex> lock(fStateMutex);
                    fRenderGeneration = generation;
                    fRenderLevel = level;
                    fPercent = 0.0f;
                    fInterrupted = false;
                    fRendering = true;
                }
                try {
                    if (!WasInterrupted(-1.0f)) {
                        PrepareObjects(*fScene);
                        pixels = RenderImage(*fScene, settings, this);
                    }
                } catch (const std::exception& error) {
                    failure = error.what();
                } catch (...) {
                    failure = "unexpected exception while rendering";
                }
                // A render nobody interrupted is good for its generation, even
                // when a change arrived just after it ended.
                interrupted = fInterrupted.load();
                fRendering = false;
            }
            std::string png;
            if (!interrupted && failure.empty()) {
                try {
                    // The bytes `render` writes for the same scene.
                    png = EncodeImage(ImageFormat::kPNG, settings.fWidth, settings.fHeight, pixels,
                                      encoding);
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            }
            state.lock();
            if (interrupted) {
                ++fInterruptedRenders;
                continue;
            }
            // A failed render is shown as an error and not tried again until the
            // scene changes.
            fRenderError = failure;
            if (!png.empty()) fPreviewPNG = std::move(png);
            fShownGeneration = generation;
            fShownLevel = failure.empty() ? level : PreviewLevel::kFull;
        }
    }

    const ServeOptions& fOptions;
    CommandSession& fSession;
    std::string fSavePath;
    int32_t fThreads = 1;

    // Guarded by fSceneMutex.
    std::mutex fSceneMutex;
    Json& fSceneJson;
    // The scene as read: Save writes the edits into its text.
    const Json fReadJson;
    const std::string fReadText;
    RefLoadedScene* fScene; // the session's; a new one after each scene edit
    std::unique_ptr<RefPanel> fPanel;
    std::string fSelected;
    std::set<std::string> fEdited;          // objects whose panels took commands
    std::map<std::string, Json> fBaselines; // their values before the first command

    // The preview; guarded by fStateMutex, counters readable without it.
    std::mutex fStateMutex;
    std::condition_variable fWake;
    bool fStopping = false;
    std::atomic<bool> fStopRequested{false};
    std::atomic<int32_t> fWaiting{0};     // requests waiting for the scene
    std::atomic<uint64_t> fGeneration{1}; // one more after each change
    std::atomic<uint64_t> fRenderGeneration{0};
    std::atomic<bool> fRendering{false};
    std::atomic<bool> fInterrupted{false};
    std::atomic<float> fPercent{0.0f};
    PreviewLevel fRenderLevel = PreviewLevel::kNone;
    std::string fTask;
    uint64_t fShownGeneration = 0;
    PreviewLevel fShownLevel = PreviewLevel::kNone;
    std::string fPreviewPNG;
    std::string fRenderError;
    std::string fDescription;         // GET /api/scene's answer
    uint64_t fInterruptedRenders = 0; // renders given up for a request or a change
    std::thread fWorker;
};

bool IsLoopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// The host part of a URL for an address: IPv6 addresses in brackets.
std::string HostText(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// One request as a handler sees it.
class HttpRequest {
public:
    HttpRequest(const GasHttpInterface& http, const GasHttpRequest* request)
        : fHttp(http), fRequest(request) {}
    bool HasHeader(const char* name) const {
        int present = 0;
        fHttp.fHeader(fRequest, name, &present);
        return present != 0;
    }
    std::string Header(const char* name) const { return fHttp.fHeader(fRequest, name, nullptr); }
    std::string Body() const {
        const char* data = nullptr;
        size_t size = 0;
        fHttp.fBody(fRequest, &data, &size);
        return std::string(data, size);
    }

private:
    const GasHttpInterface& fHttp;
    const GasHttpRequest* fRequest;
};

// The answer a handler fills in.
class HttpResponse {
public:
    HttpResponse(const GasHttpInterface& http, GasHttpResponse* response)
        : fHttp(http), fResponse(response) {}
    void SetStatus(int32_t status) { fHttp.fSetStatus(fResponse, status); }
    void SetHeader(const char* name, const std::string& value) {
        fHttp.fSetHeader(fResponse, name, value.c_str());
    }
    void SetContent(const void* data, size_t size, const char* contentType) {
        fHttp.fSetContent(fResponse, static_cast<const char*>(data), size, contentType);
    }
    void SetContent(const std::string& content, const char* contentType) {
        SetContent(content.data(), content.size(), contentType);
    }

private:
    const GasHttpInterface& fHttp;
    GasHttpResponse* fResponse;
};

// The server of gasrender-serve.so with handlers of ours: the library calls them
// through plain functions, so no exception may leave them.
class HttpServer {
public:
    // The gate returns true when it answered the request itself.
    using Gate = std::function<bool(const HttpRequest&, HttpResponse&)>;
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    HttpServer(const GasHttpInterface& http, size_t maxBody, int32_t readTimeout,
               int32_t writeTimeout)
        : fHttp(http), fServer(http.fCreate(maxBody, readTimeout, writeTimeout)) {}
    ~HttpServer() {
        if (fServer) fHttp.fDestroy(fServer);
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int32_t Bind(const std::string& address, int32_t port) {
        return fHttp.fBind(fServer, address.c_str(), port);
    }
    void SetGate(Gate gate) { fHttp.fSetGate(fServer, Call, Keep(std::move(gate))); }
    void Get(const char* path, Handler handler) {
        fHttp.fRoute(fServer, "GET", path, Call, Keep(Answering(std::move(handler))));
    }
    void Post(const char* path, Handler handler) {
        fHttp.fRoute(fServer, "POST", path, Call, Keep(Answering(std::move(handler))));
    }
    bool IsMade() const { return fServer != nullptr; }
    bool Listen() { return fHttp.fListen(fServer) != 0; }
    bool IsRunning() { return fHttp.fIsRunning(fServer) != 0; }
    void Stop() { fHttp.fStop(fServer); }

private:
    struct Route {
        const GasHttpInterface* fHttp;
        Gate fHandler;
    };

    static Gate Answering(Handler handler) {
        return [handler = std::move(handler)](const HttpRequest& request, HttpResponse& response) {
            handler(request, response);
            return true;
        };
    }

    void* Keep(Gate handler) {
        fRoutes.push_back(Route{&fHttp, std::move(handler)});
        return &fRoutes.back();
    }

    static int Call(void* context, const GasHttpRequest* request, GasHttpResponse* response) {
        const Route& route = *static_cast<const Route*>(context);
        HttpResponse out(*route.fHttp, response);
        try {
            return route.fHandler(HttpRequest(*route.fHttp, request), out) ? 1 : 0;
        } catch (const std::exception& error) {
            const Answer answer = Error(500, error.what());
            out.SetStatus(answer.fStatus);
            out.SetContent(answer.fBody, "application/json");
        } catch (...) {
            out.SetStatus(500);
        }
        return 1;
    }

    const GasHttpInterface& fHttp;
    GasHttpServer* fServer;
    std::deque<Route> fRoutes; // stable addresses: the library holds pointers to them
};

// The HTTP server library (gasrender-serve.so), loaded on first use.
const GasHttpInterface* LoadHttp(std::string& error) {
    return OpenCommandInterface<GasHttpInterface>(GAS_HTTP_LIBRARY_FILE, GAS_HTTP_ENTRY_POINT,
                                                  GAS_HTTP_INTERFACE_VERSION, error);
}

// The server matches a route as a regular expression: an asset's path
// ("/fades/fade-x+.png") is matched as written.
std::string RoutePattern(const std::string& path) {
    std::string pattern;
    for (const char c : path) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

void SendAnswer(HttpResponse& response, const Answer& answer) {
    response.SetStatus(answer.fStatus);
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent(answer.fBody, "application/json");
}

} // namespace

int RunServe(const ServeOptions& options) {
    // The signals are taken by one waiting thread (below), so every thread made
    // from here on starts with them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Before any work: without the server library there is nothing to serve with.
    std::string httpError;
    const GasHttpInterface* http = LoadHttp(httpError);
    if (!http) return Report(kExitFailure, "serve: " + httpError);

    CommandSession opened;
    std::unique_ptr<LiveSession> session;
    const int code = RunReporting([&] {
        opened.RequireGas(false);
        opened.OpenScene(options.fScene.empty() ? DefaultSceneText()
                                                : ReadSceneFile(options.fScene));
        session = std::make_unique<LiveSession>(options, opened);
        ReportWarnings(opened.Scene().fWarnings, false);
        return kExitOK;
    });
    if (code != kExitOK) return code;

    HttpServer server(*http, kMaxRequestBytes, 5, 5);
    if (!server.IsMade()) {
        session.reset();
        return Report(kExitFailure, "cannot make the HTTP server");
    }
    const int32_t port = server.Bind(options.fBind, options.fPort);
    if (port <= 0) {
        session.reset();
        return Report(kExitBadInput, "--bind/--port: cannot listen on " + HostText(options.fBind) +
                                         ":" + std::to_string(options.fPort));
    }

    // A page elsewhere must not drive this server: the Host header must name the
    // address served (which also defeats DNS rebinding) and a cross-origin
    // request's Origin must be the page's own.
    std::set<std::string> hosts = {HostText(options.fBind) + ":" + std::to_string(port)};
    if (IsLoopback(options.fBind)) hosts.insert("localhost:" + std::to_string(port));
    server.SetGate([&hosts](const HttpRequest& request, HttpResponse& response) {
        const std::string hostHeader = request.Header("Host");
        bool allowed = hosts.count(hostHeader) > 0;
        if (allowed && request.HasHeader("Origin")) {
            const std::string origin = request.Header("Origin");
            allowed = origin.rfind("http://", 0) == 0 && hosts.count(origin.substr(7)) > 0;
        }
        if (allowed) return false;
        SendAnswer(response, Error(403, "refused: this server answers only its own page at " +
                                            *hosts.begin()));
        return true;
    });

    for (size_t i = 0; i < kWebAssetCount; ++i) {
        const WebAsset& asset = kWebAssets[i];
        auto handler = [&asset](const HttpRequest&, HttpResponse& response) {
            response.SetHeader("Cache-Control", "no-store");
            response.SetHeader("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' blob:; style-src 'self'");
            response.SetContent(asset.fData, asset.fSize, asset.fContentType);
        };
        server.Get(RoutePattern(asset.fPath).c_str(), handler);
        if (std::string(asset.fPath) == "/index.html") server.Get("/", handler);
    }
    LiveSession& live = *session;
    server.Get("/api/scene", [&live](const HttpRequest&, HttpResponse& response) {
        SendAnswer(response, live.Scene());
    });
    server.Post("/api/select", [&live](const HttpRequest& request, HttpResponse& response) {
        SendAnswer(response, live.Select(request.Body()));
    });
    server.Get("/api/panel", [&live](const HttpRequest&, HttpResponse& response) {
        SendAnswer(response, live.PanelState());
    });
    server.Post("/api/command", [&live](const HttpRequest& request, HttpResponse& response) {
        SendAnswer(response, live.Command(request.Body()));
    });
    server.Get("/api/params", [&live](const HttpRequest&, HttpResponse& response) {
        SendAnswer(response, live.Params(nullptr));
    });
    server.Post("/api/params", [&live](const HttpRequest& request, HttpResponse& response) {
        const std::string body = request.Body();
        SendAnswer(response, live.Params(&body));
    });
    server.Post("/api/save", [&live](const HttpRequest&, HttpResponse& response) {
        SendAnswer(response, live.Save());
    });
    server.Post("/api/edit", [&live](const HttpRequest& request, HttpResponse& response) {
        SendAnswer(response, live.Edit(request.Body()));
    });
    server.Post("/api/pick", [&live](const HttpRequest& request, HttpResponse& response) {
        SendAnswer(response, live.Pick(request.Body()));
    });
    server.Get("/api/progress", [&live](const HttpRequest&, HttpResponse& response) {
        SendAnswer(response, live.Progress());
    });
    server.Get("/api/preview", [&live](const HttpRequest&, HttpResponse& response) {
        std::string png;
        uint64_t generation = 0;
        PreviewLevel level = PreviewLevel::kNone;
        if (!live.Preview(png, generation, level)) {
            SendAnswer(response, Error(404, "no preview yet"));
            return;
        }
        response.SetHeader("Cache-Control", "no-store");
        response.SetHeader("X-Preview-Generation", std::to_string(generation));
        response.SetHeader("X-Preview-Level", LevelName(level));
        response.SetContent(png, "image/png");
    });

    const std::string url = "http://" + *hosts.begin() + "/";
    if (!IsLoopback(options.fBind))
        std::fprintf(stderr,
                     "gasrender: warning: listening on %s, not a loopback address: "
                     "anyone who can reach it can edit and save the scene\n",
                     options.fBind.c_str());
    std::fprintf(stderr, "gasrender: serving %s at %s (Ctrl-C stops)\n",
                 options.fScene.empty() ? "the built-in scene" : options.fScene.c_str(),
                 url.c_str());
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);

    std::atomic<bool> listening{true};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        live.RequestStop();
        // stop() is lost on a server that has not started its loop yet.
        while (listening && !server.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.Stop();
    });
    const bool listened = server.Listen();
    listening = false;
    pthread_kill(waiter.native_handle(), SIGTERM); // pending for the waiter, if it still waits
    waiter.join();
    session->Stop();
    session.reset();
    if (!listened) return Report(kExitFailure, "the server stopped unexpectedly");
    std::fprintf(stderr, "gasrender: stopped\n");
    return kExitOK;
}
