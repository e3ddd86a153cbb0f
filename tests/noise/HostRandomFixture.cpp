#include "HostRandomFixture.h"

#include "frame/QXUtilities.h"
#include "refhost/RefRandom.h"

QXCOMErr StubShellUtilities::QueryInterface(const QXGUID& iid, void** out) {
    if (!out) return QX_E_NOINTERFACE;
    if (iid == IID_IQXUnknown || iid == IID_IShUtilities) {
        AddRef();
        *out = this;
        return QX_S_OK;
    }
    return QX_E_NOINTERFACE;
}

int32_t StubShellUtilities::GetRandom() {
    return RefRandom();
}

void StubShellUtilities::SetRandomSeed(int32_t seed) {
    RefSetRandomSeed(seed);
}

QXCOMErr StubShellUtilities::CreateProgress(const TQXString&, IQXUnknown** progress, float) {
    if (progress) *progress = nullptr;
    return QX_E_NOTIMPL;
}

void HostRandomTest::SetUp() {
    fSavedShell = gShellUtilities;
    gShellUtilities = &fShell;
    RefSetRandomSeed(1);
}

void HostRandomTest::TearDown() {
    gShellUtilities = fSavedShell;
}

void HostRandomTest::RemoveHostUtilities() {
    gShellUtilities = nullptr;
}
