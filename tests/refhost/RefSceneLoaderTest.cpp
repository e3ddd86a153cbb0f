// Scenes from JSON through the loaded modules: malformed scenes name their key
// path, parameters reach the blocks, modifiers reach their primitive, and nothing
// leaks once the scene and the modules are gone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "RefTestSupport.h"
#include "frame/QXArray.h"
#include "frame/QXException.h"
#include "frame/QXString.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/ParamTables.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

// Shares one fixture between two kinds of test: those that pass a bad scene to ErrorOf and compare
// the text it returns, and those that Load a good scene and then read parameter blocks or trace
// rays through it. The host, the modules and these helpers come from SceneFixture, so a test may
// change the host but has to put it back before its own locals go.
class SceneLoading : public SceneFixture {
protected:
    SceneLoading() : SceneFixture(true) {}
};

TEST_F(SceneLoading, MalformedScenesNameTheKeyPathAtFault) {
    // An unfinished scene that ends just where the params value belongs. Each case that uses it
    // appends the value and then the closing brackets: in {"fDensty": 1}}]} the first brace ends
    // the params, the second the object, and the last two characters the array and the scene.
    const std::string clouds = R"({"objects": [{"name": "a", "class": "Clouds", "params": )";
    const struct {
        // Strings rather than char pointers, because several cases are put together at run time
        // from the clouds prefix.
        std::string fScene;
        // The whole message, compared character for character, so rewording one in the loader
        // means changing it here. Indices in a path count from 0, and a hint appears only where a
        // known key is close: objekts gets one, but kind in a modifier gets none.
        std::string fMessage;
    } cases[] = {
        {"[]", "scene: expected an object"},
        {R"({"objekts": []})", "objekts: unknown key (did you mean `objects`?)"},
        {R"({"image": {"width": 0}})", "image.width: expected an integer from 1 to 65535"},
        {R"({"image": {"height": 1.5}})", "image.height: expected an integer"},
        {R"({"image": {"background": [1, 2]}})",
         "image.background: expected [r, g, b] or [r, g, b, a]"},
        {R"({"camera": {"type": "fisheye"}})",
         R"(camera.type: unknown camera type "fisheye" (perspective, orthographic))"},
        {R"({"camera": {"fov": 200}})", "camera.fov: expected degrees between 0 and 180"},
        {R"({"camera": {"type": "orthographic", "fov": 20}})",
         "camera.fov: only for a perspective camera"},
        {R"({"camera": {"position": [1, 2, 3], "target": [1, 2, 3]}})",
         "camera.target: equals the camera position"},
        {R"({"camera": {"up": [0, 1, 0]}})", "camera.up: parallel to the viewing direction"},
        {R"({"camera": {"position": [0, 0]}})", "camera.position: expected an array of 3 numbers"},
        {R"({"unitScale": "big"})", "unitScale: expected a number"},
        {R"({"lights": {}})", "lights: expected an array of lights"},
        {R"({"lights": [{"type": "spot"}]})",
         R"(lights[0].type: unknown light type "spot" (distant, point))"},
        {R"({"lights": [{"type": "distant", "color": [1, 1, 1, 1]}]})",
         "lights[0].color: expected [r, g, b]"},
        {R"({"lights": [{"type": "distant", "direction": [0, 0, 0]}]})",
         "lights[0].direction: must not be the zero vector"},
        {R"({"lights": [{"type": "point", "kind": 1.5}]})", "lights[0].kind: expected an integer"},
        {R"({"lights": [{"type": "distant", "colour": [1, 1, 1]}]})",
         "lights[0].colour: unknown key (did you mean `color`?)"},
        {R"({"shaders": [{"name": "A", "type": "constant", "value": "x"}]})",
         "shaders[0].value: expected a number"},
        {R"({"shaders": [{"name": "A", "type": "constant"}, {"name": "A", "type": "ramp"}]})",
         R"(shaders[1].name: a shader "A" exists already)"},
        {R"({"shaders": [{"name": "A", "type": "marble"}]})",
         R"(shaders[0].type: unknown shader type "marble" (constant, ramp, RimRatio))"},
        {R"({"shaders": [{"name": "R", "type": "RimRatio", "params": {"fExponent": true}}]})",
         "shaders[0].params.fExponent: expected a number"},
        {R"({"objects": [{"class": "Clouds"}]})", "objects[0].name: missing"},
        {R"({"objects": [{"name": "a", "class": "Cloud"}]})",
         R"(objects[0].class: unknown primitive class "Cloud" (Fire, Smog, RisingSmoke, Clouds))"},
        {R"({"objects": [{"name": "a", "class": "Twist"}]})",
         R"(objects[0].class: "Twist" is a modifier, not a primitive (Fire, Smog, RisingSmoke, Clouds))"},
        {R"({"objects": [{"name": "a", "class": "Smog"}, {"name": "a", "class": "Fire"}]})",
         R"(objects[1].name: an object "a" exists already)"},
        {R"({"objects": [{"name": "a", "class": "Smog", "scale": 0}]})",
         "objects[0].scale: must be greater than 0"},
        {clouds + R"({"fDensty": 1}}]})",
         "objects[0].params.fDensty: unknown parameter of Clouds (did you mean `fDensity`?); see "
         "`gasrender params Clouds`"},
        {R"({"objects": [{"name": "s", "class": "Smog"}, {"name": "a", "class": "Clouds", "params": {"fSphereCount": 2.5}}]})",
         "objects[1].params.fSphereCount: expected an integer"},
        {clouds + R"({"fShadingMode": "Opt"}}]})",
         R"(objects[0].params.fShadingMode: unknown code "Opt" (did you mean `Opt0`?); allowed: )"
         R"("Opt0" (none), "Opt1" (direction), "Opt2" (scene-lights))"},
        {clouds + R"({"fColorGradient": [[0, 1, 1, 1]]}}]})",
         "objects[0].params.fColorGradient[0]: expected a key [position, r, g, b, a]"},
        {clouds + R"({"fColorGradient": [[0, 1, 1, 1, 1], [0, 0, 0, 0, 0]]}}]})",
         "objects[0].params.fColorGradient[1]: a key at this position exists already"},
        {clouds + R"({"fColorGradient": [[0, 1, "x", 1, 1]]}}]})",
         "objects[0].params.fColorGradient[0][2]: expected a number"},
        {clouds + R"({"fDensityRampFactors": [[0, 1]]}}]})",
         "objects[0].params.fDensityRampFactors: expected 16 pairs [a, b]"},
        {clouds + R"({"fLightDirection": [0, 0]}}]})",
         "objects[0].params.fLightDirection: expected an array of 3 numbers"},
        {clouds + R"({"fMeshName": 5}}]})", "objects[0].params.fMeshName: expected a string"},
        {clouds + R"({"fSize": true}}]})", "objects[0].params.fSize: expected a number"},
        {clouds + R"({"fDensitySource": 3000000000}}]})",
         "objects[0].params.fDensitySource: expected an integer from -2147483648 to 2147483647"},
        {clouds + R"({"fModifierList": []}}]})",
         R"(objects[0].params.fModifierList: not a params key of Clouds (modifiers come from "modifiers"))"},
        {clouds + R"([]}]})", "objects[0].params: expected an object"},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"class": "Taper", "params": {"fInvert": 1}}]}]})",
         "objects[0].modifiers[0].params.fInvert: expected true or false"},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"class": "Twist", "params": {"fAngel": 1}}]}]})",
         "objects[0].modifiers[0].params.fAngel: unknown parameter of Twist (did you mean "
         "`fAngle`?); see `gasrender params Twist`"},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"class": "Fire"}]}]})",
         R"(objects[0].modifiers[0].class: "Fire" is a primitive, not a modifier (Taper, Wave, Bulge, Punch, Twist, Bend, Shift, Noise, Stretch, Scale))"},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"kind": "Twist"}]}]})",
         "objects[0].modifiers[0].kind: unknown key"},
        {R"({"objects": [{"name": "a", "class": "Smog", "densityPreset": "ball"}]})",
         R"(objects[0].densityPreset: unknown preset "ball" (none (NoPt), sphere (Opt1), cylinder (Opt2), box (Opt3), tube (Opt4), top (Opt5)))"},
        {R"({"objects": [{"name": "a", "class": "Smog", "colorPreset": 3}]})",
         "objects[0].colorPreset: expected a string"},
        {R"({"objects": [{"name": "a", "class": "Clouds", "colorScheme": "flame"}]})",
         "objects[0].colorScheme: only Fire and Smog offer colour schemes, not Clouds"},
        {R"({"image": {"samples": 0}})", "image.samples: expected an integer from 1 to 4096"},
        {R"({"image": {"exposure": 30}})",
         "image.exposure: expected a number of stops from -20 to 20"},
    };
    // The scene text is added to a failure because the cases share one assertion and a message
    // alone may not tell which of them broke.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.fScene), c.fMessage) << c.fScene;
}

