/*
 * Implements the stub host that modifiers meet in these tests. SetUp installs the stubs as the
 * module-wide utilities; the scene is then reached through the scene holder and master shaders
 * through the scene, and each object handed out gains a reference that must come back. TearDown
 * removes the utilities and checks the reference, object and block counts. Release does not delete
 * a stub, so its count can still be read at the end.
 */
#include "ModifierHostFixture.h"

#include "frame/TBasicUnknown.h"
#include "refhost/services/RefRandom.h"

namespace {

// Releases what the slot holds, then stores the object with a new reference, so *out must be null
// or a live object on entry. A null object empties the slot and returns QX_E_UNEXPECTED.
template <class T, class I> QXCOMErr HandOut(T* object, I** out) {
    if (*out) (*out)->Release();
    *out = object;
    if (object) object->AddRef();
    return object ? QX_S_OK : QX_E_UNEXPECTED;
}

} // namespace

int32_t StubShell::GetRandom() {
    return RefRandom();
}

void StubShell::SetRandomSeed(int32_t seed) {
    RefSetRandomSeed(seed);
}

QXCOMErr StubShell::CreateProgress(const TQXString&, IQXUnknown** progress, float) {
    if (progress) *progress = nullptr;
    return QX_E_NOTIMPL;
}

QXCOMErr StubResources::BeginComponentResources(int32_t kind, int32_t identifier, int32_t* token) {
    ++fBegun;
    fCurrentIsGas = kind == QXFourCC("prim") && identifier == QXFourCC("Fire");
    *token = 7;
    return QX_S_OK;
}

QXCOMErr StubResources::GetIndexedString(TQXString& text, int16_t list, int16_t index) {
    // Recorded before the check, so refused reads appear too; item 8 of list 300 is stored as
    // 300008.
    fItemsRead.push_back(list * 1000 + index);
    if (!fCurrentIsGas || list != 300 || index != 8) return QX_E_UNEXPECTED;
    text.FromText(kDefaultShaderName);
    return QX_S_OK;
}

void StubResources::EndComponentResources(int32_t token) {
    EXPECT_EQ(token, 7);
    ++fEnded;
    fCurrentIsGas = false;
}

QXCOMErr StubShader::GetValue(float& result, bool& fullArea, ShadingIn& in) {
    ++fCalls;
    fFullAreaIn = fullArea;
    fLastPoint = in.fPoint;
    fLastPointLoc = in.fPointLoc;
    // With fWritesValue off, the caller's result keeps its value although the call still reports
    // success.
    if (fWritesValue) result = fValue;
    return QX_S_OK;
}

QXCOMErr StubMasterShader::GetShader(I3DShShader** shader) {
    return HandOut(&fShader, shader);
}

QXCOMErr StubMasterShader::GetName(TQXString& name) {
    name.FromText(fName.c_str());
    return QX_S_OK;
}

QXCOMErr StubScene::GetLight(I3DShLight** light, int32_t) {
    QXReleaseOut(reinterpret_cast<void**>(light));
    return QX_E_UNEXPECTED;
}

// With equal names the first one added wins; a name not found empties the slot.
QXCOMErr StubScene::GetMasterShaderByName(I3DShMasterShader** master, const TQXString& name) {
    for (StubMasterShader* m : fMasters)
        if (m->fName == name.StrGet()) return HandOut(m, master);
    return HandOut(static_cast<I3DShMasterShader*>(nullptr), master);
}

QXCOMErr StubScene::GetTreeElementByName(I3DShTreeElement** element, const TQXString&) {
    QXReleaseOut(reinterpret_cast<void**>(element));
    return QX_E_UNEXPECTED;
}

QXCOMErr StubScene::GetCurrentCamera(I3DShCamera** camera) {
    QXReleaseOut(reinterpret_cast<void**>(camera));
    return QX_E_UNEXPECTED;
}

QXCOMErr StubScene::GetMasterShaderByIndex(I3DShMasterShader** master, int32_t index) {
    if (index < 0 || index >= GetMasterShadersCount())
        return HandOut(static_cast<I3DShMasterShader*>(nullptr), master);
    return HandOut(fMasters[static_cast<size_t>(index)], master);
}

I3DShSceneHolder* Stub3DUtilities::GetSceneHolder() {
    // This reference belongs to the caller; TearDown expects the holder's count back at 1.
    fHolder.AddRef();
    return &fHolder;
}

QXCOMErr Stub3DUtilities::Holder::GetHolderScene(I3DShScene** scene) {
    return HandOut(fScene, scene);
}

void ModifierHostTest::SetUp() {
    // Taken before the test makes anything, so objects already alive do not count as leaks in
    // TearDown.
    fObjectsBefore = gBasicComRefCount;
    RefSetRandomSeed(1);
    gMemoryUtilities = &fMemory;
    gShellUtilities = &fShell;
    gResourceUtilities = &fResources;
    fUtilities3D.fHolder.fScene = &fScene;
    gShell3DUtilities = &fUtilities3D;
}

void ModifierHostTest::TearDown() {
    gShell3DUtilities.Clear();
    gResourceUtilities = nullptr;
    gShellUtilities = nullptr;
    EXPECT_EQ(gBasicComRefCount, fObjectsBefore) << "components leaked";
    EXPECT_EQ(fMemory.LiveObjects(), 0) << "objects leaked";
    EXPECT_EQ(fMemory.LiveBlocks(), 0) << "heap blocks leaked";
    gMemoryUtilities = nullptr;
    // Every reference handed to a modifier came back.
    EXPECT_EQ(fUtilities3D.fRefCount, 1);
    EXPECT_EQ(fUtilities3D.fHolder.fRefCount, 1);
    EXPECT_EQ(fScene.fRefCount, 1);
    for (StubMasterShader* m : fOwnedMasters) {
        EXPECT_EQ(m->fRefCount, 1) << m->fName;
        EXPECT_EQ(m->fShader.fRefCount, 1) << m->fName;
        // Release only counts, so the masters made by AddMasterShader are freed here, after their
        // counts are read.
        delete m;
    }
}

StubMasterShader& ModifierHostTest::AddMasterShader(const char* name, float value) {
    StubMasterShader* m = new StubMasterShader;
    m->fName = name;
    m->fShader.fValue = value;
    fOwnedMasters.push_back(m);
    fScene.fMasters.push_back(m);
    return *m;
}
