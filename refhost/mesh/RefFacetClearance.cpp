#include "refhost/mesh/RefFacetClearance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "refhost/mesh/RefMesh.h"

namespace {

// Squared gaps no grid reaches: none known.
constexpr double kFarGap = 1e30;

double Dot(const double (&a)[3], const double (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double (&a)[3], const double (&b)[3], double (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Distance(const double (&a)[3], const double (&b)[3]) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(Dot(d, d));
}

// The ray library works in single precision: it rounds the ray's origin,
// direction and limits, then each facet's corners relative to the origin, the
// facet's normal, its edge functions and the crossing's distance. A crossing it
// reports lies within a few units of rounding (2^-24) of the facet's plane, times
// the magnitudes involved (the origin's, the corners', the distance), more for a
// sliver, whose normal it finds less accurately; and its edge functions judge the
// line's side of an edge to within the same. The segment test allows 64 units of
// rounding on those magnitudes, times the facet's shape factor: ten times or more
// what that arithmetic can lose.
constexpr double kRoundingAllowance = 64.0 / 16777216.0;

// A crossing's distance along a ray nearly parallel to its facet is found with a
// larger error than its height over the facet's plane: facets are looked for half
// a cell beyond either end of the segment too, which leaves out only facets the
// ray would have to run along, parallel to within some 10^-4 radians, for a
// reported distance to fall inside the segment.
constexpr double kLookBeyond = 0.5;

// A facet is listed in the cells within its listing slack: the grid's slack, or a
// quarter of its shape factor times that for a sliver, so that the margin the
// segment test allows it (capped at an eighth of the grid's slack times the shape
// factor) stays within half of it. A facet whose listing slack would exceed half a
// cell turns the segment test off for the mesh.
double ListingSlack(double slack, double rounding) {
    return slack * std::max(1.0, 0.25 * rounding);
}

} // namespace

RefFacetClearance::RefFacetClearance(const RefMeshGeometry& geometry) {
    if (geometry.fFacets.empty() || geometry.fPositions.empty()) return;
    const TBBox3D box = geometry.GetBounds();
    double low[3], extent[3], longest = 0.0;
    for (int a = 0; a < 3; ++a) {
        low[a] = box.fMin[a];
        extent[a] = double(box.fMax[a]) - double(box.fMin[a]);
        if (!std::isfinite(low[a]) || !std::isfinite(extent[a])) return;
        longest = std::max(longest, extent[a]);
    }
    if (!(longest > 0.0)) return;
    fEdge = longest / kCellsAlongLongestSide;
    // The crossings the ray library reports lie on the facets up to its rounding:
    // every facet box is widened by this much, and the bound lowered by it again.
    fSlack = 1e-4 * longest;
    for (int a = 0; a < 3; ++a) {
        // One cell of margin on each side, so that the widened facet boxes fit.
        fCells[a] = static_cast<int32_t>(std::ceil(extent[a] / fEdge)) + 2;
        fOrigin[a] = low[a] - fEdge;
    }
    fGaps.assign(size_t(fCells[0]) * size_t(fCells[1]) * size_t(fCells[2]),
                 static_cast<float>(kFarGap));
    fInverseEdge = 1.0 / fEdge;
    DescribeFacets(geometry);
    std::vector<uint64_t> pairs;
    MarkFacets(geometry, pairs);
    ListFacets(pairs);
    SpreadGaps();
    // Per cell, the gap (a point rounded into the neighbouring cell lies within the
    // slack of it) in mesh units, rounded down.
    fBounds.resize(fGaps.size());
    for (size_t i = 0; i < fGaps.size(); ++i) {
        const double gaps = fGaps[i];
        const double bound = gaps < kFarGap ? std::sqrt(gaps) * fEdge - fSlack : 0.0;
        float b = static_cast<float>(std::max(bound, 0.0));
        if (double(b) > bound) b = std::nextafter(b, 0.0f);
        fBounds[i] = b;
    }
    fGaps.clear();
    fGaps.shrink_to_fit();
}

namespace {

// Whether a triangle (vertices relative to a box's centre) meets the box of half
// size h: no separating axis among the box's, the facet's normal and the nine
// products of their edges.
bool TriangleMeetsBox(const double (&v)[3][3], double h) {
    const double e[3][3] = {{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]},
                            {v[2][0] - v[1][0], v[2][1] - v[1][1], v[2][2] - v[1][2]},
                            {v[0][0] - v[2][0], v[0][1] - v[2][1], v[0][2] - v[2][2]}};
    auto separates = [&](const double(&axis)[3]) {
        double lo = 1e300, hi = -1e300;
        for (const auto& p : v) {
            const double d = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2];
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        const double r = h * (std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]));
        return lo > r || hi < -r;
    };
    for (int a = 0; a < 3; ++a) {
        double axis[3] = {0.0, 0.0, 0.0};
        axis[a] = 1.0;
        if (separates(axis)) return false;
    }
    const double normal[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1],
                              e[0][2] * e[1][0] - e[0][0] * e[1][2],
                              e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    if (separates(normal)) return false;
    for (const auto& edge : e)
        for (int a = 0; a < 3; ++a) {
            double unit[3] = {0.0, 0.0, 0.0};
            unit[a] = 1.0;
            const double axis[3] = {edge[1] * unit[2] - edge[2] * unit[1],
                                    edge[2] * unit[0] - edge[0] * unit[2],
                                    edge[0] * unit[1] - edge[1] * unit[0]};
            if (separates(axis)) return false;
        }
    return true;
}

} // namespace

