#include "frame/TBasicObjectFactory.h"

#include "frame/QXModule.h"

QXCOMErr TBasicObjectFactory::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_IQXClassFactory)
        return AnswerInterface(static_cast<IQXClassFactory*>(this), out);
    return TBasicUnknown::QueryInterface(iid, out);
}

QXCOMErr TBasicObjectFactory::CreateInstance(IQXUnknown* outer, const QXGUID& iid, void** out) {
    TBasicUnknown* object = MakeCOMObject(fClassID);
    if (!object) return QX_E_UNEXPECTED;
    object->SetOuterUnknown(outer);
    const QXCOMErr result = object->QueryInterface(iid, out);
    if (result != QX_S_OK) object->SetOuterUnknown(nullptr);
    // A failed query destroys the object here. Aggregated, the query's reference and
    // this release both went to the outer object, and the object keeps its creation
    // reference, which the outer object gives up when it goes away.
    object->Release();
    return result;
}

TBasicUnknown* MakeCOMObject(const QXGUID& classID) {
    for (size_t i = 0; i < gClassTableSize; ++i) {
        if (gClassTable[i].fClassID == classID) return gClassTable[i].fCreate();
    }
    return nullptr;
}
