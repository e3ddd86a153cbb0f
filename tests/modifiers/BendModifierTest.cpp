// The bend: a circular arc over the range, identity below it, rigid beyond it.
// DeformPoint is the inverse of that visual bend, so it is checked against a
// forward bend written out here.
#include <cmath>

#include "ModifierHostFixture.h"
#include "modifiers/BendModifier.h"

namespace {

using BendModifierTest = ModifierHostTest;

struct BendSetup {
    float angle;
    float from;
    float to;
    const char* axis;
    int mainAxis, side1, side2;
};

const BendSetup kSetups[] = {
    {1.2f, 0.25f, 0.75f, "ZAXI", 2, 0, 1},  {-1.2f, 0.25f, 0.75f, "ZAXI", 2, 0, 1},
    {1.2f, 0.75f, 0.25f, "ZAXI", 2, 0, 1},  {-1.2f, 0.75f, 0.25f, "ZAXI", 2, 0, 1},
    {0.7f, 0.0f, 1.0f, "XAXI", 0, 1, 2},    {1.5f, 0.1f, 0.6f, "YAXI", 1, 2, 0},
    {1e-6f, 0.25f, 0.75f, "ZAXI", 2, 0, 1},
};

double Sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(x) / x;
}

// The visual bend of a rest point: below the range unchanged, within it along
// an arc that turns through the angle towards +side 1, beyond it turned by the
// whole angle and carried along.
TVector3 ForwardBend(const BendSetup& b, const TVector3& rest) {
    const double c0 = 2.0 * b.from - 1.0;
    const double length = 2.0 * (double(b.to) - double(b.from));
    const double m = rest[b.mainAxis], s = rest[b.side1];
    const double u = std::min(1.0, std::max(0.0, (m - c0) / length));
    const double arc = u * length, theta = b.angle * u, d = m - (c0 + arc);
    const double half = Sinc(0.5 * theta);
    TVector3 out = rest;
    out[b.mainAxis] = float(c0 + arc * Sinc(theta) - std::sin(theta) * s + std::cos(theta) * d);
    out[b.side1] =
        float(arc * 0.5 * theta * half * half + std::cos(theta) * s + std::sin(theta) * d);
    return out;
}

void Configure(BendModifier& bend, const BendSetup& b) {
    BendPMap& block = BlockOf<BendPMap>(bend);
    block.fAngle = b.angle;
    block.fFrom = b.from;
    block.fTo = b.to;
    block.fAxis = FourCC(b.axis);
    bend.ExtensionDataChanged();
}

float Distance(const TVector3& a, const TVector3& b) {
    return static_cast<float>((a - b).GetMagnitude());
}

} // namespace

TEST_F(BendModifierTest, ZeroAngleIsTheIdentity) {
    ModifierRef<BendModifier> bend;
    BendPMap& block = BlockOf<BendPMap>(*bend);
    block.fAngle = 0.0f;
    const float ranges[][2] = {{0.0f, 1.0f}, {0.3f, 0.3f}, {0.8f, 0.2f}};
    for (const auto& r : ranges) {
        block.fFrom = r[0];
        block.fTo = r[1];
        bend->ExtensionDataChanged();
        for (float z = -2.0f; z <= 2.0f; z += 0.25f) {
            const TVector3 p{0.37f, -0.81f, z};
            EXPECT_EQ(Deform(*bend, p), p);
        }
    }
}

TEST_F(BendModifierTest, InvertsTheVisualBend) {
    ModifierRef<BendModifier> bend;
    for (const BendSetup& b : kSetups) {
        Configure(*bend, b);
        for (float m = -1.0f; m <= 1.0f; m += 0.1f)
            for (float s : {-0.7f, -0.4f, 0.0f, 0.4f, 0.7f}) {
                // Gas beyond the centre of the arc folds over itself; leave it out.
                const double length = 2.0 * (double(b.to) - double(b.from));
                const double towardsCentre = (length < 0) != (b.angle < 0) ? -s : s;
                if (towardsCentre > 0.9 * std::fabs(length / b.angle)) continue;
                TVector3 rest;
                rest[b.mainAxis] = m;
                rest[b.side1] = s;
                rest[b.side2] = 0.3f;
                EXPECT_VEC_NEAR(Deform(*bend, ForwardBend(b, rest)), rest, 2e-5f)
                    << b.axis << " angle " << b.angle << " range " << b.from << " … " << b.to
                    << " at m " << m << ", s " << s;
            }
    }
}