void RefFacetClearance::MarkFacets(const RefMeshGeometry& geometry,
                                   std::vector<uint64_t>& pairs) {
    // Every cell whose box, widened by the slack, a facet passes through; and every
    // cell whose box, widened by the facet's listing slack, it passes through lists it.
    const double half = 0.5 * fEdge + fSlack;
    fSegmentsClaimable = true;
    for (size_t f = 0; f < geometry.fFacets.size(); ++f) {
        const TFacetIndices& facet = geometry.fFacets[f];
        double listing = ListingSlack(fSlack, fShapes[f].fRounding);
        if (!(listing <= 0.5 * fEdge)) {
            fSegmentsClaimable = false;
            listing = fSlack;
        }
        const double listHalf = 0.5 * fEdge + listing;
        int32_t from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            double lo = 1e300, hi = -1e300;
            for (int v = 0; v < 3; ++v) {
                const double c = geometry.fPositions[facet.fIndex[v]][a];
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
            const double last = fCells[a] - 1;
            from[a] = static_cast<int32_t>(
                std::clamp(std::floor((lo - listing - fOrigin[a]) / fEdge), 0.0, last));
            to[a] = static_cast<int32_t>(
                std::clamp(std::floor((hi + listing - fOrigin[a]) / fEdge), 0.0, last));
        }
        for (int32_t k = from[2]; k <= to[2]; ++k)
            for (int32_t j = from[1]; j <= to[1]; ++j)
                for (int32_t i = from[0]; i <= to[0]; ++i) {
                    const int32_t cell[3] = {i, j, k};
                    double v[3][3];
                    for (int c = 0; c < 3; ++c)
                        for (int a = 0; a < 3; ++a)
                            v[c][a] = double(geometry.fPositions[facet.fIndex[c]][a]) -
                                      (fOrigin[a] + (cell[a] + 0.5) * fEdge);
                    const size_t index = CellIndex(i, j, k);
                    const bool marked = TriangleMeetsBox(v, half);
                    if (marked) fGaps[index] = 0;
                    if (marked || (listing > fSlack && TriangleMeetsBox(v, listHalf)))
                        pairs.push_back(uint64_t(index) << 32 | uint64_t(f));
                }
    }
}