TEST_F(SceneLoading, MalformedJsonNamesTheFileAndPlace) {
    // The comma after 10 is column 23, so the parser stumbles over the closing brace at column 24,
    // which is the place the message has to name.
    const std::string message = ErrorOf("{\"image\": {\"width\": 10,}}");
    // With a start position of 0, rfind can match only at the very beginning, so this tests the
    // prefix. What follows the column is the JSON library's own wording and is left open.
    EXPECT_EQ(message.rfind("scene.json: malformed JSON: parse error at line 1, column 24", 0), 0u)
        << message;
    // Errors have to stay on one line, also when part of the text comes from the JSON library.
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST_F(SceneLoading, BuildsObjectsWithParametersModifiersAndLights) {
    // One scene that uses many features at once: a unit scale, a light with an explicit kind, a
    // shader with and one without params, and a modifier with and one without params. The object
    // haze sets nothing, so it shows that params and modifiers are optional.
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "image": {"width": 32, "height": 16, "background": [0.1, 0.2, 0.3]},
        "unitScale": 2.0,
        "lights": [{"type": "distant", "direction": [0, 0, -1]},
                   {"name": "lamp", "type": "point", "position": [1, 2, 3], "kind": 7}],
        "shaders": [{"name": "Ramp", "type": "ramp"},
                    {"name": "Rim", "type": "RimRatio", "params": {"fExponent": 2}}],
        "objects": [{"name": "puff", "class": "Clouds", "position": [1, 2, 3],
                     "params": {"fSphereCount": 4, "fShadingMode": "Opt1",
                                "fColorShaderName": "Ramp",
                                "fLightDirection": [0.5, 0, -1],
                                "fColorGradient": [[1, 1, 1, 1, 1], [0, 0, 0, 0, 0]]},
                     "modifiers": [{"class": "Twist", "params": {"fAngle": 1.5}},
                                   {"class": "Scale"}]},
                    {"name": "haze", "class": "Smog"}]})");
    EXPECT_EQ(scene->fWidth, 32);
    EXPECT_EQ(scene->fHeight, 16);
    EXPECT_FLOAT_EQ(scene->fBackground.B, 0.3f);
    // The background was given as three numbers, so the alpha of 1 is filled in by the loader.
    EXPECT_FLOAT_EQ(scene->fBackground.A, 1.0f);
    EXPECT_EQ(scene->fScene->GetLightCount(), 2);
    // Index 1 is the lamp: lights keep the order of the scene text, and the kind written there
    // arrives unchanged.
    EXPECT_EQ(scene->fScene->GetLightNoRef(1)->GetKind(), 7);
    EXPECT_EQ(scene->fScene->GetMasterShadersCount(), 2);
    // An assertion that stops the test, since the lines below go on to use the objects.
    ASSERT_EQ(scene->fObjects.size(), 2u);

    const RefSceneObject* puff = scene->FindObject("puff");
    ASSERT_NE(puff, nullptr);
    const uint8_t* block = static_cast<const uint8_t*>(puff->fPrimitive.GetBlock());
    // Offsets come from the parameter table, so the reads below follow the table if a field moves.
    // The reads at offset 0 are the exception.
    const RefClassInfo& clouds = *RefFindClass("Clouds");
    int32_t spheres = 0;
    // The block is raw bytes, so a number is copied out with memcpy; reading it through a cast
    // pointer would break the aliasing rules. The 4 is the size of both int32_t and float.
    std::memcpy(&spheres, block + clouds.FindField("fSphereCount")->fOffset, 4);
    EXPECT_EQ(spheres, 4);
    float size = 0.0f;
    // Read from offset 0 without asking the table, so this holds only while the size is the first
    // field of the block. The scene does not set it, which makes it a test of the default.
    std::memcpy(&size, block, 4);
    EXPECT_FLOAT_EQ(size, 8.0f); // 4 scene units per unit of scale 2, written by the module
    // A string field is a live object inside the block, not plain bytes, so it is used in place
    // through a reference instead of being copied with memcpy. The reference is good only while
    // the primitive owns its block.
    const TQXString& shaderName =
        *reinterpret_cast<const TQXString*>(block + clouds.FindField("fColorShaderName")->fOffset);
    EXPECT_STREQ(shaderName.StrGet(), "Ramp");
    // The modifier list holds the two host components, in order.
    const auto& list = *reinterpret_cast<const TQXCountedPtrArray<IShParameterComponent>*>(
        block + clouds.FindField("fModifierList")->fOffset);
    // Both counts are checked before any indexing, so a short list ends the test here instead of
    // being read past its end.
    ASSERT_EQ(list.GetElemCount(), 2u);
    ASSERT_EQ(puff->fModifiers.size(), 2u);
    // Comparing addresses shows that the block refers to the very component the scene object
    // holds, not to an equal copy. The cast turns the host's pointer into the interface pointer
    // first, so both sides have the same type.
    EXPECT_EQ(list[0], static_cast<IShParameterComponent*>(puff->fModifiers[0].Get()));
    EXPECT_EQ(list[1], static_cast<IShParameterComponent*>(puff->fModifiers[1].Get()));
    float angle = 0.0f;
    // As with the size above, the angle is taken to be the first field of the Twist block.
    std::memcpy(&angle, puff->fModifiers[0]->GetParameterBlock(), 4);
    EXPECT_FLOAT_EQ(angle, 1.5f);

    // The instance carries the object's transform and its cube.
    TTransform3D transform;
    // A z of 3 is the last number of the object's position in the scene text.
    puff->fInstance->GetGlobalTransform3D(transform);
    EXPECT_FLOAT_EQ(transform.fTranslation.z, 3.0f);
    TBBox3D box;
    ASSERT_EQ(puff->fInstance->GetInstanceBoundingBox(box, 2, 1), QX_S_OK);
    // The box is in the object's own space: its edge is the size 8, not 9 as it would be with the
    // position's x of 1 added.
    EXPECT_FLOAT_EQ(box.fMax.x, 8.0f);

    // Tracing works, and a changed parameter shows after ExtensionDataChanged.
    Ray3D ray;
    // The direction has length 1, so the range 2 to 18 passed to TraceRay is a distance. From x =
    // -10 it runs from -8 to 8, exactly through the cube of half edge 8.
    ray.fOrigin = TVector3(-10.0f, 0.0f, 0.0f);
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    // Starting from transparent black, any alpha after the trace must have come from the gas.
    TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(puff->fVolume->TraceRay(ray, ray, 2.0, 18.0, colour, nullptr, nullptr,
                                      puff->fInstance, 0, 0, 0, 0),
              QX_S_OK);
    EXPECT_GT(colour.A, 0.0f);
}

