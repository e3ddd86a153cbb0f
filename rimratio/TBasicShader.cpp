#include "rimratio/TBasicShader.h"

#include "frame/QXCountedPtr.h"
#include "frame/QXException.h"
#include "host/Editing.h"
#include "host/Shading.h"

QXCOMErr TBasicShader::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_I3DExShader) return AnswerInterface(static_cast<I3DExShader*>(this), out);
    return TBasicDataExchanger::QueryInterface(iid, out);
}

QXCOMErr TBasicShader::DoShade(ShadingOut& out, ShadingIn& in) {
    // Asking ourselves reaches the host's component that wraps us.
    TQXCountedPtr<I3DShShader> outerShader;
    QueryInterface(IID_I3DShShader, outerShader.GetOutVoid());
    out.fChangedNormalLoc = in.fNormalLoc;
    if (outerShader) {
        out.fCoverage = 1.0f;
        outerShader->GetColor(out.fColor, out.fFullAreaDone, in);
    }
    return QX_S_OK;
}

float TBasicShader::GetColor(TQXColorRGBA& result, bool&, ShadingIn&) {
    result = TQXColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    return 1.0f;
}

int32_t TBasicShader::Reserved21(void*, void*, int32_t& value) {
    value = 0;
    return 1;
}

bool TBasicShader::Reserved22(IQXUnknown** out, IQXUnknown* in, void*) {
    // Reference the new interface before letting go of the old one, in case they
    // are the same object and the slot held its last reference.
    if (in) in->AddRef();
    IQXUnknown* old = *out;
    *out = in;
    if (old) old->Release();
    return true;
}

QXCOMErr TBasicShader::Reserved23(void* argument) {
    TQXCountedPtr<IShParameterComponent> component;
    QueryInterface(IID_IShParameterComponent, component.GetOutVoid());
    if (!component) QX_THROW(QX_E_NILPOINTER);
    // The component's answer is passed back as ours.
    return component->ReceiveShaderArgument(argument);
}

bool TBasicShader::HasShadingChannel(void*, int32_t& channel) {
    TQXCountedPtr<I3DShShader> outerShader;
    QueryInterface(IID_I3DShShader, outerShader.GetOutVoid());
    if (!outerShader) return false;
    ShadingFlags flags;
    flags.fNeeds = 0;
    flags.fChannels = 0xFFFF;
    outerShader->GetShadingFlags(flags);
    outerShader.Clear();
    const uint32_t bit = static_cast<uint32_t>(channel) & 31u;
    return ((static_cast<uint32_t>(flags.fChannels) >> bit) & 1u) != 0;
}

void TBasicShader::Reserved40(void*, void*, IQXUnknown** out) {
    QXReleaseOut(reinterpret_cast<void**>(out));
}
