// RimRatio as the host meets it: the module loaded into a reference host, the
// shader aggregated in the host's shader component, and a scene with a camera
// and one surface instance to shade.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/ExtensionInterfaces.h"
#include "refhost/components/RefShaderComponent.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"
#include "rimratio/RimRatio.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

class RimRatioInScene : public testing::Test {
protected:
    // The camera sits here, looking at the origin.
    static constexpr TVector3 kCameraPosition{0.0f, 0.0f, 10.0f};

    void SetUp() override {
        fBaseline.Take(fHost.GetMemory());
        ASSERT_TRUE(fModule.Load(testsupport::ModulePath("RimRatio.so"), fHost.GetRoot()))
            << fModule.GetError();
        {
            TQXCountedPtr<IQXClassFactory> factory = fModule.GetFactory(CLSID_RimRatio);
            ASSERT_TRUE(factory);
            QXCOMErr code = QX_E_UNEXPECTED;
            fComponent = RefShaderComponent::Create(factory.Get(), &code);
            ASSERT_EQ(code, QX_S_OK);
        }
        ASSERT_NE(fComponent, nullptr);
        fShader = fComponent->GetExtensionShader();
        ASSERT_NE(fShader, nullptr);
        ASSERT_EQ(fComponent->GetParameterBlockSize(), static_cast<int32_t>(sizeof(RimRatioPMap)));
        fParams = static_cast<RimRatioPMap*>(fComponent->GetParameterBlock());
        ASSERT_NE(fParams, nullptr);

        fScene.Adopt(new RefScene);
        ASSERT_TRUE(fScene->GetCamera()->SetView(kCameraPosition, TVector3(0.0f, 0.0f, 0.0f),
                                                 TVector3(0.0f, 1.0f, 0.0f)));
        fSurface = fScene->AddInstance("Surface", nullptr, TTransform3D(), kRefInstanceKindMesh);
        fIn.fInstance = fSurface;
    }

    void TearDown() override {
        if (fComponent) {
            EXPECT_EQ(fComponent->Release(), 0u);
        }
        fComponent = nullptr;
        fScene.Clear();
        EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
        EXPECT_TRUE(fModule.Unload()) << fModule.GetError();
        EXPECT_TRUE(fBaseline.Unchanged(fHost.GetMemory()));
    }

    // Sets the block as the host does: write in place, then tell the component.
    void SetParams(float exponent, bool facingRatio) {
        fParams->fExponent = exponent;
        fParams->fFacingRatio = facingRatio;
        ASSERT_EQ(fComponent->GetDataExchanger()->ExtensionDataChanged(), QX_S_OK);
    }

    // The shader's value at a point with a normal; the return value goes to *returned.
    float ValueAt(const TVector3& point, const TVector3& normal, float* returned = nullptr,
                  bool* fullArea = nullptr) {
        fIn.fPoint = point;
        fIn.fNormal = normal;
        float value = -7.0f;
        bool full = false;
        const float answer = fShader->GetValue(value, full, fIn);
        if (returned) *returned = answer;
        if (fullArea) *fullArea = full;
        return value;
    }

    RefHost fHost; // declared first: outlives everything else
    RefModule fModule;
    RefShaderComponent* fComponent = nullptr;
    I3DExShader* fShader = nullptr; // the plug-in, through the component
    RimRatioPMap* fParams = nullptr;
    TQXCountedPtr<RefScene> fScene;
    RefInstance* fSurface = nullptr; // owned by the scene
    ShadingIn fIn;
    testsupport::MemoryBaseline fBaseline;
};