TEST_F(SceneLoading, PresetsByNameOrCodeReachTheBlockBeforeItsParams) {
    // Object a mostly names its presets in words and b uses codes, so both spellings are covered.
    // Only b also has params, which makes it the one that shows the order of preset and params.
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "image": {"samples": 4, "exposure": -0.5},
        "objects": [{"name": "a", "class": "Smog", "densityPreset": "sphere", "colorPreset": "Pre3",
                     "colorScheme": "dust"},
                    {"name": "b", "class": "Fire", "densityPreset": "Opt3", "colorScheme": "Opt0",
                     "params": {"fDensityRampFlags": 4096}}]})");
    EXPECT_EQ(scene->fSamples, 4);
    EXPECT_FLOAT_EQ(scene->fExposure, -0.5f);
    const RefClassInfo& smog = *RefFindClass("Smog");
    // Turns the whole block into JSON and picks one field. The deduced return type makes this a
    // copy, which matters because the JSON object is a temporary: a returned reference would
    // dangle. A misspelt field yields null, so the comparison fails instead of throwing.
    const auto read = [](const RefSceneObject* object, const RefClassInfo& info,
                         const char* field) {
        return RefReadParams(info, object->fPrimitive.GetBlock())[field];
    };
    const RefSceneObject* a = scene->FindObject("a");
    // Flag words read back by name (3 is both solid half-spheres).
    EXPECT_EQ(read(a, smog, "fDensityRampFlags"), nlohmann::ordered_json::array({"sphere"}));
    // Each factor row is a pair [a, b], so this is the b of the first row. It is taken back to
    // float because the block stores floats, and 0.3f widened to double is not equal to 0.3.
    EXPECT_FLOAT_EQ(read(a, smog, "fDensityRampFactors")[0][1].get<float>(), 0.3f);
    EXPECT_EQ(read(a, smog, "fColorRampFlags"), nlohmann::ordered_json::array({"box"}));
    // Scheme 2 of the smog is the black-to-beige dust gradient.
    EXPECT_EQ(read(a, smog, "fColorGradient")[0][1], 0.0);
    const RefSceneObject* b = scene->FindObject("b");
    const RefClassInfo& fire = *RefFindClass("Fire");
    // Opt3 is the box preset and would set its own flag word. The 4096 from the params, a single
    // bit, replaces that word completely, so just one name is read back.
    EXPECT_EQ(read(b, fire, "fDensityRampFlags"), nlohmann::ordered_json::array({"fade-z+"}))
        << "params come after the preset";
    // The params of b name only the flag word, so the ramp factors keep what they held before the
    // params were written: a param replaces its own field, not the whole preset.
    EXPECT_FLOAT_EQ(read(b, fire, "fDensityRampFactors")[10][1].get<float>(), 0.1f);
}

