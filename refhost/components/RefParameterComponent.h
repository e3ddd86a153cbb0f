// The reference host's parameter component: the host object that wraps a plug-in
// component (a volume modifier, a shader) as the inner object of an aggregate.
// It answers the host's own interfaces and hands every other request to the
// plug-in object, so that the plug-in's interfaces (its data exchanger, the
// private identifiers one plug-in object uses to find another) are reached
// through the host object.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/Editing.h"
#include "host/ExtensionInterfaces.h"

struct RefClassInfo;

class RefParameterComponent : public IShParameterComponent {
public:
    // A component around a new plug-in object of the factory's class. The caller
    // owns the one reference of the result; null when the factory made nothing
    // (its code is stored in *result when given).
    static RefParameterComponent* Create(IQXClassFactory* factory, QXCOMErr* result = nullptr);

    RefParameterComponent(const RefParameterComponent&) = delete;
    RefParameterComponent& operator=(const RefParameterComponent&) = delete;

    // IQXUnknown and IShParameterComponent answered here; the rest by the plug-in.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override;
    // At zero the component marks itself as going away, so that the plug-in
    // object's forwarded Release is answered with 0xFFFFFFFF and the plug-in
    // destroys itself, then deletes itself.
    uint32_t Release() override;

    // Records the argument; the tests read it back.
    QXCOMErr ReceiveShaderArgument(void* argument) override;

    // Host side.
    IQXUnknown* GetUnknown() { return static_cast<IShParameterComponent*>(this); }
    // The plug-in object's IQXUnknown (not referenced; lives as long as this component).
    IQXUnknown* GetInner() const { return fInner; }
    // The plug-in's exchanger (not referenced), or null.
    IExDataExchanger* GetDataExchanger() const;
    // The plug-in's parameter block and its size in bytes (null and 0 without an exchanger).
    void* GetParameterBlock() const;
    int32_t GetParameterBlockSize() const;
    uint32_t GetRefCount() const { return fRefCount.load(); }
    const std::vector<void*>& GetReceivedArguments() const { return fReceivedArguments; }
    // The class the host made the plug-in object of (from its parameter tables), so
    // that a component found in a modifier list can be named and saved; null when
    // the creator did not say.
    void SetClassInfo(const RefClassInfo* info) { fClassInfo = info; }
    const RefClassInfo* GetClassInfo() const { return fClassInfo; }

protected:
    RefParameterComponent() = default;
    virtual ~RefParameterComponent() = default;

    // Asks the factory for the plug-in object with this component as its outer object.
    QXCOMErr Aggregate(IQXClassFactory* factory);

    // An interface of the plug-in object without keeping a reference: the query's
    // reference went to this component, and is given back at once.
    template <class T> T* BorrowInner(const QXGUID& iid) const {
        if (!fInner) return nullptr;
        void* view = nullptr;
        if (fInner->QueryInterface(iid, &view) != QX_S_OK || !view) return nullptr;
        static_cast<IQXUnknown*>(view)->Release();
        return static_cast<T*>(view);
    }

    // The answer of a matched QueryInterface: releases what *out held, stores the
    // view and takes a reference on the component.
    QXCOMErr AnswerInterface(IQXUnknown* view, void** out);

private:
    // The host may take and drop references from several rendering threads.
    std::atomic<uint32_t> fRefCount{1};
    std::atomic<bool> fDestroying{false};
    IQXUnknown* fInner = nullptr; // the plug-in object's creation reference
    std::vector<void*> fReceivedArguments;
    const RefClassInfo* fClassInfo = nullptr; // a static table row
};