void RefFacetClearance::ListFacets(const std::vector<uint64_t>& pairs) {
    // A counting sort by cell; the pairs come in facet order and keep it.
    std::vector<uint32_t> start(fGaps.size() + 1, 0);
    for (uint64_t pair : pairs)
        ++start[size_t(pair >> 32) + 1];
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    fCellFacets.resize(pairs.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint64_t pair : pairs)
        fCellFacets[fill[size_t(pair >> 32)]++] = static_cast<uint32_t>(pair);
    fCellSlot.assign(fGaps.size(), kNoFacets);
    fListed.clear();
    for (size_t c = 0; c < fGaps.size(); ++c) {
        if (start[c] == start[c + 1]) continue;
        fCellSlot[c] = static_cast<uint32_t>(fListed.size());
        CellFacets cell;
        cell.fBegin = start[c];
        cell.fEnd = start[c + 1];
        SummariseCell(cell);
        fListed.push_back(cell);
    }
}

void RefFacetClearance::SummariseCell(CellFacets& cell) const {
    // The plane: the facets' area-weighted mean normal.
    double sum[3] = {0.0, 0.0, 0.0}, low[3] = {1e300, 1e300, 1e300},
           high[3] = {-1e300, -1e300, -1e300};
    cell.fRounding = 1.0;
    for (uint32_t k = cell.fBegin; k < cell.fEnd; ++k) {
        const FacetShape& facet = fShapes[fCellFacets[k]];
        double normal[3];
        Cross(facet.fEdge[0], facet.fEdge[1], normal);
        for (int a = 0; a < 3; ++a) {
            sum[a] += normal[a];
            for (const auto& corner : facet.fCorner) {
                low[a] = std::min(low[a], corner[a]);
                high[a] = std::max(high[a], corner[a]);
            }
        }
        cell.fRounding = std::max(cell.fRounding, facet.fRounding);
    }
    const double length = std::sqrt(Dot(sum, sum));
    for (int a = 0; a < 3; ++a) {
        cell.fNormal[a] = length > 0.0 ? sum[a] / length : 0.0;
        cell.fCentre[a] = 0.5 * (low[a] + high[a]);
    }
    cell.fLow = 1e300;
    cell.fHigh = -1e300;
    cell.fRadius = 0.0;
    cell.fSpread = length > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    for (uint32_t k = cell.fBegin; k < cell.fEnd; ++k) {
        const FacetShape& facet = fShapes[fCellFacets[k]];
        for (const auto& corner : facet.fCorner) {
            const double h = Dot(cell.fNormal, corner);
            cell.fLow = std::min(cell.fLow, h);
            cell.fHigh = std::max(cell.fHigh, h);
            cell.fRadius = std::max(cell.fRadius, Distance(corner, cell.fCentre));
        }
        // A facet without area has no plane: the cell's plane shows nothing.
        if (!(facet.fRounding < std::numeric_limits<double>::infinity()))
            cell.fSpread = std::numeric_limits<double>::infinity();
        else
            cell.fSpread = std::max(cell.fSpread, Distance(facet.fNormal, cell.fNormal));
    }
    // Heights and distances as computed carry rounding of their own.
    const double pad = 1e-12 * (fVertexReach + 1.0);
    cell.fLow -= pad;
    cell.fHigh += pad;
    cell.fRadius += pad;
    cell.fSpread += 1e-12;
}

void RefFacetClearance::DescribeFacets(const RefMeshGeometry& geometry) {
    fShapes.resize(geometry.fFacets.size());
    fVertexReach = 0.0;
    for (const TVector3& p : geometry.fPositions)
        fVertexReach = std::max(fVertexReach, std::sqrt(double(p.x) * p.x + double(p.y) * p.y +
                                                        double(p.z) * p.z));
    for (size_t f = 0; f < geometry.fFacets.size(); ++f) {
        FacetShape& shape = fShapes[f];
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a)
                shape.fCorner[c][a] = geometry.fPositions[geometry.fFacets[f].fIndex[c]][a];
        double longest = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double(&p)[3] = shape.fCorner[c];
            const double(&q)[3] = shape.fCorner[(c + 1) % 3];
            for (int a = 0; a < 3; ++a)
                shape.fEdge[c][a] = q[a] - p[a];
            shape.fEdgeLength[c] = std::sqrt(Dot(shape.fEdge[c], shape.fEdge[c]));
            longest = std::max(longest, shape.fEdgeLength[c]);
        }
        double normal[3];
        Cross(shape.fEdge[0], shape.fEdge[1], normal);
        const double twiceArea = std::sqrt(Dot(normal, normal));
        const double rounding = 1.0 + longest * longest / twiceArea;
        if (!(twiceArea > 0.0) || !std::isfinite(rounding)) {
            shape.fNormal[0] = shape.fNormal[1] = shape.fNormal[2] = 0.0;
            shape.fLow = shape.fHigh = 0.0;
            shape.fRounding = std::numeric_limits<double>::infinity();
            continue;
        }
        for (int a = 0; a < 3; ++a)
            shape.fNormal[a] = normal[a] / twiceArea;
        shape.fLow = shape.fHigh = Dot(shape.fNormal, shape.fCorner[0]);
        for (int c = 1; c < 3; ++c) {
            const double d = Dot(shape.fNormal, shape.fCorner[c]);
            shape.fLow = std::min(shape.fLow, d);
            shape.fHigh = std::max(shape.fHigh, d);
        }
        shape.fRounding = rounding;
    }
}