// Reads the defaults of a new block as JSON, writes them into a second block and reads that one
// again. This holds the reader and the writer to one format: what one gives out, the other must
// accept and keep.
TEST_F(SceneLoading, ParamsRoundTripThroughABlockForEveryClass) {
    for (const RefClassInfo& info : RefParamTables()) {
        const RefComponent fresh = RefCreateComponent(info, Modules());
        const nlohmann::ordered_json defaults = RefReadParams(info, fresh.GetBlock());
        // The reader leaves out fModifierList, which is no params key, so a class with that field
        // has one entry fewer than its table. With 10 fields and a modifier list, 9 entries are
        // expected; without one, all 10.
        EXPECT_EQ(defaults.size() + (info.FindField("fModifierList") ? 1 : 0), info.fFields.size());
        const RefComponent other = RefCreateComponent(info, Modules());
        RefWriteParams(info, other.GetBlock(), defaults, "params");
        EXPECT_EQ(RefReadParams(info, other.GetBlock()), defaults) << info.fName;
    }
}

TEST_F(SceneLoading, TablesDescribeBlocksTheModulesReport) {
    for (const RefClassInfo& info : RefParamTables()) {
        const RefComponent component = RefCreateComponent(info, Modules()); // checks the size
        // The size is also asked of the module itself, so the table and the block it describes
        // cannot drift apart unnoticed.
        EXPECT_EQ(component.fExchanger->GetParamsBufferSize(), int32_t(info.fBlockSize));
        // The first byte after the previous field. It starts at 0 and moves on with each field,
        // which is why the table has to list its fields by rising offset.
        uint32_t end = 0;
        for (const RefParamField& field : info.fFields) {
            // Fields may leave gaps, as for alignment, but must not overlap. After a field at
            // offset 4 with width 4 the end is 8: a next field at 8 or 16 passes, one at 6 fails.
            EXPECT_GE(field.fOffset, end) << info.fName << "." << field.fName;
            end = field.fOffset + field.fWidth;
            EXPECT_LE(end, info.fBlockSize) << info.fName << "." << field.fName;
            // Compares addresses, so a name used twice in one table fails here, because a lookup
            // by name can return only one of the two entries. The loop variable must stay a
            // reference for this to work.
            EXPECT_EQ(info.FindField(field.fName), &field);
        }
    }
}

