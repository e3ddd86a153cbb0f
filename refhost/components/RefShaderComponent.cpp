/*
 * Puts the host's shading interface in front of an extension shader. Creation aggregates the
 * plug-in object and stores its I3DExShader view; the flag, value and colour calls then go through
 * that stored pointer. Without such a view they answer QX_E_NOTIMPL, except that a colour set by
 * the host is still returned.
 */
#include "refhost/components/RefShaderComponent.h"

RefShaderComponent* RefShaderComponent::Create(IQXClassFactory* factory, QXCOMErr* result) {
    RefShaderComponent* component = new RefShaderComponent;
    const QXCOMErr code = component->Aggregate(factory);
    if (result) *result = code;
    if (code != QX_S_OK) {
        delete component;
        return nullptr;
    }
    // Shaders are called per sample from many threads: look the plug-in's view up once.
    component->fExtensionShader = component->BorrowInner<I3DExShader>(IID_I3DExShader);
    return component;
}

QXCOMErr RefShaderComponent::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_I3DShShader) return AnswerInterface(static_cast<I3DShShader*>(this), out);
    return RefParameterComponent::QueryInterface(iid, out);
}

QXCOMErr RefShaderComponent::GetShadingFlags(ShadingFlags& flags) {
    I3DExShader* shader = GetExtensionShader();
    const QXCOMErr result = shader ? shader->GetShadingFlags(flags) : QX_E_NOTIMPL;
    // Added even when the plug-in has no shader view or reported an error, so flags can change
    // while the result is a failure.
    flags.fChannels |= fOwnChannels;
    return result;
}

QXCOMErr RefShaderComponent::GetValue(float& result, bool& fullArea, ShadingIn& in) {
    I3DExShader* shader = GetExtensionShader();
    if (!shader) return QX_E_NOTIMPL;
    return shader->GetValue(result, fullArea, in) != 0.0f ? QX_S_OK : QX_S_FALSE;
}

QXCOMErr RefShaderComponent::GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) {
    // The host's colour bypasses the plug-in altogether, and fullArea keeps the value the caller
    // passed in.
    if (fHasOwnColor) {
        result = fOwnColor;
        return QX_S_OK;
    }
    I3DExShader* shader = GetExtensionShader();
    if (!shader) return QX_E_NOTIMPL;
    return shader->GetColor(result, fullArea, in) != 0.0f ? QX_S_OK : QX_S_FALSE;
}
