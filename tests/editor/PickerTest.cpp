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
    // The kind number is spliced in between two raw string pieces, so kind 1 yields "Type": 1. The
    // one blank item is what the popup shows until it is pressed.
    return Json::parse(R"([
      {"id": "Pop0", "kind": "popup", "part": "ShaderPopupPart", "attributes": {"Type": )" +
                       std::to_string(kind) + R"(}, "items": [""]}])");
}

} // namespace

class Pickers : public PanelTest {};

// All three kinds are run against the same two master shaders, so the layouts differ only in what
// follows the scene's names.
TEST_F(Pickers, ShaderPopupLayoutsByKind) {
    AddShaders({"A", "B"});
    const struct {
        int fKind;
        // Expected rows in popup order, with "-" standing for a separator as Items() renders it.
        // Kind 2 still ends in a separator although no entry follows it.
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
        // The depth must be back at zero after the press, so a resource scope opened while filling
        // the popup has to be closed again.
        EXPECT_EQ(fHost.GetResourceDepth(), 0);
        // Open() replaces the primitive before it replaces the panel, so without this reset the
        // old panel would outlast the fixture's reference to its primitive.
        fPanel.reset();
    }
}

// The separator stays even with nothing above it, so the first noise sits at index 1, not 0.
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
    // The children are found under the ids that the remaining steps use to read the chosen name
    // and source number.
    ASSERT_NE(fPanel->Find("CoSo"), nullptr);
    ASSERT_NE(fPanel->Find("CoSN"), nullptr);

    fPanel->Press("ShaP");
    EXPECT_EQ(Items("ShaP"), (std::vector<std::string>{"A", "B", "-", "None"}));
    // Indices are zero-based and count separators: in A, B, "-", None, index 1 is B and index 3 is
    // None.
    fPanel->Choose("ShaP", 1);
    EXPECT_EQ(Part("CoSN")->GetText(), "B");
    EXPECT_EQ(Part("CoSo")->GetNumber(), 0.0);
    // The choice is checked twice, in the panel's children and in the primitive's block, because a
    // child could show the value without it reaching the data.
    EXPECT_EQ(TextField(kColorShaderName), "B");
    EXPECT_EQ(Field<int32_t>(kColorSource), 0);
    // A choice puts the popup back to its single blank item, which is why the list has to be
    // filled by another press before the next choice.
    EXPECT_EQ(Items("ShaP"), std::vector<std::string>{""});

    fPanel->Press("ShaP");
    fPanel->Choose("ShaP", 3); // the tail entry
    EXPECT_EQ(TextField(kColorShaderName), "None");
    EXPECT_EQ(Field<int32_t>(kColorSource), 1);
}

// The popup is left filled after the press. If the chooser took the number child's message for a
// choice, the list would fall back to the blank item or the chooser would be invalidated again.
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
    // Index 0 is the separator here, since no mesh precedes it, so None is at 1.
    fPanel->Choose("MesP", 1);
    EXPECT_EQ(Part("MeNa")->GetText(), "None");
    EXPECT_EQ(Part("MeID")->GetNumber(), 1.0);
    EXPECT_EQ(Items("MesP"), std::vector<std::string>{""});
}

TEST_F(Pickers, PartsMadeWithoutASceneLeaveThePopupsAlone) {
    fHost.SetCurrentScene(nullptr);
    // Clearing the current scene can change the scene's reference count, so the baseline that
    // TearDown compares against is taken again.
    fSceneRefs = fScene->GetRefCount();
    // The shader goes into a scene that is no longer current. The popups stay blank for want of a
    // current scene, not for want of shaders.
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
    // Neither group has a name or number child to receive the choice, and neither popup has a Type
    // attribute.
    const Json parts = Json::parse(R"([
      {"id": "Ctrl", "kind": "group", "part": "GasCommonPart", "children": [
        {"id": "ShPo", "kind": "popup", "part": "ShaderPopupPart", "items": [""]}]},
      {"id": "CoCh", "kind": "group", "part": "ShaderChooserPart", "children": [
        {"id": "ShaP", "kind": "popup", "part": "ShaderPopupPart", "items": [""]}]}])");
    Open("Smog", &parts);
    // The name is remembered instead of spelled out, so the test does not depend on the
    // primitive's default.
    const std::string name = TextField(kDensityShaderName);
    fPanel->Press("ShPo");
    fPanel->Choose("ShPo", 0);
    EXPECT_EQ(TextField(kDensityShaderName), name);
    // The popup is still reset although the choice had nowhere to go.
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
        // Reached only if Apply returns normally; FAIL then leaves the test. An exception of
        // another type is not caught here.
        FAIL() << "expected a failure";
    } catch (const RefPanelFailure& failure) {
        // Only the code is searched for, so the rest of the message may change freely.
        EXPECT_NE(std::string(failure.what()).find("0x80010005"), std::string::npos)
            << failure.what();
    }
}

