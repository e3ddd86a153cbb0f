// The component plumbing every concrete volume modifier shares.
#pragma once

#include <cstdint>

#include "common/BasicVolumeModifier.h"

// A volume modifier whose persisted parameters are one block of type PMap,
// handed to the host in place.
template <class PMap> class TVolumeModifier : public BasicVolumeModifier {
public:
    // Every modifier counts references by the same rule; the destructor is virtual
    // in BasicVolumeModifier, so the object is destroyed as its own class.
    uint32_t Release() override { return ReleaseAs(this); }
    void* GetExtensionDataBuffer() override { return &fData; }
    int32_t GetParamsBufferSize() const override { return static_cast<int32_t>(sizeof(PMap)); }

protected:
    TVolumeModifier() = default;

    PMap fData;
};
