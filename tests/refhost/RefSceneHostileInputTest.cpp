// Scene text a careless or hostile hand wrote: deep nesting refused before it can
// exhaust the stack, and key paths that stay one printable line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RefTestSupport.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

class HostileScene : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fGas.Load(ModulePath("Gas.so"), fHost.GetRoot())) << fGas.GetError();
    }
    void TearDown() override { EXPECT_TRUE(fGas.Unload()); }

    // The error a scene text gives, or "(no error)".
    std::string ErrorOf(const std::string& text) {
        try {
            RefLoadScene(RefParseJson(text, "scene.json"), fHost, {&fGas, nullptr});
        } catch (const RefSceneError& error) {
            return error.what();
        }
        return "(no error)";
    }

    RefHost fHost;
    RefModule fGas;
};

namespace {

std::string Nested(int levels, char open, char close) {
    return std::string(size_t(levels), open) + std::string(size_t(levels), close);
}

} // namespace

// 70,000 levels overflowed the stack of the release build, 5,000 that of the
// sanitizer build.
TEST_F(HostileScene, DeepNestingIsRefusedAtTheDocumentedDepth) {
    const std::string tooDeep = "scene.json: line 1: nesting too deep (more than " +
                                std::to_string(kRefMaxJsonDepth) + " levels)";
    EXPECT_EQ(ErrorOf(Nested(70000, '[', ']')), tooDeep);
    EXPECT_EQ(ErrorOf(Nested(5000, '[', ']')), tooDeep);
    EXPECT_EQ(ErrorOf("{\"image\": " + Nested(kRefMaxJsonDepth, '[', ']') + "}"), tooDeep);
    EXPECT_EQ(ErrorOf("\n\n{\"a\":" + std::string(100, '{')), // unterminated, still deep
              "scene.json: line 3: nesting too deep (more than " +
                  std::to_string(kRefMaxJsonDepth) + " levels)");

    // At the limit the document is parsed and judged on what it says.
    EXPECT_EQ(ErrorOf("{\"image\": " + Nested(kRefMaxJsonDepth - 1, '[', ']') + "}"),
              "image: expected an object");
    // Brackets inside strings are text, escaped quotes included.
    EXPECT_EQ(ErrorOf("{\"objects\": [{\"name\": \"\\\"" + std::string(200, '[') +
                      "\", \"class\": \"Smog\"}]}"),
              "(no error)");
}

// Found by the fuzzer: nlohmann reports such a number as out of range, not as a
// syntax error, and the exception escaped as a failure (exit 1) instead of bad input.
TEST_F(HostileScene, NumbersBeyondADoubleAreMalformedJson) {
    EXPECT_EQ(ErrorOf(R"({"unitScale": 1e99999})"),
              "scene.json: unitScale: malformed JSON: number overflow parsing '1e99999'");
    EXPECT_EQ(ErrorOf(R"({"image": {"width": 3.141e3815927}})"),
              "scene.json: image.width: malformed JSON: number overflow parsing '3.141e3815927'");
}

// A key with a newline split the one error line; an empty key printed ": unknown key".
TEST_F(HostileScene, UnusualKeysAreQuotedAndEscapedInKeyPaths) {
    const struct {
        const char* scene;
        const char* error;
    } cases[] = {
        {R"({"bad\nkey": 1})", R"(["bad?key"]: unknown key)"},
        {R"({"": 1})", R"([""]: unknown key)"},
        {R"({"image": {"wid th": 4}})", R"(image["wid th"]: unknown key (did you mean `width`?))"},
        {R"({"objects": [{"name": "g", "class": "Smog", "params": {"f\tDensity": 1}}]})",
         R"(objects[0].params["f?Density"]: unknown parameter of Smog (did you mean `fDensity`?); )"
         "see `gasrender params Smog`"},
        {R"({"objects": [{"name": "g", "class": "Smog", "params": {"fDensty": 1}}]})",
         "objects[0].params.fDensty: unknown parameter of Smog (did you mean `fDensity`?); see "
         "`gasrender params Smog`"},
        {R"({"objects": [{"name": "g", "class": "Smog", "9lives": 1}]})",
         R"(objects[0]["9lives"]: unknown key)"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.scene);
        EXPECT_EQ(error, c.error) << c.scene;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A camera beyond about 1.8e18 made the ray tracer abort the process at the first
// ray that reached a mesh; the loader refuses coordinates past its documented reach.
TEST_F(HostileScene, CameraCoordinatesBeyondTheRayTracersReachAreRefused) {
    const std::string reach = "beyond the ray tracer's reach (allowed: -1e+15 … 1e+15 scene units)";
    const struct {
        const char* fCamera;
        std::string fError;
    } cases[] = {
        {R"({"position": [2e18, 0, 0]})", "camera.position[0]: " + reach},
        {R"({"position": [0, -30, 0], "target": [0, 0, -1e16]})", "camera.target[2]: " + reach},
        {R"({"up": [0, 1e30, 1]})", "camera.up[1]: " + reach},
        {R"({"type": "orthographic", "height": 1e20})",
         "camera.height: expected a height greater than 0 and at most 1e+15 scene units (the ray "
         "tracer's reach)"},
        {R"({"type": "orthographic", "height": 0})",
         "camera.height: expected a height greater than 0 and at most 1e+15 scene units (the ray "
         "tracer's reach)"},
        {R"({"position": [1e15, -1e15, 0], "target": [-1e15, 1e15, 0]})", "(no error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(std::string(R"({"meshes": [{"name": "m", "shape": "box"}], "camera": )") +
                          c.fCamera + "}"),
                  c.fError)
            << c.fCamera;
}

// A count of spheres no scene means (each density sample visits every sphere).
TEST_F(HostileScene, SphereCountsBeyondTheTablesBoundAreRefused) {
    const std::string scene =
        R"({"objects": [{"name": "c", "class": "Clouds", "params": {"fSphereCount": )";
    EXPECT_EQ(ErrorOf(scene + "20000}}]}"),
              "objects[0].params.fSphereCount: 20000 is out of range (allowed: 0 … 10000)");
    EXPECT_EQ(ErrorOf(scene + "2147483648}}]}"),
              "objects[0].params.fSphereCount: expected an integer from -2147483648 to 2147483647");
    EXPECT_EQ(ErrorOf(scene + "10000}}]}"), "(no error)");
}

// A directory named as a mesh file says so (it was reported as "no faces").
TEST_F(HostileScene, ADirectoryAsAMeshFileIsNamedAsOne) {
    EXPECT_EQ(ErrorOf(R"({"meshes": [{"name": "m", "file": "/"}]})"),
              "meshes[0].file: /: is a directory, not a mesh file");
}
