// Plug-in objects aggregated in host components: the plug-in forwards AddRef,
// Release and unanswered queries to its outer object and destroys itself when
// the outer object goes away; and the reference-count underflow that reaches the
// host as the frame's exception.
#include <gtest/gtest.h>

#include <cstring>

#include "common/GasClassIDs.h"
#include "frame/QXException.h"
#include "host/ExtensionInterfaces.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/components/RefShaderComponent.h"
#include "rimratio/RimRatioClassIDs.h"
#include "tests/module/ModuleTestSupport.h"

namespace {

using moduletest::LoadedModuleTest;

class ShaderAggregation : public LoadedModuleTest {
protected:
    const char* ModuleFile() const override { return "RimRatio.so"; }

    RefShaderComponent* CreateComponent() {
        TQXCountedPtr<IQXClassFactory> factory = Factory(CLSID_RimRatio);
        QXCOMErr code = QX_E_UNEXPECTED;
        RefShaderComponent* component = RefShaderComponent::Create(factory.Get(), &code);
        EXPECT_EQ(code, QX_S_OK);
        return component;
    }
};

TEST_F(ShaderAggregation, CreationLeavesTheOuterCountUnchanged) {
    RefShaderComponent* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetRefCount(), 1u);
    ASSERT_NE(component->GetInner(), nullptr);
    EXPECT_NE(component->GetInner(), component->GetUnknown());
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE);
    EXPECT_EQ(component->Release(), 0u);
}

TEST_F(ShaderAggregation, PlugInForwardsAddRefAndReleaseToTheOuterObject) {
    RefShaderComponent* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    I3DExShader* shader = component->GetExtensionShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->AddRef(), 2u) << "the answer is the outer object's count";
    EXPECT_EQ(component->GetRefCount(), 2u);
    EXPECT_EQ(shader->Release(), 1u);
    EXPECT_EQ(component->GetRefCount(), 1u);
    component->Release();
}