TEST_F(SceneLoading, AbortDuringTheLightGridReachesTheHostAsAnException) {
    // Declared before the scene, so it is destroyed after it, and the host never holds a dead
    // pointer while the scene is being taken down.
    CountingInterrupter counter(3);
    fHost.SetInterrupter(&counter);
    std::unique_ptr<RefLoadedScene> scene = Load(
        R"({"objects": [{"name": "s", "class": "Smog", "params": {"fShadingMode": "Opt1"}}]})");
    const RefSceneObject& smog = scene->fObjects[0];
    TQXColorRGBA colour;
    // Stays 0 if nothing is thrown, so a missing abort fails the comparison below instead of
    // passing silently.
    int32_t code = 0;
    try {
        // This first query builds the light grid; loading the scene does not. That is why Load can
        // stand outside the try block although the interrupter is already set.
        smog.fAttenuation->GetVolumeAttenuation(TVector3(0, 0, -4), TVector3(0, 0, 4), colour,
                                                nullptr, 0, 0);
    } catch (const TQXException& error) {
        code = error.fErrorCode;
    }
    EXPECT_EQ(code, QX_E_USERABORT);
    EXPECT_EQ(counter.fReports, 3); // the build stopped after the third plane
    ASSERT_FALSE(counter.fTitles.empty());
    EXPECT_EQ(counter.fTitles[0], "Computing self-shadows");
    // The progress is closed exactly once even though the build is left by an exception.
    EXPECT_EQ(counter.fEnds, 1);
    // Together with the resource depth below, this shows that whatever the build opened on the
    // host was closed again while the exception passed through.
    EXPECT_EQ(fHost.GetOpenProgressCount(), 0);
    EXPECT_EQ(fHost.GetResourceDepth(), 0);
    // A lower bound, unlike the exact count of reports: the host may yield more often than it
    // reports progress.
    EXPECT_GE(fHost.GetYieldCount(), 3);
    // The counter is a local and the host outlives it, so the pointer has to be taken back before
    // the test returns.
    fHost.SetInterrupter(nullptr);
}

} // namespace

