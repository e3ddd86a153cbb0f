// The reference host's shader component: a parameter component whose plug-in
// object is an extension shader. The host's renderers and the plug-in itself
// (which asks its outer object for I3DShShader) see the shader through it.
#pragma once

#include "host/Shading.h"
#include "refhost/components/RefParameterComponent.h"

class RefShaderComponent final : public RefParameterComponent, public I3DShShader {
public:
    // A component around a new extension shader of the factory's class. The caller
    // owns the one reference of the result; null when the factory made nothing
    // (its code is stored in *result when given).
    static RefShaderComponent* Create(IQXClassFactory* factory, QXCOMErr* result = nullptr);

    // I3DShShader, IShParameterComponent and IQXUnknown answered here; the rest
    // (I3DExShader, IExDataExchanger, …) by the plug-in.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return RefParameterComponent::AddRef(); }
    uint32_t Release() override { return RefParameterComponent::Release(); }

    // The extension shader's flags, with the host's own channels added to the
    // channel word.
    QXCOMErr GetShadingFlags(ShadingFlags& flags) override;
    // Forwarded to the extension shader: QX_S_OK when the shader reports a result
    // (a non-zero return), QX_S_FALSE otherwise.
    QXCOMErr GetValue(float& result, bool& fullArea, ShadingIn& in) override;
    // The host's own colour when one is set, else the extension shader's.
    QXCOMErr GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) override;

    // Host side.
    // The extension shader (not referenced), or null when the plug-in is not one.
    I3DExShader* GetExtensionShader() const { return fExtensionShader; }
    void SetOwnColor(const TQXColorRGBA& color) {
        fOwnColor = color;
        fHasOwnColor = true;
    }
    void ClearOwnColor() { fHasOwnColor = false; }
    // Channels the host component provides itself (bits of the channel word).
    void SetOwnChannels(uint16_t channels) { fOwnChannels = channels; }

private:
    RefShaderComponent() = default;
    ~RefShaderComponent() override = default;

    I3DExShader* fExtensionShader = nullptr; // the plug-in's view, not referenced
    TQXColorRGBA fOwnColor;
    bool fHasOwnColor = false;
    uint16_t fOwnChannels = 0;
};