namespace {

// One line of the separable transform: out[x] = min over y of (x − y)² + in[y],
// by the lower envelope of the parabolas rooted at the finite entries. Values are
// squared cell counts; kFar stands for none.
void SquaredDistanceLine(const std::vector<double>& in, std::vector<double>& out,
                         std::vector<int32_t>& roots, std::vector<double>& bounds) {
    const int32_t n = static_cast<int32_t>(in.size());
    roots.clear();
    bounds.clear();
    for (int32_t q = 0; q < n; ++q) {
        if (!(in[size_t(q)] < kFarGap)) continue;
        while (!roots.empty()) {
            const int32_t r = roots.back();
            // Where the parabola of q overtakes the one of r.
            const double s = ((in[size_t(q)] + double(q) * q) - (in[size_t(r)] + double(r) * r)) /
                             (2.0 * (q - r));
            if (s > bounds.back()) {
                bounds.push_back(s);
                break;
            }
            roots.pop_back();
            bounds.pop_back();
        }
        if (roots.empty()) bounds.push_back(-1e300);
        roots.push_back(q);
    }
    size_t k = 0;
    for (int32_t x = 0; x < n; ++x) {
        if (roots.empty()) {
            out[size_t(x)] = kFarGap;
            continue;
        }
        while (k + 1 < roots.size() && bounds[k + 1] < double(x))
            ++k;
        const double d = double(x - roots[k]);
        out[size_t(x)] = d * d + in[size_t(roots[k])];
    }
}

} // namespace

void RefFacetClearance::SpreadGaps() {
    // Per cell, the least sum over the axes of (cells strictly between it and a
    // marked cell)². Per axis, max(|d| − 1, 0)² is the least (d − e)² for e of −1,
    // 0, 1: widening the marks by a cell along the axis, then the squared distance,
    // one axis at a time (the sum separates by axis).
    const int32_t n[3] = {fCells[0], fCells[1], fCells[2]};
    const size_t stride[3] = {1, size_t(n[0]), size_t(n[0]) * size_t(n[1])};
    std::vector<double> line, widened, out;
    std::vector<int32_t> roots;
    std::vector<double> bounds;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const int32_t length = n[axis];
        line.resize(size_t(length));
        widened.resize(size_t(length));
        out.resize(size_t(length));
        for (int32_t b = 0; b < n[v]; ++b)
            for (int32_t a = 0; a < n[u]; ++a) {
                const size_t base = size_t(a) * stride[u] + size_t(b) * stride[v];
                for (int32_t x = 0; x < length; ++x)
                    line[size_t(x)] = fGaps[base + size_t(x) * stride[axis]];
                for (int32_t x = 0; x < length; ++x) {
                    double w = line[size_t(x)];
                    if (x > 0) w = std::min(w, line[size_t(x - 1)]);
                    if (x + 1 < length) w = std::min(w, line[size_t(x + 1)]);
                    widened[size_t(x)] = w;
                }
                SquaredDistanceLine(widened, out, roots, bounds);
                for (int32_t x = 0; x < length; ++x)
                    fGaps[base + size_t(x) * stride[axis]] = static_cast<float>(out[size_t(x)]);
            }
    }
}

