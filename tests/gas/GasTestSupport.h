// Fixtures for the gas tests: an in-process host (the module's code linked into
// the test, its internals reachable) and the loaded Gas module reached as a host
// reaches it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "frame/QXModule.h"
#include "frame/QXUtilities.h"
#include "gas/GasBase.h"
#include "gas/GasPresets.h"
#include "gas/Smog.h"
#include "refhost/scene/RefScene.h"
#include "refhost/scene/RefShaders.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

// A float's bit pattern: results that must match bit for bit are compared so.
inline uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A reference host with a current scene; at the end every block and object the
// test allocated through the host has been given back.
class GasHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        fHost = std::make_unique<RefHost>();
        fScene = new RefScene;
        fHost->SetCurrentScene(fScene->GetHolder());
        fBaseline.Take(fHost->GetMemory());
    }

    void TearDown() override {
        fHost->SetCurrentScene(nullptr);
        fScene->Release();
        fScene = nullptr;
        EXPECT_TRUE(fBaseline.Unchanged(fHost->GetMemory()));
        fHost.reset();
    }

    std::unique_ptr<RefHost> fHost;
    RefScene* fScene = nullptr;
    testsupport::MemoryBaseline fBaseline;
};

// The Gas code linked into the test, with its module-wide state (the gradient
// table) built as the module's start-up would build it.
class InProcessGasTest : public GasHostTest {
public:
    // The march along the local x axis through the middle of the cube, with an
    // incoming colour.
    static TQXColorRGBA TraceAlongX(GasBase* gas, const TQXColorRGBA& incoming, float y = 0.0f,
                                    float z = 0.0f);

protected:
    void SetUp() override {
        GasHostTest::SetUp();
        Extension3DInit(fHost->GetRoot());
    }

    void TearDown() override {
        Extension3DCleanup();
        GasHostTest::TearDown();
    }

    // A new primitive, owned by the returned pointer's single reference.
    template <class T> T* Make() {
        T* object = new T;
        EXPECT_NE(object, nullptr);
        return object;
    }
};

inline TQXColorRGBA InProcessGasTest::TraceAlongX(GasBase* gas, const TQXColorRGBA& incoming,
                                                  float y, float z) {
    {
        const float size = gas->fData.fSize;
        Ray3D ray;
        ray.fOrigin = TVector3(-2.0f * size, y, z);
        ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        TQXColorRGBA color = incoming;
        const double tIn = size, tOut = 3.0 * size;
        gas->TraceRay(ray, ray, tIn, tOut, color, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        return color;
    }
}

// One Smog with its defaults, in an in-process host.
class InProcessSmogTest : public InProcessGasTest {
protected:
    void SetUp() override {
        InProcessGasTest::SetUp();
        fSmog = Make<Smog>();
    }
    void TearDown() override {
        fSmog->Release();
        InProcessGasTest::TearDown();
    }
    // One ray brings the derived state up to date, as the host's first ray would.
    void Prepare() { TraceAlongX(fSmog, TQXColorRGBA(0, 0, 0, 0)); }

    Smog* fSmog = nullptr;
};

// Writes a value into a parameter block at a byte offset.
// One density sample or one shaped source value with a fresh ray state, as a
// single ray would take it.
inline float DensityAt(GasBase* gas, const TVector3& p) {
    GasRayState ray = gas->NewRayState();
    return gas->GetLocalDensity(p, ray);
}
inline float GasValueAt(GasBase* gas, const TVector3& n) {
    GasRayState ray = gas->NewRayState();
    return gas->GetGasValue(n, ray);
}

template <class T> void WriteField(void* block, size_t offset, const T& value) {
    std::memcpy(static_cast<char*>(block) + offset, &value, sizeof(T));
}
template <class T> T ReadField(const void* block, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(block) + offset, sizeof(T));
    return value;
}

// The Gas module loaded by the reference host, with a current scene.
class LoadedGasTest : public GasHostTest {
protected:
    void SetUp() override {
        GasHostTest::SetUp();
        ASSERT_TRUE(fModule.Load(testsupport::ModulePath("Gas.so"), fHost->GetRoot()))
            << fModule.GetError();
    }

    void TearDown() override {
        fScene->ClearInstances();
        EXPECT_TRUE(fModule.Unload()) << fModule.GetError();
        GasHostTest::TearDown();
    }

    template <class T> TQXCountedPtr<T> Create(const QXGUID& classID, const QXGUID& iid) {
        QXCOMErr result = QX_S_OK;
        TQXCountedPtr<T> object = fModule.Create<T>(classID, iid, &result);
        EXPECT_EQ(result, QX_S_OK);
        return object;
    }

    RefModule fModule;
};
