#include "frame/TBasicDataExchanger.h"

QXCOMErr TBasicDataExchanger::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == IID_IExDataExchanger)
        return AnswerInterface(static_cast<IExDataExchanger*>(this), out);
    return TBasicUnknown::QueryInterface(iid, out);
}

QXCOMErr TBasicDataExchanger::Clone(IExDataExchanger** result, IQXUnknown*) {
    // The frame defines no result code for the default: the host's copying of
    // components must not depend on it. Say plainly that nothing was copied.
    QXReleaseOut(reinterpret_cast<void**>(result));
    return QX_E_NOTIMPL;
}
