// A coarse grid over a mesh that bounds, from below, how far a point is from the
// nearest facet, and lists per cell the facets that pass near it. Short ray
// queries (the probes of mesh-shaped gas, which reach only a smoothing distance)
// are answered "no crossing" without the hierarchy when nothing of the mesh lies
// within their reach, or when every facet near the query's segment lies clear of
// it by far more than the ray library's rounding.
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

    // True only when the ray library, given single-precision copies of the ray
    // origin + t·direction (mesh space, direction of unit length) and of the
    // limits tNear ≤ tFar, cannot report a crossing: every facet near the segment
    // is separated from it, along the facet's normal or across one of its edges,
    // by far more than that library's rounding. False whenever that cannot be
    // shown (no grid, a value that is not finite, a badly shaped facet near the
    // segment, coordinates so large that the rounding nears a cell).
    bool SegmentCrossesNothing(const double (&origin)[3], const double (&direction)[3],
                               double tNear, double tFar) const;

private:
    size_t CellIndex(int32_t i, int32_t j, int32_t k) const {
        return (size_t(k) * size_t(fCells[1]) + size_t(j)) * size_t(fCells[0]) + size_t(i);
    }
    // A facet as the segment test reads it, in double.
    struct FacetShape {
        double fCorner[3][3];
        double fEdge[3][3]; // corner i + 1 − corner i
        double fEdgeLength[3];
        double fNormal[3];  // unit length; zero for a facet without area
        double fLow, fHigh; // the corners' range along fNormal
        // How much farther rounding may move a crossing of this facet, relative to
        // the ray's magnitudes: 1 + (longest edge)² / |edge × edge| (a sliver's
        // normal is found less accurately); infinite without area.
        double fRounding;
    };
    // The facets listed in one cell, with a plane that all of them lie close to:
    // every facet's normal is within fSpread of fNormal, every corner's height
    // along it within [fLow, fHigh], every corner within fRadius of fCentre.
    struct CellFacets {
        uint32_t fBegin, fEnd; // in fCellFacets
        double fNormal[3];
        double fLow, fHigh;
        double fCentre[3];
        double fRadius;
        double fSpread;
        double fRounding; // the largest of its facets'
    };
    static constexpr uint32_t kNoFacets = 0xFFFFFFFFu;

    void DescribeFacets(const RefMeshGeometry& geometry);
    // Marks the cells the facets pass through; adds a (cell << 32 | facet) pair for
    // each cell a facet is listed in.
    void MarkFacets(const RefMeshGeometry& geometry, std::vector<uint64_t>& pairs);
    void ListFacets(const std::vector<uint64_t>& pairs);
    void SummariseCell(CellFacets& cell) const;
    // Whether the segment a–b (direction d) lies clear of the facet by more than
    // `margin` times the facet's rounding allowance.
    bool Separated(const FacetShape& facet, const double (&a)[3], const double (&b)[3],
                   const double (&d)[3], double margin) const;
    // Whether a–b lies clear of every facet of the cell along their planes, shown at
    // once by the cell's plane.
    bool CellSeparated(const CellFacets& cell, const double (&a)[3], const double (&b)[3],
                       double margin) const;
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
    // Per cell, kNoFacets or the index in fListed of the facets listed there: those
    // that meet the cell widened by the slack (more for slivers), in facet order.
    std::vector<uint32_t> fCellSlot;
    std::vector<CellFacets> fListed;
    std::vector<uint32_t> fCellFacets;
    std::vector<FacetShape> fShapes; // per facet
    double fVertexReach = 0.0;       // the largest distance of a vertex from the origin
    bool fSegmentsClaimable = false; // no facet too badly shaped for the segment test
};