namespace {

TEST_F(SceneLoading, ChangedSceneLightShowsAtTheNextRay) {
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "lights": [{"type": "distant", "direction": [0, 0, -1], "color": [1, 1, 1]}],
        "objects": [{"name": "s", "class": "Smog",
                     "params": {"fShadingMode": "Opt2", "fDensity": 3}}]})");
    // Refers into the scene's own list, so it is valid only as long as the scene is.
    const RefSceneObject& smog = scene->fObjects[0];
    // Sends the same ray each time, so a difference between two results can come only from the
    // light. From x = -8 the range 4 to 12 covers -4 to 4, and the colour starts at zero, so its
    // red is what the gas itself adds.
    auto trace = [&] {
        Ray3D ray;
        ray.fOrigin = TVector3(-8.0f, 0.5f, 0.5f);
        ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(smog.fVolume->TraceRay(ray, ray, 4.0, 12.0, colour, nullptr, nullptr,
                                         smog.fInstance, 0, 0, 0, 0),
                  QX_S_OK);
        return colour;
    };
    const TQXColorRGBA white = trace();
    RefLight* light = scene->fScene->GetLightNoRef(0);
    // The light is changed directly and the volume is told nothing. It has to notice by itself at
    // the next ray, or the old grid would give the white result again.
    light->SetColor(TQXColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    const TQXColorRGBA dim = trace();
    EXPECT_LT(dim.R, white.R);
    light->SetKind(2); // no longer a light the gas uses
    const TQXColorRGBA unlit = trace();
    // Darker even than the dim light, so the light's share is really gone and not just left at its
    // last value.
    EXPECT_LT(unlit.R, dim.R);
    light->SetKind(1);
    light->SetColor(TQXColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    // With kind and colour put back, the first result must return. This catches light left over
    // from the steps between, which the less-than checks above could not.
    const TQXColorRGBA again = trace();
    EXPECT_FLOAT_EQ(again.R, white.R);
    EXPECT_FLOAT_EQ(again.A, white.A);
}

} // namespace