float RefFacetClearance::CellBound(const TVector3& p) const {
    // The cell by a product with the inverse edge: a point it rounds into the
    // neighbouring cell lies within the slack of that cell.
    size_t index = 0;
    for (int a = 2; a >= 0; --a) {
        const double u = (double(p[a]) - fOrigin[a]) * fInverseEdge;
        if (!(u >= 0.0 && u < double(fCells[a]))) return 0.0f; // outside, or not a number
        index = index * size_t(fCells[a]) + static_cast<size_t>(u);
    }
    return fBounds[index];
}

double RefFacetClearance::LowerBound(const TVector3& p) const {
    if (fBounds.empty()) return 0.0;
    return CellBound(p);
}

bool RefFacetClearance::NothingWithin(const TVector3& p, double reach) const {
    if (fBounds.empty() || !std::isfinite(reach)) return false;
    // The library's own rounding of the ray (a single-precision direction of about
    // unit length) stretches the reach by a little.
    return double(CellBound(p)) > reach * (1.0 + 1e-5) + fSlack;
}

bool RefFacetClearance::Separated(const FacetShape& facet, const double (&a)[3],
                                  const double (&b)[3], const double (&d)[3],
                                  double margin) const {
    const double m = margin * facet.fRounding;
    // The segment wholly on one side of the facet's plane: no crossing distance
    // within the limits.
    const double pa = Dot(facet.fNormal, a), pb = Dot(facet.fNormal, b);
    if (std::min(pa, pb) > facet.fHigh + m || std::max(pa, pb) < facet.fLow - m) return true;
    // The line wholly outside the facet across one of its edges: the edge
    // functions disagree. The gap is measured against the edge's length, not the
    // axis's, so that an edge nearly parallel to the ray (where the edge function
    // is least certain) needs a wider gap.
    for (int i = 0; i < 3; ++i) {
        double axis[3];
        Cross(facet.fEdge[i], d, axis);
        const double p = Dot(axis, facet.fCorner[i]), q = Dot(axis, facet.fCorner[(i + 1) % 3]),
                     r = Dot(axis, facet.fCorner[(i + 2) % 3]);
        const double low = std::min({p, q, r}), high = std::max({p, q, r});
        const double sa = Dot(axis, a), sb = Dot(axis, b);
        const double allowed = m * facet.fEdgeLength[i];
        if (std::min(sa, sb) > high + allowed || std::max(sa, sb) < low - allowed) return true;
    }
    return false;
}

bool RefFacetClearance::CellSeparated(const CellFacets& cell, const double (&a)[3],
                                      const double (&b)[3], double margin) const {
    // For a facet with unit normal n within fSpread of the cell's N and a corner v:
    // n·(x − v) ≥ N·x − N·v − fSpread·|x − v|, and N·v ≤ fHigh, |x − v| ≤ |x − fCentre|
    // + fRadius (the sum of the coordinate differences bounds |x − fCentre|). Both
    // ends above every facet's plane by more than its margin put the whole segment
    // above each of them (likewise below): each facet's own plane test would pass.
    const double m = margin * cell.fRounding;
    const double ha = Dot(cell.fNormal, a), hb = Dot(cell.fNormal, b);
    const double ra = cell.fSpread * (std::fabs(a[0] - cell.fCentre[0]) +
                                      std::fabs(a[1] - cell.fCentre[1]) +
                                      std::fabs(a[2] - cell.fCentre[2]) + cell.fRadius) +
                      m;
    const double rb = cell.fSpread * (std::fabs(b[0] - cell.fCentre[0]) +
                                      std::fabs(b[1] - cell.fCentre[1]) +
                                      std::fabs(b[2] - cell.fCentre[2]) + cell.fRadius) +
                      m;
    return (ha - cell.fHigh > ra && hb - cell.fHigh > rb) ||
           (cell.fLow - ha > ra && cell.fLow - hb > rb);
}

