// A Gas module loaded into a reference host with a current scene, a primitive
// made through the module's factory and its panel built from the host's panel
// resources. After each test the panel is gone, nothing of the module is alive,
// no block is leaked and the scene holds no reference taken by a part.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/GasClassIDs.h"
#include "frame/QXArray.h"
#include "frame/QXString.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/panel/RefPanel.h"
#include "refhost/panel/RefPanelResources.h"
#include "refhost/scene/RefScene.h"
#include "refhost/scene/RefShaders.h"
#include "tests/module/ModuleTestSupport.h"

namespace editortest {

constexpr int32_t FourCC(const char (&s)[5]) {
    return QXFourCC(s);
}

// Offsets in the common gas block.
constexpr size_t kDensityShaderName = 80, kDensitySource = 112, kColorRampFlags = 240,
                 kColorShaderName = 376, kColorSource = 408, kDensityRampFlags = 412,
                 kModifierList = 544;

class PanelTest : public moduletest::LoadedModuleTest {
protected:
    const char* ModuleFile() const override { return "Gas.so"; }

    void SetUp() override {
        LoadedModuleTest::SetUp();
        fScene.Adopt(new RefScene());
        fHost.SetCurrentScene(fScene->GetHolder());
        fSceneRefs = fScene->GetRefCount();
        fModules.fGas = &fModule;
    }

    void TearDown() override {
        fPanel.reset();
        EXPECT_EQ(fScene->GetRefCount(), fSceneRefs) << "a part kept a reference to the scene";
        fPrimitive.Clear();
        fHost.SetCurrentScene(nullptr);
        fScene->ClearInstances();
        fScene.Clear();
        LoadedModuleTest::TearDown();
    }

    void AddShaders(std::vector<std::string> names) {
        for (const std::string& name : names) {
            TQXCountedPtr<RefConstantShader> shader;
            shader.Adopt(new RefConstantShader(0.5f, TQXColorRGBA(1, 1, 1, 1)));
            fScene->AddMasterShader(name, shader.Get());
        }
    }

    // A primitive of the class and its panel (from the resources, or from parts).
    RefPanel& Open(const char* className, const nlohmann::ordered_json* parts = nullptr) {
        const RefClassInfo* info = RefFindClass(className);
        EXPECT_NE(info, nullptr);
        fPrimitive = fModule.Create<IExDataExchanger>(info->fClassID, IID_IExDataExchanger);
        EXPECT_TRUE(fPrimitive);
        RefPanelTarget target;
        target.fClass = info;
        target.fExchanger = fPrimitive.Get();
        fPanel = parts ? std::make_unique<RefPanel>(target, fModules, *parts)
                       : std::make_unique<RefPanel>(target, fModules);
        fPanel->Show();
        return *fPanel;
    }

    void* Block() const { return fPrimitive->GetExtensionDataBuffer(); }
    template <class V> V Field(size_t offset) const {
        V value;
        std::memcpy(&value, static_cast<const uint8_t*>(Block()) + offset, sizeof value);
        return value;
    }
    template <class V> void SetField(size_t offset, const V& value) {
        std::memcpy(static_cast<uint8_t*>(Block()) + offset, &value, sizeof value);
    }
    std::string TextField(size_t offset) const {
        const TQXString& text =
            *reinterpret_cast<const TQXString*>(static_cast<const uint8_t*>(Block()) + offset);
        return std::string(text.StrGet(), text.GetByteLength());
    }

    RefHostPart* Part(const char* name) {
        RefHostPart* part = fPanel->Find(name);
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    // A popup's items; separators as "-".
    std::vector<std::string> Items(const char* name) {
        std::vector<std::string> items;
        for (const RefPopupItem& item : Part(name)->GetItems())
            items.push_back(item.fSeparator ? "-" : item.fText);
        return items;
    }

    RefModules fModules;
    TQXCountedPtr<RefScene> fScene;
    int32_t fSceneRefs = 0;
    TQXCountedPtr<IExDataExchanger> fPrimitive;
    std::unique_ptr<RefPanel> fPanel;
};

inline const std::vector<std::string> kNoiseNames = {"Plasma", "Turbulence", "Ridged Multifractal",
                                                     "Sum"};

} // namespace editortest