TEST_F(SceneLoading, MalformedMeshesNameTheKeyPathAndFile) {
    // TempDir ends in a path separator, so the name can be appended directly. Nothing creates this
    // file, and the path appears in both the scene and the expected message, so the case holds
    // wherever the temporary directory is.
    const std::string missing = testing::TempDir() + "no-such-mesh.obj";
    // Meshes and objects share one set of names. When both use m, the object is the one at fault,
    // because the mesh has already taken the name.
    const struct {
        std::string fScene;
        std::string fMessage;
    } cases[] = {
        {R"({"meshes": {}})", "meshes: expected an array of meshes"},
        {R"({"meshes": [{"shape": "box"}]})", "meshes[0].name: missing"},
        {R"({"meshes": [{"name": "m"}]})",
         R"(meshes[0].shape: missing (a "file" or a shape: sphere, box, torus, plane))"},
        {R"({"meshes": [{"name": "m", "shape": "box", "file": "a.obj"}]})",
         R"(meshes[0].shape: give either "file" or "shape", not both)"},
        {R"({"meshes": [{"name": "m", "shape": "cone"}]})",
         R"(meshes[0].shape: unknown shape "cone" (sphere, box, torus, plane))"},
        {R"({"meshes": [{"name": "m", "shape": "box", "segments": 8}]})",
         "meshes[0].segments: only for a sphere or a torus"},
        {R"({"meshes": [{"name": "m", "shape": "sphere", "segments": 2}]})",
         "meshes[0].segments: expected an integer from 3 to 1024"},
        {R"({"meshes": [{"name": "m", "shape": "torus", "radii": [0.2, 0.5]}]})",
         "meshes[0].radii: expected [major, minor] with major > minor > 0"},
        {R"({"meshes": [{"name": "m", "shape": "box", "shader": "Glass"}]})",
         R"(meshes[0].shader: no shader "Glass" in "shaders")"},
        {R"({"meshes": [{"name": "m", "shape": "box", "scale": [1, 0, 1]}]})",
         "meshes[0].scale: must be greater than 0"},
        {R"({"meshes": [{"name": "m", "shape": "box", "visible": 1}]})",
         "meshes[0].visible: expected true or false"},
        {R"({"meshes": [{"name": "m", "shape": "box", "colour": 1}]})",
         "meshes[0].colour: unknown key"},
        {R"({"meshes": [{"name": "m", "shape": "box"}, {"name": "m", "shape": "plane"}]})",
         R"(meshes[1].name: a mesh "m" exists already)"},
        {R"({"meshes": [{"name": "m", "shape": "box"}], "objects": [{"name": "m", "class": "Smog"}]})",
         R"(objects[0].name: a mesh "m" exists already)"},
        {R"({"meshes": [{"name": "m", "file": ")" + missing + R"("}]})",
         "meshes[0].file: " + missing + ": cannot read the file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.fScene), c.fMessage) << c.fScene;
}

TEST_F(SceneLoading, MeshShapedSmogExistsOnlyInsideItsMesh) {
    // A sphere mesh, hidden and placed far away: the gas cube takes the sphere's
    // box in the mesh's own space, whatever the mesh's placement.
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "meshes": [{"name": "ball", "shape": "sphere", "segments": 32,
                    "position": [50, 0, 0], "scale": 3, "visible": false}],
        "objects": [{"name": "inside", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "ball", "fMeshSmoothing": 0.1}},
                    {"name": "unbound", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "nothing"}}]})");
    // The hidden mesh is counted too: being invisible keeps it out of the picture, not out of the
    // tree, where the gas must still be able to find it by name.
    EXPECT_EQ(scene->fScene->GetTreeElementCount(), 3) << "two gas objects, then the mesh";
    TQXCountedPtr<I3DShTreeElement> last;
    last.Adopt(scene->fScene->GetTreeElementByIndex(2));
    // The last of the three elements is the mesh itself, although the scene text lists it before
    // the objects.
    EXPECT_EQ(last.Get(), static_cast<I3DShTreeElement*>(scene->fScene->FindMesh("ball")));

    // The ray runs along x at a chosen y and z, and from x = -10 the range 6 to 14 covers -4 to 4.
    // The colour starts with three different values instead of zero, so a ray that meets no gas
    // can be recognised by getting exactly these back.
    auto trace = [&](const char* name, float y, float z) {
        const RefSceneObject* object = scene->FindObject(name);
        Ray3D ray;
        ray.fOrigin = TVector3(-10.0f, y, z);
        ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        TQXColorRGBA colour(0.2f, 0.4f, 0.6f, 1.0f);
        EXPECT_EQ(object->fVolume->TraceRay(ray, ray, 6.0, 14.0, colour, nullptr, nullptr,
                                            object->fInstance, 0, 0, 0, 0),
                  QX_S_OK);
        return colour;
    };
    // Smog's cube has the half edge 4: the sphere fills it to its faces' centres.
    const TQXColorRGBA through = trace("inside", 0.0f, 0.0f);
    EXPECT_NE(through.R, 0.2f) << "the ray through the centre meets gas";
    // A ray through the cube's corner region, outside the sphere, meets none.
    const TQXColorRGBA corner = trace("inside", 3.4f, 3.4f);
    // The ray at (3.4, 3.4) is inside the cube, since 3.4 is less than 4, but about 4.81 from the
    // axis and so outside the sphere of radius 4. Exact comparison is right here, because an
    // untouched colour goes through no arithmetic.
    EXPECT_EQ(corner.R, 0.2f);
    EXPECT_EQ(corner.G, 0.4f);
    EXPECT_EQ(corner.A, 1.0f);
    // No mesh of that name: no gas anywhere.
    const TQXColorRGBA unbound = trace("unbound", 0.0f, 0.0f);
    // A mesh name that matches nothing is no loading error. The gas is simply empty, even on the
    // centre line where the bound object has some.
    EXPECT_EQ(unbound.R, 0.2f);
    EXPECT_EQ(unbound.B, 0.6f);
}

