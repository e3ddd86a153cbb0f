// A coarse grid over a mesh that bounds, from below, how far a point is from the
// nearest facet. Short ray queries (the probes of mesh-shaped gas, which reach
// only a smoothing distance) are answered "no crossing" without the hierarchy
// when nothing of the mesh lies within their reach.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/QXGeometry.h"

struct RefMeshGeometry;

class RefFacetClearance {
public:
    // Cells along the mesh box's longest side.
    static constexpr int32_t kCellsAlongLongestSide = 64;

    RefFacetClearance() = default;
    explicit RefFacetClearance(const RefMeshGeometry& geometry);

    // True only when no point of any facet lies within `reach` (mesh space) of p;
    // false when that cannot be shown (p outside the grid, a reach the grid cannot
    // resolve, a value that is not finite).
    bool NothingWithin(const TVector3& p, double reach) const;

    // A lower bound of the distance from p to the nearest facet (0 when nothing is
    // known), in mesh space.
    double LowerBound(const TVector3& p) const;

private:
    size_t CellIndex(int32_t i, int32_t j, int32_t k) const {
        return (size_t(k) * size_t(fCells[1]) + size_t(j)) * size_t(fCells[0]) + size_t(i);
    }
    void MarkFacets(const RefMeshGeometry& geometry);
    void SpreadGaps();
    // The bound of the cell p lies in, 0 outside the grid.
    float CellBound(const TVector3& p) const;

    double fOrigin[3] = {0.0, 0.0, 0.0}; // the grid's low corner
    double fEdge = 0.0;                  // edge of a (cubic) cell; 0: no grid
    double fInverseEdge = 0.0;
    double fSlack = 0.0; // absolute tolerance of the bound
    int32_t fCells[3] = {0, 0, 0};
    // Per cell, the squared number of whole cells between it and the nearest cell
    // a facet's box touches, summed over the axes (0 there), exact in float.
    // Used while the grid is built only.
    std::vector<float> fGaps;
    // Per cell, a lower bound of the distance from any of its points to any facet,
    // mesh units; empty: no grid.
    std::vector<float> fBounds;
};