bool RefFacetClearance::SegmentCrossesNothing(const double (&origin)[3],
                                              const double (&direction)[3], double tNear,
                                              double tFar) const {
    if (!fSegmentsClaimable) return false; // also without a grid
    // The magnitudes the library rounds: the origin, the corners, the distances
    // where a crossing can lie and the limits themselves. Beyond an eighth of the
    // slack the facet lists may not reach far enough. (Not a number, or endless,
    // fails here too.)
    const double originLength = std::sqrt(Dot(origin, origin));
    const double farthest = std::max(std::fabs(tNear), std::fabs(tFar));
    const double margin = kRoundingAllowance * (originLength + fVertexReach + farthest);
    if (!(margin <= 0.125 * fSlack) || !(tNear <= tFar)) return false;
    if (!std::isfinite(direction[0] + direction[1] + direction[2])) return false;

    // The lengthened segment, cut to the grid where it leaves it; outside the grid
    // every point is a cell or more from every facet.
    double t0 = tNear - kLookBeyond * fEdge, t1 = tFar + kLookBeyond * fEdge;
    double u0[3], inverse[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        inverse[k] = direction[k] != 0.0 ? 1.0 / direction[k] : 0.0;
        u0[k] = (origin[k] + t0 * direction[k] - fOrigin[k]) * fInverseEdge;
        const double u1 = (origin[k] + t1 * direction[k] - fOrigin[k]) * fInverseEdge;
        inside = inside && u0[k] >= 0.0 && u0[k] < fCells[k] && u1 >= 0.0 && u1 < fCells[k];
    }
    if (!inside) {
        for (int k = 0; k < 3; ++k) {
            const double low = fOrigin[k], high = fOrigin[k] + fCells[k] * fEdge;
            if (direction[k] == 0.0) {
                if (!(origin[k] >= low && origin[k] <= high)) return true;
                continue;
            }
            double ta = (low - origin[k]) * inverse[k], tb = (high - origin[k]) * inverse[k];
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (!(t0 <= t1)) return true;
        for (int k = 0; k < 3; ++k)
            u0[k] = (origin[k] + t0 * direction[k] - fOrigin[k]) * fInverseEdge;
    }

    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = origin[k] + tNear * direction[k];
        b[k] = origin[k] + tFar * direction[k];
    }

    // Walk the cells the lengthened segment passes through, in order.
    const size_t stride[3] = {1, size_t(fCells[0]), size_t(fCells[0]) * size_t(fCells[1])};
    int32_t cell[3], step[3];
    double next[3], delta[3];
    size_t index = 0;
    for (int k = 0; k < 3; ++k) {
        cell[k] = static_cast<int32_t>(std::clamp(u0[k], 0.0, double(fCells[k] - 1)));
        index += size_t(cell[k]) * stride[k];
        step[k] = direction[k] > 0.0 ? 1 : direction[k] < 0.0 ? -1 : 0;
        if (step[k] == 0) {
            next[k] = std::numeric_limits<double>::infinity();
            delta[k] = 0.0;
            continue;
        }
        const double boundary = fOrigin[k] + (cell[k] + (step[k] > 0 ? 1 : 0)) * fEdge;
        next[k] = (boundary - origin[k]) * inverse[k];
        delta[k] = fEdge * std::fabs(inverse[k]);
    }
    for (;;) {
        const uint32_t slot = fCellSlot[index];
        if (slot != kNoFacets) {
            const CellFacets& listed = fListed[slot];
            if (!CellSeparated(listed, a, b, margin))
                for (uint32_t k = listed.fBegin; k < listed.fEnd; ++k)
                    if (!Separated(fShapes[fCellFacets[k]], a, b, direction, margin))
                        return false;
        }
        const int axis =
            next[0] <= next[1] ? (next[0] <= next[2] ? 0 : 2) : (next[1] <= next[2] ? 1 : 2);
        if (next[axis] > t1) break;
        cell[axis] += step[axis];
        if (cell[axis] < 0 || cell[axis] >= fCells[axis]) break;
        index = step[axis] > 0 ? index + stride[axis] : index - stride[axis];
        next[axis] += delta[axis];
    }
    return true;
}
