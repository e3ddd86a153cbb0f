// Extension shaders: the host's shader interface over a data exchanger, with the
// answers every shader of this module gives. The host wraps a shader in its own
// shader component (the outer object) and reaches that component's services
// (its own colour, its parameter component) back through QueryInterface.
#pragma once

#include "frame/TBasicDataExchanger.h"
#include "host/ExtensionInterfaces.h"

class TBasicShader : public I3DExShader, public TBasicDataExchanger {
public:
    // Answers I3DExShader with the object itself, then the exchanger and IQXUnknown;
    // everything else goes to the outer object.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return TBasicUnknown::AddRef(); }
    uint32_t Release() override { return TBasicUnknown::Release(); }

    bool Reserved3(void*) override { return false; }
    bool Reserved5() override { return true; }
    bool Reserved7(void*) override { return false; }
    QXCOMErr Reserved8(void*, void*, void*, void*) override { return QX_E_NOTIMPL; }
    // Copies the local normal through and lets the outer shader colour the output.
    QXCOMErr DoShade(ShadingOut& out, ShadingIn& in) override;
    // Value shaders have no colour of their own: opaque black.
    float GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) override;
    void Reserved12(void*, void*) override {}
    void Reserved13(void*, void*) override {}
    void Reserved14(void*, void*) override {}
    void Reserved15(void*, void*) override {}
    float Reserved16(void*, void*) override { return 1.0f; }
    QXCOMErr Reserved17(void*, void*) override { return QX_E_NOTIMPL; }
    void Reserved18(void*) override {}
    bool Reserved19() override { return true; }
    bool Reserved20(void*, void*) override { return false; }
    int32_t Reserved21(void*, void*, int32_t& value) override;
    // Stores `in` into `out` with a reference of its own (null clears it).
    bool Reserved22(IQXUnknown** out, IQXUnknown* in, void*) override;
    // Passes the argument to the outer object's parameter component; throws
    // QX_E_NILPOINTER when there is none.
    QXCOMErr Reserved23(void* argument) override;
    bool Reserved24(void*) override { return false; }
    int32_t Reserved25(void*) override { return -1; }
    int32_t Reserved26() override { return 0; }
    int32_t Reserved27(void*) override { return 0; }
    QXCOMErr Reserved28(void*, void*) override { return QX_E_NOTIMPL; }
    void Reserved29(void*, void*) override {}
    void Reserved30(void*, void*, void*) override {}
    void Reserved31(void*, void*, void*) override {}
    void Reserved32(void*, void*, void*, void*) override {}
    void Reserved33(void*, void*, void*, void*) override {}
    void Reserved34(void*, void*, void*, void*) override {}
    void Reserved35(void*, void*, void*, void*) override {}
    bool Reserved36(void*) override { return true; }
    // Whether the outer shader reports the channel (bit channel mod 32 of its
    // channel word); false without an outer shader.
    bool HasShadingChannel(void*, int32_t& channel) override;
    QXCOMErr Reserved38(void*, void*, void*) override { return QX_E_NOTIMPL; }
    bool Reserved39(void*, void*, void*) override { return false; }
    // Releases and clears the out-pointer.
    void Reserved40(void*, void*, IQXUnknown** out) override;
    QXCOMErr Reserved41(void*) override { return QX_E_NOTIMPL; }
    void Reserved42(TVector3& out) override { out = TVector3(1.0f, 1.0f, 1.0f); }
    float Reserved43() override { return 1.0f; }
    QXCOMErr Reserved44(void*) override { return QX_E_NOTIMPL; }
};
