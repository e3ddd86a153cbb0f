// Displaces the gas by a noise value times a fixed vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/QXCountedPtr.h"
#include "frame/QXString.h"
#include "host/Shading.h"
#include "modifiers/TVolumeModifier.h"
#include "noise/TNoiseBase.h"

// Parameter block of the noise modifier, as the host stores it.
struct NoisePMap {
    TVector3 fAmplitude{1.0f, 1.0f, 1.0f};      // displacement per unit of noise
    float fSize = 20.0f;                        // percent; noise space = 100/fSize × cube space
    TVector3 fAxisSize{100.0f, 100.0f, 100.0f}; // percent, per noise-space axis
    TVector3 fOffset{0.0f, 0.0f, 0.0f};         // noise space
    TVector3 fRotation{0.0f, 0.0f, 0.0f};       // degrees about Z, Y, X (in this order of storage)
    int32_t fSeed = 0;
    TQXDynamicString fShaderName; // master shader used instead of the noise
    int32_t fUseBuiltInNoise = 1; // used as a flag
    int32_t fPadding = 0;
};
static_assert(sizeof(NoisePMap) == 96, "NoisePMap is 96 bytes");
// The block holds a string object, so it is not standard-layout; its offsets are
// still fixed by the 64-bit ABI and checked here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(NoisePMap, fAmplitude) == 0 && offsetof(NoisePMap, fSize) == 12 &&
                  offsetof(NoisePMap, fAxisSize) == 16 && offsetof(NoisePMap, fOffset) == 28 &&
                  offsetof(NoisePMap, fRotation) == 40 && offsetof(NoisePMap, fSeed) == 52 &&
                  offsetof(NoisePMap, fShaderName) == 56 &&
                  offsetof(NoisePMap, fUseBuiltInNoise) == 88,
              "NoisePMap layout");
#pragma GCC diagnostic pop

// Id of the panel part whose message gives the generator a new seed.
inline constexpr int32_t kNoiseSeedPartID = QXFourCC("SEED");

// out = p + v·fAmplitude, where v is either the modifier's own smooth noise at p
// carried into noise space (scale, rotation, offset), or the value of a master
// shader of the scene picked by name. The seed lives in the block (persisted)
// and in the generator; PreProcess brings the generator to the stored seed.
class NoiseModifier : public TVolumeModifier<NoisePMap> {
public:
    NoiseModifier();
    ~NoiseModifier() override;

    void DeformPoint(const TVector3& in, TVector3& out) override;
    // A message from the "SEED" part draws a new seed and answers 1; anything
    // else answers 0.
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override;

    // Seed, shader references and noise transform from the block; clears
    // fNeedsPreProcess. Looks the shader up in the current scene.
    void PreProcess();

    const TNoiseBase& GetNoise() const { return fNoise; }
    const TTransform3D& GetTransform() const { return fTransform; }
    bool HasShader() const { return static_cast<bool>(fShader); }

private:
    // DeformPoint on the first count (at most eight) points in place, the noise of
    // all of them at once when no shader gives the value (the batch hook).
    static void DeformNoisePoints(BasicVolumeModifier& modifier, TVector3 (&points)[8],
                                  int32_t count);

    TNoiseBase fNoise;
    TQXCountedPtr<I3DShMasterShader> fMasterShader;
    TQXCountedPtr<I3DShShader> fShader;
    ShadingIn fShadingIn;
    TTransform3D fTransform; // cube space to noise space
};
