// A small host for unit tests of the modifiers: counting memory, the reference
// random generator, gas resources with a default shader name, and a scene whose
// master shaders return constants. Installed as the module-wide utilities for
// each test and removed afterwards, when it also checks that nothing leaked.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/QXCountedPtr.h"
#include "frame/QXString.h"
#include "frame/QXUtilities.h"
#include "frame/TBasicUnknown.h"
#include "host/HostUtilities.h"
#include "host/Scene.h"
#include "host/Shading.h"
#include "refhost/memory/RefMemoryUtilities.h"
#include "support/Near.h"

// Reference counting of a host object that the test owns: counted, never deleted.
template <class I> class StubUnknown : public I {
public:
    QXCOMErr QueryInterface(const QXGUID&, void** out) override {
        QXReleaseOut(out);
        return QX_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++fRefCount); }
    uint32_t Release() override { return static_cast<uint32_t>(--fRefCount); }
    int32_t fRefCount = 1;
};

class StubShell : public StubUnknown<IShUtilities> {
public:
    int32_t GetRandom() override;
    void SetRandomSeed(int32_t seed) override;
    QXCOMErr CreateProgress(const TQXString&, IQXUnknown** progress, float) override;
    void AdvanceProgress(IQXUnknown*, float) override {}
    void EndProgress(IQXUnknown*) override {}
    bool IsAbortRequested() override { return false; }
};

// The gas resources: item 8 of list 300 names the default shader.
class StubResources : public StubUnknown<IShResourceUtilities> {
public:
    QXCOMErr BeginComponentResources(int32_t kind, int32_t identifier, int32_t* token) override;
    QXCOMErr GetIndexedString(TQXString& text, int16_t list, int16_t index) override;
    void EndComponentResources(int32_t token) override;

    static constexpr const char* kDefaultShaderName = "Gas noise shader";
    int32_t fBegun = 0;
    int32_t fEnded = 0;
    bool fCurrentIsGas = false;
    std::vector<int> fItemsRead; // list·1000 + index of each read
};

// A shader of constant value that records what it was handed.
class StubShader : public StubUnknown<I3DShShader> {
public:
    QXCOMErr GetShadingFlags(ShadingFlags& flags) override {
        flags = ShadingFlags();
        return QX_S_OK;
    }
    QXCOMErr GetValue(float& result, bool& fullArea, ShadingIn& in) override;
    QXCOMErr GetColor(TQXColorRGBA&, bool&, ShadingIn&) override { return QX_E_NOTIMPL; }

    float fValue = 0.0f;
    bool fWritesValue = true;
    int32_t fCalls = 0;
    bool fFullAreaIn = true;
    TVector3 fLastPoint;
    TVector3 fLastPointLoc;
};

class StubMasterShader final : public StubUnknown<I3DShMasterShader> {
public:
    QXCOMErr GetShader(I3DShShader** shader) override;
    QXCOMErr GetName(TQXString& name) override;

    std::string fName;
    StubShader fShader;
};

class StubScene : public StubUnknown<I3DShScene> {
public:
    float GetUnitScale() override { return 1.0f; }
    int32_t GetLightCount() override { return 0; }
    QXCOMErr GetLight(I3DShLight** light, int32_t) override;
    QXCOMErr GetMasterShaderByName(I3DShMasterShader** master, const TQXString& name) override;
    QXCOMErr GetTreeElementByName(I3DShTreeElement** element, const TQXString&) override;
    QXCOMErr GetCurrentCamera(I3DShCamera** camera) override;
    int32_t GetMasterShadersCount() override { return static_cast<int32_t>(fMasters.size()); }
    QXCOMErr GetMasterShaderByIndex(I3DShMasterShader** master, int32_t index) override;
    int32_t GetTreeElementCount() override { return 0; }
    I3DShTreeElement* GetTreeElementByIndex(int32_t) override { return nullptr; }

    std::vector<StubMasterShader*> fMasters;
};

class Stub3DUtilities : public StubUnknown<I3DShUtilities> {
public:
    I3DShSceneHolder* GetSceneHolder() override;

    class Holder : public StubUnknown<I3DShSceneHolder> {
    public:
        QXCOMErr GetHolderScene(I3DShScene** scene) override;
        StubScene* fScene = nullptr;
    };
    Holder fHolder;
};

class ModifierHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a master shader of constant value to the scene.
    StubMasterShader& AddMasterShader(const char* name, float value);

    RefMemoryUtilities fMemory;
    StubShell fShell;
    StubResources fResources;
    Stub3DUtilities fUtilities3D;
    StubScene fScene;
    std::vector<StubMasterShader*> fOwnedMasters;

private:
    int32_t fObjectsBefore = 0;
};

// Owns the creation reference of a modifier made with new (host memory).
template <class T> class ModifierRef {
public:
    ModifierRef() : fObject(new T) {}
    ~ModifierRef() {
        if (fObject) fObject->Release();
    }
    ModifierRef(const ModifierRef&) = delete;
    ModifierRef& operator=(const ModifierRef&) = delete;

    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    T* Get() const { return fObject; }

private:
    T* fObject;
};

// The parameter block of a modifier, as the host sees it.
template <class PMap, class T> PMap& BlockOf(T& modifier) {
    return *static_cast<PMap*>(modifier.GetExtensionDataBuffer());
}

// A four-character code from a text known only at run time.
inline int32_t FourCC(const char* s) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}

// Deforms p and returns the lookup point.
template <class T> TVector3 Deform(T& modifier, const TVector3& p) {
    TVector3 out(-999.0f, -999.0f, -999.0f);
    modifier.DeformPoint(p, out);
    return out;
}
