// Module-wide pointers to the host's utilities, acquired from the root interface
// by QXDllInit and released by QXDllCleanUp, and the frame helpers built on them.
#pragma once

#include <cstdint>

#include "frame/QXCountedPtr.h"
#include "host/HostUtilities.h"

extern IShUtilities* gShellUtilities;
extern IShFileFormatUtilities* gFileFormatUtilities;
extern IShFileUtilities* gFileUtilities;
extern IShResourceUtilities* gResourceUtilities;
extern IShSMPUtilities* gShellSMPUtilities;
extern TQXCountedPtr<IShNetworkUtilities> gNetworkUtilities;
extern IShDebugUtilities* gDebugUtilities;
extern IShMemoryUtilities* gMemoryUtilities;
extern IShSafeUtilities* gShSafeUtilities;
extern IShComponentUtilities* gComponentUtilities;
extern IChangeManager* gChangeManager;
extern IShDragAndDropUtilities* gDragAndDropUtilities;
extern IShPersonalityUtilities* gPersonalityUtilities;
extern IShPartUtilities* gPartUtilities;
extern IShMenuUtilities* gMenuUtilities;
extern IShActionManager* gActionManager;
extern IShThreadUtilities* gShellThreadUtilities;
extern IShMouseUtilities* gMouseUtilities;
extern IShSoundUtilities* gSoundUtilities;
extern IShParamUtilities* gParamUtilities;
extern IMFClipboard* gClipboardUtilities;
extern IShRasterLayerUtilities* gRasterLayerUtilities;
extern IShColorConversionUtilities* gColorConversionUtilities;
extern IShImageUtilities* gImageUtilities;
extern IShPixelBucketUtilities* gPixelBucketUtilities;
extern TQXCountedPtr<I3DShUtilities> gShell3DUtilities;
extern IShMovieUtilities* gShMovieUtilities;
extern I3DDBActionServer* g3DDBActionServer;

// Acquisition and release, in the fixed orders (a null root acquires nothing).
void InitSafeUtilities(IQXUnknown* root);
void InitImagesUtilities(IQXUnknown* root);
void Init3DUtilities(IQXUnknown* root);
void CleanUpSafeUtilities();
void CleanupImagesUtilities();
void Cleanup3DUtilities();

// The host's random numbers (0 and nothing, respectively, without the utilities).
int32_t QXRandom();
void QXSetRandomSeed(int32_t seed);

// Four-character codes of the component whose resources hold the gas texts.
inline constexpr int32_t kGasResourceKind = QXFourCC("prim");
inline constexpr int32_t kGasResourceID = QXFourCC("Fire");
inline constexpr int16_t kGasStringList = 300;