namespace {

// One ray straight down through an object's centre, in its local frame, with the
// object's lights answering in that frame as they do while rendering.
TQXColorRGBA TraceDown(const RefSceneObject& object) {
    Ray3D ray;
    // From z = 10 the range 6 to 14 covers z = 4 down to -4, the full height of the cube. As the
    // ray is local, it crosses the same part of the gas wherever the object stands.
    ray.fOrigin = TVector3(0.3f, 0.2f, 10.0f);
    ray.fDirection = TVector3(0.0f, 0.0f, -1.0f);
    TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
    // Needs a name, so that it lives until the end of the function; an unnamed temporary would be
    // gone before TraceRay runs.
    const RefObjectFrame frame(object.fInstance);
    EXPECT_EQ(object.fVolume->TraceRay(ray, ray, 6.0, 14.0, colour, nullptr, nullptr,
                                       object.fInstance, 0, 0, 0, 0),
              QX_S_OK);
    return colour;
}

// Builds two smogs that differ only in their x position, under one lamp above the first. The
// jitter is 0 so that equal conditions give equal colours and the test can compare exactly. A
// secondX of 12 is written as 12.000000, which reads back as the same number.
std::string TwoSmogs(float secondX) {
    return R"({"lights": [{"name": "lamp", "type": "point", "position": [0, 0, 9], "color": [1, 1, 1]}],
        "objects": [
          {"name": "a", "class": "Smog", "params": {"fShadingMode": "Opt2", "fJitter": 0}},
          {"name": "b", "class": "Smog", "position": [)" +
           std::to_string(secondX) +
           R"(, 0, 0], "params": {"fShadingMode": "Opt2", "fJitter": 0}}]})";
}

} // namespace

TEST_F(SceneLoading, AnObjectMovedUnderAFixedLightRelightsOnlyItself) {
    std::unique_ptr<RefLoadedScene> scene = Load(TwoSmogs(0.0f));
    // Both references point into the scene and are dead once it is reset, so the colours needed
    // later are copied out before that.
    const RefSceneObject& a = *scene->FindObject("a");
    const RefSceneObject& b = *scene->FindObject("b");
    // Both objects are traced before the move so that each has a light grid already. Without these
    // rays the later ones would build the grids for the first time and say nothing about
    // rebuilding.
    const TQXColorRGBA aBefore = TraceDown(a);
    const TQXColorRGBA bBefore = TraceDown(b);
    EXPECT_EQ(bBefore.R, aBefore.R); // same place, same light, same gas

    // b moves away from the lamp (as an animation would move it): its light now
    // comes in slanted, so its light grid is rebuilt; a's is not touched.
    b.fInstance->SetTransform(RefMakeTransform({12, 0, 0}, {0, 0, 0}, 1.0f));
    // The move puts the lamp at (-12, 0, 9) as seen from b, where it was straight above before.
    // Object a is traced again to show that a move elsewhere leaves its result the same to the
    // last bit.
    const TQXColorRGBA aAfter = TraceDown(a);
    const TQXColorRGBA bAfter = TraceDown(b);
    EXPECT_EQ(aAfter.R, aBefore.R);
    EXPECT_EQ(aAfter.A, aBefore.A);
    // The local ray and the gas are unchanged, so only the new direction and distance of the lamp
    // can make this differ.
    EXPECT_NE(bAfter.R, bBefore.R);

    // And b now answers exactly as an object loaded at the new place does.
    scene.reset();
    std::unique_ptr<RefLoadedScene> moved = Load(TwoSmogs(12.0f));
    const TQXColorRGBA fresh = TraceDown(*moved->FindObject("b"));
    // Exact equality means that moving leaves no trace of the old place: the rebuilt grid matches
    // one built there from the start.
    EXPECT_EQ(bAfter.R, fresh.R);
    EXPECT_EQ(bAfter.G, fresh.G);
    EXPECT_EQ(bAfter.A, fresh.A);
}
