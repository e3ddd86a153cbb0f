#include "refhost/components/RefParameterComponent.h"

#include <algorithm>
#include <vector>

RefParameterComponent* RefParameterComponent::Create(IQXClassFactory* factory, QXCOMErr* result) {
    RefParameterComponent* component = new RefParameterComponent;
    const QXCOMErr code = component->Aggregate(factory);
    if (result) *result = code;
    if (code != QX_S_OK) {
        delete component;
        return nullptr;
    }
    return component;
}

QXCOMErr RefParameterComponent::Aggregate(IQXClassFactory* factory) {
    if (!factory) return QX_E_UNEXPECTED;
    void* inner = nullptr;
    // The plug-in's AddRef and Release during creation come back here and cancel out.
    const QXCOMErr code = factory->CreateInstance(GetUnknown(), IID_IQXUnknown, &inner);
    if (code != QX_S_OK) return code;
    if (!inner) return QX_E_UNEXPECTED;
    fInner = static_cast<IQXUnknown*>(inner);
    return QX_S_OK;
}

QXCOMErr RefParameterComponent::AnswerInterface(IQXUnknown* view, void** out) {
    if (*out) {
        IQXUnknown* old = static_cast<IQXUnknown*>(*out);
        *out = nullptr;
        old->Release();
    }
    *out = view;
    AddRef();
    return QX_S_OK;
}

QXCOMErr RefParameterComponent::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_IQXUnknown) return AnswerInterface(GetUnknown(), out);
    if (iid == IID_IShParameterComponent)
        return AnswerInterface(static_cast<IShParameterComponent*>(this), out);
    // The plug-in object passes requests it does not answer back to us; such a
    // request, arriving while we are handing it to the plug-in, has no answer.
    thread_local std::vector<const RefParameterComponent*> tDelegating;
    const bool reentered =
        std::find(tDelegating.begin(), tDelegating.end(), this) != tDelegating.end();
    if (fInner && !fDestroying.load() && !reentered) {
        tDelegating.push_back(this);
        const QXCOMErr result = fInner->QueryInterface(iid, out);
        tDelegating.pop_back();
        return result;
    }
    if (*out) {
        IQXUnknown* old = static_cast<IQXUnknown*>(*out);
        *out = nullptr;
        old->Release();
    }
    return QX_E_NOINTERFACE;
}

uint32_t RefParameterComponent::AddRef() {
    return ++fRefCount;
}

uint32_t RefParameterComponent::Release() {
    // The plug-in object forwards its own Release here; while we are going away
    // that answer tells it to destroy itself.
    if (fDestroying.load()) return 0xFFFFFFFFu;
    const uint32_t count = --fRefCount;
    if (count != 0) return count;
    fDestroying = true;
    if (fInner) {
        IQXUnknown* inner = fInner;
        fInner = nullptr;
        inner->Release();
    }
    delete this;
    return 0;
}

QXCOMErr RefParameterComponent::ReceiveShaderArgument(void* argument) {
    fReceivedArguments.push_back(argument);
    return QX_S_OK;
}

IExDataExchanger* RefParameterComponent::GetDataExchanger() const {
    return BorrowInner<IExDataExchanger>(IID_IExDataExchanger);
}

void* RefParameterComponent::GetParameterBlock() const {
    IExDataExchanger* exchanger = GetDataExchanger();
    return exchanger ? exchanger->GetExtensionDataBuffer() : nullptr;
}

int32_t RefParameterComponent::GetParameterBlockSize() const {
    IExDataExchanger* exchanger = GetDataExchanger();
    return exchanger ? exchanger->GetParamsBufferSize() : 0;
}