TEST_F(ShaderAggregation, OuterDelegatesPlugInInterfacesAndPlugInDelegatesTheRest) {
    RefShaderComponent* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    I3DExShader* shader = component->GetExtensionShader();
    ASSERT_NE(shader, nullptr);

    // Through the outer object: the plug-in's own interfaces.
    {
        TQXCountedPtr<I3DExShader> viaOuter;
        ASSERT_EQ(component->QueryInterface(IID_I3DExShader, viaOuter.GetOutVoid()), QX_S_OK);
        EXPECT_EQ(viaOuter.Get(), shader);
        TQXCountedPtr<IExDataExchanger> exchanger;
        ASSERT_EQ(component->QueryInterface(IID_IExDataExchanger, exchanger.GetOutVoid()), QX_S_OK);
        EXPECT_EQ(exchanger->GetParamsBufferSize(), 8);
        EXPECT_EQ(component->GetRefCount(), 3u);
    }
    EXPECT_EQ(component->GetRefCount(), 1u);

    // Through the plug-in: what it does not answer comes from the outer object.
    {
        TQXCountedPtr<I3DShShader> hostShader;
        ASSERT_EQ(shader->QueryInterface(IID_I3DShShader, hostShader.GetOutVoid()), QX_S_OK);
        EXPECT_EQ(hostShader.Get(), static_cast<I3DShShader*>(component));
        TQXCountedPtr<IShParameterComponent> parameter;
        ASSERT_EQ(shader->QueryInterface(IID_IShParameterComponent, parameter.GetOutVoid()),
                  QX_S_OK);
        EXPECT_EQ(parameter.Get(), static_cast<IShParameterComponent*>(component));
        // IQXUnknown is the plug-in's own identity, not the outer object's.
        TQXCountedPtr<IQXUnknown> identity;
        ASSERT_EQ(shader->QueryInterface(IID_IQXUnknown, identity.GetOutVoid()), QX_S_OK);
        EXPECT_EQ(identity.Get(), component->GetInner());
        EXPECT_EQ(component->GetRefCount(), 4u);
    }
    EXPECT_EQ(component->GetRefCount(), 1u);

    // Nobody answers: both refuse, clear the slot and keep the count.
    void* slot = nullptr;
    EXPECT_EQ(shader->QueryInterface(IID_I3DExGeometricPrimitive, &slot), QX_E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(component->QueryInterface(IID_I3DExGeometricPrimitive, &slot), QX_E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(component->GetRefCount(), 1u);
    component->Release();
}

TEST_F(ShaderAggregation, ReleasingTheOuterObjectDestroysThePlugIn) {
    const int64_t objects = fHost.GetMemory().LiveObjects();
    RefShaderComponent* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(fHost.GetMemory().LiveObjects(), objects + 1) << "the plug-in object, factory gone";
    EXPECT_EQ(component->Release(), 0u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
    EXPECT_EQ(fHost.GetMemory().LiveObjects(), objects);
}

TEST_F(ShaderAggregation, LastReleaseThroughAPlugInInterfaceDestroysBoth) {
    RefShaderComponent* component = CreateComponent();
    ASSERT_NE(component, nullptr);
    IExDataExchanger* exchanger = nullptr;
    ASSERT_EQ(component->QueryInterface(IID_IExDataExchanger, reinterpret_cast<void**>(&exchanger)),
              QX_S_OK);
    EXPECT_EQ(component->Release(), 1u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE);
    // The plug-in forwards to the outer object, which goes away and answers the
    // plug-in's own forwarded Release with 0xFFFFFFFF.
    EXPECT_EQ(exchanger->Release(), 0u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
}

TEST_F(ShaderAggregation, UnknownClassMakesNoComponent) {
    TQXCountedPtr<IQXClassFactory> factory;
    constexpr QXGUID unknown = {0x0BADC0DE, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    ASSERT_EQ(fModule.GetClassObject(unknown, IID_IQXClassFactory, factory.GetOutVoid()), QX_S_OK);
    QXCOMErr code = QX_S_OK;
    EXPECT_EQ(RefShaderComponent::Create(factory.Get(), &code), nullptr);
    EXPECT_EQ(code, QX_E_UNEXPECTED);
}

// Release on an object whose destructor has run while its storage stayed. The
// sanitizer's dynamic-type check would report the call itself, which is the
// very misuse the count check in the module guards against.
__attribute__((no_sanitize("vptr"))) uint32_t ReleaseDestroyed(IQXUnknown* object) {
    return object->Release();
}

TEST_F(ShaderAggregation, ReleaseBelowZeroThrowsTheFrameExceptionIntoTheHost) {
    // After its clean-up the module has no memory utilities, so a destroyed object's
    // storage stays with the host; a further Release finds the count at 0 and
    // must throw instead of destroying the object a second time.
    I3DExShader* shader = nullptr;
    ASSERT_EQ(fModule.CreateInstance(CLSID_RimRatio, nullptr, IID_I3DExShader,
                                     reinterpret_cast<void**>(&shader)),
              QX_S_OK);
    ASSERT_EQ(fModule.CleanUp(), QX_S_OK);
    EXPECT_EQ(shader->Release(), 0u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
    void* dispatch = nullptr;
    std::memcpy(&dispatch, static_cast<void*>(shader), sizeof dispatch);
    if (!dispatch) {
        // Builds with the dynamic-type sanitizer wipe a destroyed object's dispatch table.
        fHost.GetMemory().FreeObject(shader);
        GTEST_SKIP() << "destroyed objects cannot be called in this build";
    }

    int32_t errorCode = 0;
    const char* file = "unset";
    int32_t line = -1;
    try {
        ReleaseDestroyed(shader);
        ADD_FAILURE() << "no exception";
    } catch (const TQXException& error) {
        errorCode = error.fErrorCode;
        file = error.what();
        line = error.fLine;
    }
    EXPECT_EQ(errorCode, QX_E_REFCOUNTUNDERFLOW);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 0);
    // The shader is the start of its allocation; the host takes the storage back.
    fHost.GetMemory().FreeObject(shader);
}

class ModifierAggregation : public LoadedModuleTest {
protected:
    const char* ModuleFile() const override { return "Gas.so"; }
};

TEST_F(ModifierAggregation, ParameterComponentLeadsToTheModifierAndItsBlock) {
    TQXCountedPtr<IQXClassFactory> factory = Factory(CLSID_Twist);
    ASSERT_TRUE(factory);
    QXCOMErr code = QX_E_UNEXPECTED;
    RefParameterComponent* component = RefParameterComponent::Create(factory.Get(), &code);
    ASSERT_EQ(code, QX_S_OK);
    ASSERT_NE(component, nullptr);
    factory.Clear();

    // A gas primitive finds the modifier behind the host component by the private identifier.
    {
        TQXCountedPtr<IQXUnknown> modifier;
        EXPECT_EQ(component->QueryInterface(CLSID_VolumeModifier, modifier.GetOutVoid()), QX_S_OK);
        EXPECT_TRUE(modifier);
        TQXCountedPtr<I3DExDataComponent> data;
        EXPECT_EQ(component->QueryInterface(IID_I3DExDataComponent, data.GetOutVoid()), QX_S_OK);
        TQXCountedPtr<IShParameterComponent> self;
        ASSERT_EQ(data->QueryInterface(IID_IShParameterComponent, self.GetOutVoid()), QX_S_OK);
        EXPECT_EQ(self.Get(), static_cast<IShParameterComponent*>(component));
        EXPECT_EQ(component->GetRefCount(), 4u);
    }
    EXPECT_NE(component->GetParameterBlock(), nullptr);
    EXPECT_GT(component->GetParameterBlockSize(), 0);
    EXPECT_EQ(component->GetRefCount(), 1u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE);
    EXPECT_EQ(component->Release(), 0u);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
}

} // namespace