namespace {

// A scene of hand-made elements, for the mesh popup's rule: instances of kind 1
// with a facet mesh of at least one facet and a 3D object are meshes.
class TestObject final : public TRefUnknown<I3DShObject> {
    void* FindInterface(const QXGUID& iid) override {
        return iid == IID_IQXUnknown || iid == IID_I3DShObject ? static_cast<I3DShObject*>(this)
                                                               : nullptr;
    }
};

class TestElement final : public TRefUnknown<I3DShTreeElement, I3DShInstance> {
public:
    TestElement(const std::string& name, int32_t kind, uint32_t facets, bool withObject)
        : fName(name), fKind(kind), fWithObject(withObject) {
        // Only the count is set, so a part under test can judge the mesh by its number of facets
        // but has no facet data to walk.
        fMesh.fFacetCount = facets;
    }
    QXCOMErr GetGlobalTransform3D(TTransform3D& transform) override {
        transform = TTransform3D();
        return QX_S_OK;
    }
    QXCOMErr GetName(TQXString& name) override {
        name.FromText(fName.c_str());
        return QX_S_OK;
    }
    int32_t GetInstanceKind() override { return fKind; }
    QXCOMErr GetSceneDocument(I3DShDocument**) override { return QX_E_NOTIMPL; }
    QXCOMErr GetInstanceBoundingBox(TBBox3D&, int32_t, int32_t) override { return QX_E_NOTIMPL; }
    bool IntersectRay(RayHitQuery&) override { return false; }
    // Never null, so an element without facets is ruled out by its count and not by a missing
    // mesh. The mesh belongs to the element and lives no longer than it.
    const FacetMesh* GetRenderingFacetMesh() override { return &fMesh; }
    // Each call makes a new object whose first reference passes to the caller, who must release
    // it.
    I3DShObject* Get3DObject() override { return fWithObject ? new TestObject : nullptr; }

private:
    void* FindInterface(const QXGUID& iid) override {
        // IQXUnknown is answered through the tree element base every time. The two bases have
        // different addresses, and an object's identity pointer must be the same for each query.
        if (iid == IID_IQXUnknown || iid == IID_I3DShTreeElement)
            return static_cast<I3DShTreeElement*>(this);
        if (iid == IID_I3DShInstance) return static_cast<I3DShInstance*>(this);
        return nullptr;
    }

    std::string fName;
    int32_t fKind;
    bool fWithObject;
    FacetMesh fMesh;
};

// Scene and holder are one object with one reference count, so a single count check covers
// references taken through either interface.
class TestScene final : public TRefUnknown<I3DShScene, I3DShSceneHolder> {
public:
    // The list keeps its own reference, as the caller's ends with its local pointer.
    void Add(TestElement* element) { fElements.emplace_back(element); }

    float GetUnitScale() override { return 1.0f; }
    int32_t GetLightCount() override { return 0; }
    QXCOMErr GetLight(I3DShLight**, int32_t) override { return QX_E_UNEXPECTED; }
    QXCOMErr GetMasterShaderByName(I3DShMasterShader**, const TQXString&) override {
        return QX_E_UNEXPECTED;
    }
    QXCOMErr GetTreeElementByName(I3DShTreeElement**, const TQXString&) override {
        return QX_E_UNEXPECTED;
    }
    QXCOMErr GetCurrentCamera(I3DShCamera**) override { return QX_E_UNEXPECTED; }
    int32_t GetMasterShadersCount() override { return 0; }
    QXCOMErr GetMasterShaderByIndex(I3DShMasterShader**, int32_t) override {
        return QX_E_UNEXPECTED;
    }
    int32_t GetTreeElementCount() override { return static_cast<int32_t>(fElements.size()); }
    // The index is not checked and must lie between 0 and the count minus one. The added reference
    // is the caller's to release.
    I3DShTreeElement* GetTreeElementByIndex(int32_t index) override {
        I3DShTreeElement* element = fElements[static_cast<size_t>(index)].Get();
        element->AddRef();
        return element;
    }
    QXCOMErr GetHolderScene(I3DShScene** scene) override {
        RefStoreOut<I3DShScene>(scene, this);
        return QX_S_OK;
    }

private:
    void* FindInterface(const QXGUID& iid) override {
        if (iid == IID_IQXUnknown || iid == IID_I3DShScene) return static_cast<I3DShScene*>(this);
        if (iid == IID_I3DShSceneHolder) return static_cast<I3DShSceneHolder*>(this);
        return nullptr;
    }

