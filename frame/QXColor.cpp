/*
 * Constant initialization makes both zero-alpha colours ready before any dynamic initializer runs.
 */
#include "frame/QXColor.h"

const TQXColorRGBA TQXColorRGBA::kBlackNoAlpha(0.0f, 0.0f, 0.0f, 0.0f);
const TQXColorRGBA TQXColorRGBA::kWhiteNoAlpha(1.0f, 1.0f, 1.0f, 0.0f);
