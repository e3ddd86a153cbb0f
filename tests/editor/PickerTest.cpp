// The shader and mesh pickers in host panels: popup layouts filled from the
// scene, choices written into the bound name and number children, and the
// behaviour without children, scene or a text popup.
#include <gtest/gtest.h>

#include "PanelFixture.h"

using namespace editortest;
using Json = nlohmann::ordered_json;

namespace {

// A panel with one shader popup of the kind and a shader chooser around one.
Json PopupPanel(int kind) {
    return Json::parse(R"([
      {"id": "Pop0", "kind": "popup", "part": "ShaderPopupPart", "attributes": {"Type": )" +
                       std::to_string(kind) + R"(}, "items": [""]}])");
}

} // namespace

class Pickers : public PanelTest {};

TEST_F(Pickers, ShaderPopupLayoutsByKind) {
    AddShaders({"A", "B"});
    const struct {
        int fKind;
        std::vector<std::string> fItems;
    } cases[] = {
        {0, {"A", "B", "-", "Plasma", "Turbulence", "Ridged Multifractal", "Sum"}},
        {1, {"A", "B", "-", "None"}},
        {2, {"A", "B", "-"}},
    };
    for (const auto& c : cases) {
        const Json parts = PopupPanel(c.fKind);
        Open("Smog", &parts);
        fPanel->Press("Pop0");
        EXPECT_EQ(Items("Pop0"), c.fItems) << "kind " << c.fKind;
        EXPECT_EQ(fHost.GetResourceDepth(), 0);
        fPanel.reset();
    }
}

TEST_F(Pickers, ShaderPopupWithoutMasterShadersListsSeparatorAndNoises) {
    Open("Clouds");
    fPanel->Press("ShPo");
    std::vector<std::string> expected = {"-"};
    expected.insert(expected.end(), kNoiseNames.begin(), kNoiseNames.end());
    EXPECT_EQ(Items("ShPo"), expected);
}

TEST_F(Pickers, ShaderChooserRenamesItsChildrenAndWritesTheChoice) {
    AddShaders({"A", "B"});
    Open("Smog");
    // The template's children carry the attributes' ids now.
    EXPECT_EQ(fPanel->Find("PaID"), nullptr);
    EXPECT_EQ(fPanel->Find("ShNa"), nullptr);
    ASSERT_NE(fPanel->Find("CoSo"), nullptr);
    ASSERT_NE(fPanel->Find("CoSN"), nullptr);

    fPanel->Press("ShaP");
    EXPECT_EQ(Items("ShaP"), (std::vector<std::string>{"A", "B", "-", "None"}));
    fPanel->Choose("ShaP", 1);
    EXPECT_EQ(Part("CoSN")->GetText(), "B");
    EXPECT_EQ(Part("CoSo")->GetNumber(), 0.0);
    EXPECT_EQ(TextField(kColorShaderName), "B");
    EXPECT_EQ(Field<int32_t>(kColorSource), 0);
    EXPECT_EQ(Items("ShaP"), std::vector<std::string>{""});

    fPanel->Press("ShaP");
    fPanel->Choose("ShaP", 3); // the tail entry
    EXPECT_EQ(TextField(kColorShaderName), "None");
    EXPECT_EQ(Field<int32_t>(kColorSource), 1);
}

TEST_F(Pickers, ChooserIgnoresAnotherChildsMessage) {
    AddShaders({"A"});
    Open("Smog");
    fPanel->Press("ShaP");
    const std::vector<std::string> offered = Items("ShaP");
    const int32_t invalidations = Part("CoCh")->GetInvalidationCount();
    fPanel->Set("CoSo", 0); // a value message from the number child
    EXPECT_EQ(Items("ShaP"), offered);
    EXPECT_EQ(Part("CoCh")->GetInvalidationCount(), invalidations);
    EXPECT_EQ(Field<int32_t>(kColorSource), 0);
}

TEST_F(Pickers, MeshPopupListsOnlyMeshesWithFacets) {
    Open("Clouds");
    // A volume instance and a mesh-kind instance without facets are no meshes.
    fScene->AddInstance("cloud", fPrimitive.Get(), TTransform3D());
    fScene->AddInstance("empty", fPrimitive.Get(), TTransform3D(), kRefInstanceKindMesh);
    fPanel->Press("MesP");
    EXPECT_EQ(Items("MesP"), (std::vector<std::string>{"-", "None"}));
    fPanel->Choose("MesP", 1);
    EXPECT_EQ(Part("MeNa")->GetText(), "None");
    EXPECT_EQ(Part("MeID")->GetNumber(), 1.0);
    EXPECT_EQ(Items("MesP"), std::vector<std::string>{""});
}

TEST_F(Pickers, PartsMadeWithoutASceneLeaveThePopupsAlone) {
    fHost.SetCurrentScene(nullptr);
    fSceneRefs = fScene->GetRefCount();
    AddShaders({"A"});
    Open("Smog");
    fPanel->Press("ShPo");
    fPanel->Press("ShaP");
    EXPECT_EQ(Items("ShPo"), std::vector<std::string>{""});
    EXPECT_EQ(Items("ShaP"), std::vector<std::string>{""});
    // Without a scene the chooser keeps its template ids.
    EXPECT_NE(fPanel->Find("PaID"), nullptr);
}

TEST_F(Pickers, ChoicesWithoutTheirChildrenWriteNothingAndCrashNothing) {
    AddShaders({"A", "B"});
    const Json parts = Json::parse(R"([
      {"id": "Ctrl", "kind": "group", "part": "GasCommonPart", "children": [
        {"id": "ShPo", "kind": "popup", "part": "ShaderPopupPart", "items": [""]}]},
      {"id": "CoCh", "kind": "group", "part": "ShaderChooserPart", "children": [
        {"id": "ShaP", "kind": "popup", "part": "ShaderPopupPart", "items": [""]}]}])");
    Open("Smog", &parts);
    const std::string name = TextField(kDensityShaderName);
    fPanel->Press("ShPo");
    fPanel->Choose("ShPo", 0);
    EXPECT_EQ(TextField(kDensityShaderName), name);
    EXPECT_EQ(Items("ShPo"), std::vector<std::string>{""});
    fPanel->Press("ShaP");
    fPanel->Choose("ShaP", 1);
    EXPECT_EQ(Items("ShaP"), std::vector<std::string>{""});
}

TEST_F(Pickers, DensitySourceFromAPartThatIsNoPopupIsANilPointer) {
    const Json parts = Json::parse(R"([
      {"id": "Ctrl", "kind": "group", "part": "GasCommonPart", "children": [
        {"id": "ShPo", "kind": "number"}]}])");
    Open("Smog", &parts);
    try {
        fPanel->Apply(Json::parse(R"({"set": "ShPo", "value": 1})"));
        FAIL() << "expected a failure";
    } catch (const RefPanelFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("0x80010005"), std::string::npos)
            << failure.what();
    }
}
