// Looks: every look loads as a scene object on its own; an object's own keys win
// over its look's; an unknown look or a class that differs is refused by key path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RefTestSupport.h"
#include "refhost/loader/RefLooks.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

using Json = nlohmann::ordered_json;

// Loads the gas module against a host of its own for each test. Scenes are held by local pointers
// in the test bodies, so they are gone before TearDown unloads the module.
class Looks : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a module.
        ASSERT_TRUE(fGas.Load(ModulePath("Gas.so"), fHost.GetRoot())) << fGas.GetError();
    }
    void TearDown() override { EXPECT_TRUE(fGas.Unload()); }
    std::unique_ptr<RefLoadedScene> Load(const std::string& text) {
        return RefLoadScene(RefParseJson(text, "scene.json"), fHost, {&fGas, nullptr});
    }

    // Members are destroyed in reverse order, so the host outlives the module that was given its
    // root.
    RefHost fHost;
    RefModule fGas;
};

TEST_F(Looks, EveryLookLoadsWithoutWarningsAndTheTenAskedForExist) {
    for (const char* name : {"cumulus", "stratus", "thick-smoke", "thin-smoke", "candle",
                             "campfire", "torch", "fog-bank", "steam", "dust"})
        EXPECT_NE(RefFindLook(name), nullptr) << name;
    for (const RefLook& look : RefLooks()) {
        EXPECT_FALSE(look.fDescription.empty()) << look.fName;
        // The name is pasted into the JSON as it is, so it must not hold characters that need
        // escaping.
        std::unique_ptr<RefLoadedScene> scene =
            Load(R"({"objects": [{"name": "a", "look": ")" + look.fName + R"("}]})");
        ASSERT_EQ(scene->fObjects.size(), 1u);
        EXPECT_EQ(scene->fObjects[0].fPrimitive.fClass->fName, look.fBody["class"]) << look.fName;
        // The message is evaluated only when the check fails, so the first warning is not read
        // from an empty list.
        EXPECT_TRUE(scene->fWarnings.empty()) << look.fName << ": " << scene->fWarnings[0];
    }
}

TEST_F(Looks, TheObjectsOwnParamsPresetsAndModifiersWin) {
    const Json object = Json::parse(R"({"name": "a", "look": "campfire",
        "params": {"fDensity": 1.5}, "modifiers": [{"class": "Twist"}]})");
    // Params are merged key by key: the object's density stays while the look supplies the flame
    // stretch. Modifiers are replaced as a whole list, not appended to.
    const Json applied = RefApplyLook(object, "objects[0]");
    EXPECT_EQ(applied["class"], "Fire");
    EXPECT_EQ(applied["params"]["fDensity"], 1.5);
    EXPECT_EQ(applied["params"]["fFlameStretch"],
              RefFindLook("campfire")->fBody["params"]["fFlameStretch"]);
    EXPECT_EQ(applied["modifiers"], Json::parse(R"([{"class": "Twist"}])"));
    // The look key is used up by the merge.
    EXPECT_FALSE(applied.contains("look"));
    // Without modifiers of its own the object takes the look's.
    const Json plain = RefApplyLook(Json::parse(R"({"name": "a", "look": "campfire"})"), "o");
    EXPECT_EQ(plain["modifiers"], RefFindLook("campfire")->fBody["modifiers"]);
}

TEST_F(Looks, AnUnknownLookOrAnotherClassIsRefusedByKeyPath) {
    struct Case {
        const char* fObject;
        const char* fError;
    };
    const Case cases[] = {
        {R"({"name": "a", "look": "cumulos"})",
         "objects[0].look: unknown look \"cumulos\" (did you mean `cumulus`?)"},
        {R"({"name": "a", "look": 3})", "objects[0].look: expected a string"},
        {R"({"name": "a", "look": "cumulus", "class": "Smog"})",
         "objects[0].class: the look \"cumulus\" is a Clouds"},
        {R"({"name": "a", "look": "cumulus", "params": {"fDensty": 1}})",
         "objects[0].params.fDensty: unknown parameter of Clouds"},
    };
    for (const Case& c : cases) {
        try {
            // The first literal is made a string because two character pointers cannot be joined
            // with a plus.
            Load(std::string(R"({"objects": [)") + c.fObject + "]}");
            ADD_FAILURE() << c.fObject << " was accepted";
        } catch (const RefSceneError& error) {
            // Looks for the text anywhere in the message, so wording around it is allowed, but the
            // key path and the reason must stand together as listed.
            EXPECT_NE(std::string(error.what()).find(c.fError), std::string::npos) << error.what();
        }
    }
}

} // namespace
