#include "HostRandomFixture.h"

#include "frame/QXUtilities.h"
#include "refhost/services/RefRandom.h"

void HostRandomTest::SetUp() {
    fHost = std::make_unique<RefHost>();
    fSavedShell = gShellUtilities;
    RefSetRandomSeed(1);
}

void HostRandomTest::TearDown() {
    // The host releases the utilities it installed; give it back what it set.
    gShellUtilities = fSavedShell;
    fHost.reset();
}

void HostRandomTest::RemoveHostUtilities() {
    gShellUtilities = nullptr;
}