TEST_F(BendModifierTest, LeavesTheGasBelowTheRangeInPlace) {
    ModifierRef<BendModifier> bend;
    for (const BendSetup& b : kSetups) {
        Configure(*bend, b);
        const double start = 2.0 * b.from - 1.0;
        const double below = b.to > b.from ? -1.0 : 1.0; // the side away from the range
        for (double away : {0.001, 0.3, 1.0}) {
            TVector3 p;
            p[b.mainAxis] = float(start + below * away);
            p[b.side1] = 0.45f;
            p[b.side2] = -0.2f;
            EXPECT_VEC_NEAR(Deform(*bend, p), p, 1e-6f) << b.axis << " angle " << b.angle;
        }
    }
}

TEST_F(BendModifierTest, GasBeyondTheRangeFollowsRigidly) {
    ModifierRef<BendModifier> bend;
    const BendSetup& b = kSetups[0]; // 1.2 rad over 0.25 … 0.75 on Z: the range ends at z = 0.5
    Configure(*bend, b);
    // Rest points beyond the range, as the visual bend places them.
    const TVector3 restA{0.2f, 0.1f, 0.6f}, restB{-0.3f, 0.5f, 0.9f};
    const TVector3 a = ForwardBend(b, restA), bb = ForwardBend(b, restB);
    const TVector3 lookA = Deform(*bend, a), lookB = Deform(*bend, bb);
    EXPECT_NEAR(Distance(lookA, lookB), Distance(a, bb), 1e-5f);
    EXPECT_VEC_NEAR(lookA, restA, 2e-5f);
    // Moving along the turned axis direction moves the lookup along the main axis.
    const float step = 0.25f;
    const TVector3 along = a + TVector3(std::sin(b.angle), 0.0f, std::cos(b.angle)) * step;
    EXPECT_VEC_NEAR(Deform(*bend, along), restA + TVector3(0.0f, 0.0f, step), 2e-5f);
}

TEST_F(BendModifierTest, LookupIsContinuousAcrossBothEndsOfTheRange) {
    ModifierRef<BendModifier> bend;
    for (const BendSetup& b : kSetups) {
        Configure(*bend, b);
        for (float s : {-0.5f, 0.0f, 0.3f}) {
            // Walk the lookup point along the main axis through the whole bend.
            TVector3 previous;
            const float step = 1e-3f;
            for (int i = 0; i <= 4000; ++i) {
                TVector3 q;
                q[b.mainAxis] = -2.0f + i * step;
                q[b.side1] = s;
                q[b.side2] = 0.1f;
                const TVector3 look = Deform(*bend, q);
                EXPECT_EQ(look[b.side2], 0.1f);
                if (i > 0) {
                    ASSERT_LT(Distance(look, previous), 4.0f * step) << b.axis << " at " << i;
                }
                previous = look;
            }
        }
    }
}

TEST_F(BendModifierTest, VisualBendIsContinuousAtBothEnds) {
    // The forward bend used above joins its three pieces without a gap, so the
    // rest points on either side of each end of the range stay neighbours.
    for (const BendSetup& b : kSetups) {
        for (double end : {2.0 * b.from - 1.0, 2.0 * b.to - 1.0}) {
            TVector3 below, above;
            below[b.mainAxis] = float(end - 1e-4);
            above[b.mainAxis] = float(end + 1e-4);
            below[b.side1] = above[b.side1] = 0.4f;
            EXPECT_LT(Distance(ForwardBend(b, below), ForwardBend(b, above)), 5e-4f) << b.axis;
        }
    }
}

TEST_F(BendModifierTest, DefaultsTurnTheWholeVolumeThroughHalfATurn) {
    ModifierRef<BendModifier> bend; // first call without ExtensionDataChanged
    const BendSetup defaults{3.14159274f, 0.0f, 1.0f, "ZAXI", 2, 0, 1};
    for (float z : {-1.0f, -0.5f, 0.0f, 0.5f, 0.9f})
        for (float x : {-0.5f, 0.0f, 0.4f}) {
            const TVector3 rest{x, 0.25f, z};
            EXPECT_VEC_NEAR(Deform(*bend, ForwardBend(defaults, rest)), rest, 2e-5f)
                << "x " << x << ", z " << z;
        }
    // The top of the axis arrives, turned back, at the bottom face 4/π to the side.
    const TVector3 top = ForwardBend(defaults, {0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(top.z, -1.0f, 1e-6f);
    EXPECT_NEAR(top.x, 4.0f / 3.14159265f, 1e-6f);
}
