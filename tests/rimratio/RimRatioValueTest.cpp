// The rim value: the facing ratio between the surface normal and the direction
// to the current camera, shaped by the exponent, and the answers without a camera.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/rimratio/RimRatioFixture.h"

namespace {

// Checks the number the shader computes. The facing ratio r is the dot product of the normal and
// the unit direction from the shading point to the camera, held to [0, 1]; g is r raised to the
// exponent, and the value is g or, for the rim, 1 - g. Parameters are set through the component
// before the shader is asked. Later tests break the path from instance to camera at different
// places and expect a value and a return of 0, and one compares reference counts around a call.
struct FacingCase {
    const char* fName;
    TVector3 fPoint;
    TVector3 fNormal;
    float fExponent;
    bool fFacingRatio;
    float fExpected;
};

// The camera is at (0, 0, 10).
const FacingCase kFacingCases[] = {
    {"FacingCameraRim", {0, 0, 0}, {0, 0, 1}, 1.0f, false, 0.0f},
    {"FacingCameraRatio", {0, 0, 0}, {0, 0, 1}, 1.0f, true, 1.0f},
    {"EdgeOnRim", {0, 0, 0}, {1, 0, 0}, 1.0f, false, 1.0f},
    {"EdgeOnRatio", {0, 0, 0}, {1, 0, 0}, 1.0f, true, 0.0f},
    {"FacingAwayRim", {0, 0, 0}, {0, 0, -1}, 1.0f, false, 1.0f},
    {"FacingAwayRatio", {0, 0, 0}, {0, 0, -1}, 1.0f, true, 0.0f},
    {"HalfWithSquareRim", {0, 0, 0}, {0.8660254f, 0, 0.5f}, 2.0f, false, 0.75f},
    {"HalfWithSquareRatio", {0, 0, 0}, {0.8660254f, 0, 0.5f}, 2.0f, true, 0.25f},
    // A normal longer than 1 gives a ratio above 1, taken as 1.
    {"RatioAboveOneClamped", {0, 0, 0}, {0, 0, 2}, 0.5f, false, 0.0f},
    // Exponent 0: g = 1 on [0, 1], even at r = 0.
    {"ZeroExponentEdgeOn", {0, 0, 0}, {1, 0, 0}, 0.0f, false, 0.0f},
    {"ZeroExponentFacing", {0, 0, 0}, {0, 0, 1}, 0.0f, true, 1.0f},
    // Shading point at the camera: the direction stays zero, so r = 0.
    {"PointAtCameraRim", {0, 0, 10}, {0, 0, 1}, 1.0f, false, 1.0f},
    {"PointAtCameraRatio", {0, 0, 10}, {0, 0, 1}, 1.0f, true, 0.0f},
    // The camera direction is measured from the shading point, not the origin.
    {"OffsetPointFacing", {5, -2, 0}, {0, 0, 1}, 1.0f, true, 10.0f / std::sqrt(129.0f)},
};

class RimRatioFacing : public RimRatioInScene, public testing::WithParamInterface<FacingCase> {};

// HalfWithSquareRim has r = 0.5, so g = 0.25 and the rim value is 0.75. Without the clamp, a ratio
// of 2 with exponent 0.5 would give 1 - 1.414, below zero. For OffsetPointFacing the camera
// direction is (-5, 2, 10), of length sqrt(129), which leaves 10 / sqrt(129) along the normal.
TEST_P(RimRatioFacing, GivesTheShapedFacingRatio) {
    const FacingCase& c = GetParam();
    SetParams(c.fExponent, c.fFacingRatio);
    float returned = 0.0f;
    bool fullArea = false;
    EXPECT_NEAR(ValueAt(c.fPoint, c.fNormal, &returned, &fullArea), c.fExpected, 1e-6);
    EXPECT_EQ(returned, 1.0f);
    EXPECT_TRUE(fullArea);
}

INSTANTIATE_TEST_SUITE_P(Cases, RimRatioFacing, testing::ValuesIn(kFacingCases),
                         [](const testing::TestParamInfo<FacingCase>& info) {
                             return std::string(info.param.fName);
                         });

// SetParams is not called here, so these are the values the block holds once the component has
// been created.
TEST_F(RimRatioInScene, DefaultsAreExponentOneAndRimValue) {
    EXPECT_EQ(fParams->fExponent, 1.0f);
    EXPECT_FALSE(fParams->fFacingRatio);
    EXPECT_EQ(fComponent->GetDataExchanger()->GetParamsBufferSize(), 8);
}

// The camera is moved after set-up, so a position remembered from before would give the wrong
// ratio. With exponent 3, g is about 0.7865 and the rim value about 0.2135.
TEST_F(RimRatioInScene, FollowsTheCameraAndTheExponent) {
    // Camera at (3, 4, 12): the facing ratio of an upward normal at the origin is 12/13.
    ASSERT_TRUE(
        fScene->GetCamera()->SetView(TVector3(3, 4, 12), TVector3(0, 0, 0), TVector3(0, 1, 0)));
    const double r = 12.0 / 13.0;
    for (float exponent : {1.0f, 3.0f, 0.25f}) {
        SetParams(exponent, false);
        EXPECT_NEAR(ValueAt(TVector3(0, 0, 0), TVector3(0, 0, 1)), 1.0 - std::pow(r, exponent),
                    1e-6)
            << "exponent " << exponent;
    }
}

// A zero value with a zero return means that no camera was found, which differs from r = 0: that
// would give 1 for the rim and return 1. Both modes must therefore answer 0.
TEST_F(RimRatioInScene, NoCameraGivesZeroAndReturnsZero) {
    fScene->RemoveCamera();
    for (bool facingRatio : {false, true}) {
        SetParams(1.0f, facingRatio);
        float returned = -1.0f;
        bool fullArea = false;
        EXPECT_EQ(ValueAt(TVector3(0, 0, 0), TVector3(0, 0, 1), &returned, &fullArea), 0.0f);
        EXPECT_EQ(returned, 0.0f);
        EXPECT_TRUE(fullArea) << "the flag is set even when nothing is found";
    }
}

TEST_F(RimRatioInScene, NoInstanceOrDocumentGivesZeroAndReturnsZero) {
    fIn.fInstance = nullptr;
    float returned = -1.0f;
    // With a camera in reach this edge-on normal would give a rim value of 1, so the 0 can only
    // come from the broken path.
    EXPECT_EQ(ValueAt(TVector3(0, 0, 0), TVector3(1, 0, 0), &returned), 0.0f);
    EXPECT_EQ(returned, 0.0f);

    // An instance that no longer belongs to a document.
    fIn.fInstance = fSurface;
    // Detaching cuts the instance off from its document while the instance itself stays alive, so
    // the search fails one step later than with a null instance.
    fSurface->DetachScene();
    EXPECT_EQ(ValueAt(TVector3(0, 0, 0), TVector3(1, 0, 0), &returned), 0.0f);
    EXPECT_EQ(returned, 0.0f);
}

// Finding the camera passes through the scene, the camera and its tree element, and each may be
// referenced on the way. Equal counts before and after show that all of it was released.
TEST_F(RimRatioInScene, GivesBackEveryReferenceItTakes) {
    RefCamera* camera = fScene->GetCamera();
    TQXCountedPtr<I3DShTreeElement> element;
    camera->GetTreeElement(element.GetOutPtr());
    const int32_t sceneRefs = fScene->GetRefCount();
    const int32_t cameraRefs = camera->GetRefCount();
    const int32_t surfaceRefs = fSurface->GetRefCount();
    // The plain interface has no way to read the count, but Release returns what is left, so
    // adding and releasing one reference gives the current number.
    auto countOf = [](IQXUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    const uint32_t elementRefs = countOf(element.Get());

    ValueAt(TVector3(0, 0, 0), TVector3(0, 0, 1));
    EXPECT_EQ(fScene->GetRefCount(), sceneRefs);
    EXPECT_EQ(camera->GetRefCount(), cameraRefs);
    EXPECT_EQ(fSurface->GetRefCount(), surfaceRefs);
    EXPECT_EQ(countOf(element.Get()), elementRefs);
}

// The component turns the shader's return into a result code: 1 becomes QX_S_OK and 0 becomes
// QX_S_FALSE. The value was 1 after the first call, so the 0 after the second must have been
// written by it.
TEST_F(RimRatioInScene, HostComponentPassesTheValueOn) {
    SetParams(1.0f, true);
    fIn.fPoint = TVector3(0, 0, 0);
    fIn.fNormal = TVector3(0, 0, 1);
    float value = 0.0f;
    bool fullArea = false;
    EXPECT_EQ(fComponent->GetValue(value, fullArea, fIn), QX_S_OK);
    EXPECT_EQ(value, 1.0f);
    fScene->RemoveCamera();
    EXPECT_EQ(fComponent->GetValue(value, fullArea, fIn), QX_S_FALSE);
    EXPECT_EQ(value, 0.0f);
}

} // namespace