    std::vector<TQXCountedPtr<I3DShTreeElement>> fElements;
};

} // namespace

TEST_F(Pickers, MeshPopupListsMeshesAndTheChooserWritesNameAndSource) {
    TQXCountedPtr<TestScene> scene;
    scene.Adopt(new TestScene);
    auto add = [&](const char* name, int32_t kind, uint32_t facets, bool object) {
        TQXCountedPtr<TestElement> element;
        element.Adopt(new TestElement(name, kind, facets, object));
        scene->Add(element.Get());
    };
    // Each of the three rejected elements breaks just one condition, so dropping any one check
    // from the rule would let a name into the list.
    add("rock", 1, 12, true);
    add("volume", 2, 12, true);  // not a mesh kind
    add("flat", 1, 0, true);     // no facets
    add("orphan", 1, 12, false); // no object
    add("tree", 1, 40, true);
    fHost.SetCurrentScene(static_cast<I3DShSceneHolder*>(scene.Get()));
    // Taken after the host received the scene, so the host's own reference is part of the
    // baseline.
    const int32_t sceneRefs = scene->GetRefCount();
    // The panel is opened only now because parts made without a scene leave their popups unfilled.
    Open("Smog");

    const struct {
        int32_t fIndex;
        const char* fName;
        // The indices are popup rows, not scene positions: tree is row 1 but element 4 in the
        // scene. Row 2 is the separator and is skipped.
        int32_t fSource;
    } choices[] = {{0, "rock", 0}, {1, "tree", 0}, {3, "None", 1}};
    for (const auto& c : choices) {
        fPanel->Press("MesP");
        EXPECT_EQ(Items("MesP"), (std::vector<std::string>{"rock", "tree", "-", "None"}));
        fPanel->Choose("MesP", c.fIndex);
        EXPECT_EQ(Part("MeNa")->GetText(), c.fName);
        EXPECT_EQ(TextField(120), c.fName);                   // fMeshName
        EXPECT_EQ(Field<int32_t>(152), c.fSource) << c.fName; // fShapeSource
        EXPECT_EQ(Items("MesP"), std::vector<std::string>{""});
    }
    // The parts must be gone before the count is compared, since they may hold the scene while
    // they live.
    fPanel.reset();
    EXPECT_EQ(scene->GetRefCount(), sceneRefs);
    // The fixture's baseline was measured with its scene current in the host, so that state is
    // restored for TearDown. It also detaches the host from the local scene.
    fHost.SetCurrentScene(fScene->GetHolder());
}

TEST_F(Pickers, MeshPopupListsTheMeshesOfALoadedScene) {
    // The reference host's meshes are kind-1 instances with facets and an object,
    // listed after the gas objects; hidden meshes shape gas too, so they count.
    auto addMesh = [&](const char* name, RefMeshGeometry geometry, bool visible) {
        TQXCountedPtr<RefMeshInstance> mesh;
        mesh.Adopt(new RefMeshInstance(fScene.Get(), name, std::move(geometry), TTransform3D()));
        mesh->SetVisible(visible);
        fScene->AddMesh(mesh.Get());
    };
    // The hidden mesh is added first and expected first, which checks both that it counts and that
    // scene order is kept.
    addMesh("bottle", RefMakeSphere(8), false);
    addMesh("floor", RefMakePlane(), true);
    Open("Smog");
    fPanel->Press("MesP");
    EXPECT_EQ(Items("MesP"), (std::vector<std::string>{"bottle", "floor", "-", "None"}));
    fPanel->Choose("MesP", 0);
    EXPECT_EQ(TextField(120), "bottle"); // fMeshName
    EXPECT_EQ(Field<int32_t>(152), 0);   // fShapeSource: the mesh
}
