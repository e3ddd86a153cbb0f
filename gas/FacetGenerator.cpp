#include "gas/FacetGenerator.h"

void FacetGenerator::Initialize(I3DShInstance*) {}

void FacetGenerator::ComputeSmoothingDistance() {}

void FacetGenerator::RecordHits(const TVector3&, const TVector3&) {}

float FacetGenerator::Density(const TVector3&) const {
    return 0.0f;
}
