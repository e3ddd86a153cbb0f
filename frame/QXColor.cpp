#include "frame/QXColor.h"

const TQXColorRGBA TQXColorRGBA::kBlackNoAlpha(0.0f, 0.0f, 0.0f, 0.0f);
const TQXColorRGBA TQXColorRGBA::kWhiteNoAlpha(1.0f, 1.0f, 1.0f, 0.0f);

void TQXColorRGBA::Interpolate(const TQXColorRGBA& c1, const TQXColorRGBA& c2, float t) {
    R = c1.R + (c2.R - c1.R) * t;
    G = c1.G + (c2.G - c1.G) * t;
    B = c1.B + (c2.B - c1.B) * t;
    A = c1.A + (c2.A - c1.A) * t;
}
