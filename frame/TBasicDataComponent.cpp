/*
 * Answers queries for I3DExDataComponent and passes other identifiers on to TBasicDataExchanger.
 */
#include "frame/TBasicDataComponent.h"

QXCOMErr TBasicDataComponent::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_I3DExDataComponent)
        return AnswerInterface(static_cast<I3DExDataComponent*>(this), out);
    return TBasicDataExchanger::QueryInterface(iid, out);
}
