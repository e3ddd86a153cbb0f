/*
 * Derives a swirl's axes and squared radii from its kind and radius for SwirlPoint to read, so
 * both Init calls must follow a change of fKind or fRadius.
 */
#include "gas/Swirl.h"

#include <cmath>

#include "frame/QXMath.h"

void Swirl::InitIndexes() {
    struct Arrangement {
        int32_t a, b, c;
        bool reverse;
    };
    // Kinds 3 to 5 swap the plane axes of 0 to 2 and negate the angle as well, so points turn the
    // same way and only the lift changes sign.
    static const Arrangement kArrangements[6] = {{1, 2, 0, false}, {2, 0, 1, false},
                                                 {0, 1, 2, false}, {2, 1, 0, true},
                                                 {0, 2, 1, true},  {1, 0, 2, true}};
    if (fKind < 0 || fKind > 5) return;
    const Arrangement& k = kArrangements[fKind];
    fAxisA = k.a;
    fAxisB = k.b;
    fAxisC = k.c;
    fReverse = k.reverse;
}

void Swirl::InitConst() {
    fRadiusSquared = fRadius * fRadius;
    fInvRadiusSquared = 1.0f / fRadiusSquared;
}

void Swirl::SwirlPoint(TVector3& p, float strength) const {
    const float da = p[fAxisA] - fCenter[fAxisA];
    const float db = p[fAxisB] - fCenter[fAxisB];
    const float d2 = da * da + db * db;
    if (d2 >= fRadiusSquared) return;
    const float sign = fReverse ? -1.0f : 1.0f;
    const float falloff = (fRadiusSquared - d2) * fInvRadiusSquared;
    // At half the radius falloff is 0.75, so 60 degrees become 33.75 at strength 1.
    const float x = falloff * falloff * fAngle * strength * kDegreesToRadiansFloat * sign;
    const float c = std::cos(x);
    const float s = std::sin(x);
    p[fAxisA] = c * da - db * s + fCenter[fAxisA];
    p[fAxisB] = da * s + db * c + fCenter[fAxisB];
    p[fAxisC] = p[fAxisC] + x * fLift;
}
