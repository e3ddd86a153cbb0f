#include "refhost/mesh/RefFacetClearance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "refhost/mesh/RefMesh.h"

namespace {

// Squared gaps no grid reaches: none known.
constexpr double kFarGap = 1e30;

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
    MarkFacets(geometry);
    SpreadGaps();
    fInverseEdge = 1.0 / fEdge;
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

void RefFacetClearance::MarkFacets(const RefMeshGeometry& geometry) {
    // Every cell whose box, widened by the slack, a facet passes through.
    const double half = 0.5 * fEdge + fSlack;
    for (const TFacetIndices& facet : geometry.fFacets) {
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
                std::clamp(std::floor((lo - fSlack - fOrigin[a]) / fEdge), 0.0, last));
            to[a] = static_cast<int32_t>(
                std::clamp(std::floor((hi + fSlack - fOrigin[a]) / fEdge), 0.0, last));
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
                    if (TriangleMeetsBox(v, half)) fGaps[CellIndex(i, j, k)] = 0;
                }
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
