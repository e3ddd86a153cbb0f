#include "refhost/mesh/RefMesh.h"

#include <embree3/rtcore.h>
#include <tiny_obj_loader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "frame/QXString.h"
#include "refhost/scene/RefScene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TVector3 Cross(const TVector3& a, const TVector3& b) {
    const double x = double(a.y) * b.z - double(a.z) * b.y;
    const double y = double(a.z) * b.x - double(a.x) * b.z;
    const double z = double(a.x) * b.y - double(a.y) * b.x;
    return TVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Unit vector in double precision; the zero vector stays zero.
TVector3 Unit(const TVector3& v) {
    const double length = v.GetMagnitude();
    if (!(length > 0.0)) return TVector3(0.0f, 0.0f, 0.0f);
    return TVector3(static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                    static_cast<float>(v.z / length));
}

TVector3 FacetNormal(const RefMeshGeometry& g, const TFacetIndices& f) {
    const TVector3& p0 = g.fPositions[f.fIndex[0]];
    return Cross(g.fPositions[f.fIndex[1]] - p0, g.fPositions[f.fIndex[2]] - p0);
}

// Appends a facet, turned so that its right-hand normal agrees with `outward`.
void AddFacet(RefMeshGeometry& g, uint32_t a, uint32_t b, uint32_t c, const TVector3& outward) {
    TFacetIndices facet{{a, b, c}};
    if (FacetNormal(g, facet) * outward < 0.0f) std::swap(facet.fIndex[1], facet.fIndex[2]);
    g.fFacets.push_back(facet);
}

TVector3 Centroid(const RefMeshGeometry& g, uint32_t a, uint32_t b, uint32_t c) {
    const TVector3 s = g.fPositions[a] + g.fPositions[b] + g.fPositions[c];
    return s * (1.0f / 3.0f);
}

// The ray-query library's device, shared by every mesh of the process. The
// holder keeps one reference until exit; each mesh retains its own.
RTCDevice SharedDevice() {
    struct Holder {
        RTCDevice fDevice = nullptr;
        ~Holder() {
            if (fDevice) rtcReleaseDevice(fDevice);
        }
    };
    static std::mutex mutex;
    static Holder holder;
    std::lock_guard<std::mutex> lock(mutex);
    // Hierarchies are built on the loading thread alone: scenes are built on one
    // thread, the meshes are small, and no worker pool outlives the build.
    if (!holder.fDevice) holder.fDevice = rtcNewDevice("threads=1");
    return holder.fDevice;
}

// Whether a text is one finite number as a whole.
bool FiniteNumber(const std::string& token) {
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && end != token.c_str() && std::isfinite(value);
}

// Mesh files larger than this are refused: 1 GiB of text is some 30 million
// triangles, far beyond a shape mesh, and the cap bounds what a name such as
// /dev/zero could make the host read.
constexpr uint64_t kMaxMeshFileBytes = uint64_t(1) << 30;

// A mesh file's text. Only a regular file is read: a FIFO would block the open (and
// the process) until a writer came, a device could be endless. The open does not
// block, and the opened descriptor itself is checked, whatever took the name's place
// after the first look.
std::string ReadMeshFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) throw RefMeshError(path + ": cannot read the file");
    if (S_ISDIR(status.st_mode)) throw RefMeshError(path + ": is a directory, not a mesh file");
    if (!S_ISREG(status.st_mode)) throw RefMeshError(path + ": not a regular file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw RefMeshError(path + ": cannot read the file");
    struct Closer {
        int fFd;
        ~Closer() { close(fFd); }
    } closer{fd};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw RefMeshError(path + ": not a regular file");
    const std::string tooLarge = path + ": larger than 1 GiB, the most a mesh file may hold";
    if (uint64_t(status.st_size) > kMaxMeshFileBytes) throw RefMeshError(tooLarge);
    std::string text;
    text.reserve(size_t(status.st_size));
    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw RefMeshError(path + ": cannot read the file");
        if (got == 0) break;
        // The file may grow while it is read.
        if (text.size() + size_t(got) > kMaxMeshFileBytes) throw RefMeshError(tooLarge);
        text.append(buffer.data(), size_t(got));
    }
    return text;
}

// Whether an index token of a face, line or point element ("12", "-3", "4/5/6")
// holds only indices a 32-bit integer can hold; the reader would wrap larger ones.
bool IndicesFit(const std::string& token) {
    uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') {
            value = 0;
            continue;
        }
        value = value * 10 + uint64_t(c - '0');
        if (value > uint64_t(INT32_MAX)) return false;
    }
    return true;
}

void CheckVertexLine(std::istringstream& fields, long number, const std::string& path) {
    std::string token;
    for (int i = 0; i < 3; ++i) {
        if (!(fields >> token))
            throw RefMeshError(path + " line " + std::to_string(number) +
                               ": a vertex needs three coordinates");
        if (!FiniteNumber(token))
            throw RefMeshError(path + " line " + std::to_string(number) + ": coordinate \"" +
                               token.substr(0, 24) + "\" is not a finite number");
    }
}

void CheckIndexLine(std::istringstream& fields, long number, const std::string& path) {
    std::string token;
    while (fields >> token)
        if (!IndicesFit(token))
            throw RefMeshError(path + " line " + std::to_string(number) + ": index \"" +
                               token.substr(0, 24) + "\" out of range");
}

// The OBJ reader takes what it cannot read as 0 and wraps indices it cannot hold:
// vertex and index lines are checked first so that a coordinate such as "nan" or
// "1e999", or an index such as 99999999999999999999, is reported, not silently used.
void CheckLines(std::istream& input, const std::string& path) {
    std::string line;
    for (long number = 1; std::getline(input, line); ++number) {
        std::istringstream fields(line);
        std::string keyword;
        if (!(fields >> keyword)) continue;
        if (keyword == "v") CheckVertexLine(fields, number, path);
        if (keyword == "f" || keyword == "l" || keyword == "p")
            CheckIndexLine(fields, number, path);
    }
}

} // namespace

// ---------------------------------------------------------------------------

TBBox3D RefMeshGeometry::GetBounds() const {
    TBBox3D box;
    for (const TVector3& p : fPositions)
        for (int axis = 0; axis < 3; ++axis) {
            box.fMin[axis] = std::min(box.fMin[axis], p[axis]);
            box.fMax[axis] = std::max(box.fMax[axis], p[axis]);
        }
    return box;
}

void RefMeshGeometry::ComputeNormals() {
    std::vector<double> sums(fPositions.size() * 3, 0.0);
    for (const TFacetIndices& facet : fFacets) {
        // The cross product's length is twice the facet's area: larger facets weigh more.
        const TVector3 n = FacetNormal(*this, facet);
        for (uint32_t index : facet.fIndex)
            for (int axis = 0; axis < 3; ++axis)
                sums[3 * index + axis] += n[axis];
    }
    fNormals.assign(fPositions.size(), TVector3());
    for (size_t i = 0; i < fPositions.size(); ++i)
        fNormals[i] =
            Unit(TVector3(static_cast<float>(sums[3 * i]), static_cast<float>(sums[3 * i + 1]),
                          static_cast<float>(sums[3 * i + 2])));
}

RefMeshGeometry RefMakeSphere(int32_t segments) {
    if (segments < 3) throw RefMeshError("a sphere needs at least 3 segments");
    const int32_t rings = std::max(2, segments / 2);
    RefMeshGeometry g;
    g.fPositions.push_back(TVector3(0, 0, 1));
    for (int32_t r = 1; r < rings; ++r) {
        const double theta = kPi * r / rings;
        for (int32_t s = 0; s < segments; ++s) {
            const double phi = 2.0 * kPi * s / segments;
            g.fPositions.push_back(TVector3(static_cast<float>(std::sin(theta) * std::cos(phi)),
                                            static_cast<float>(std::sin(theta) * std::sin(phi)),
                                            static_cast<float>(std::cos(theta))));
        }
    }
    g.fPositions.push_back(TVector3(0, 0, -1));
    const uint32_t bottom = static_cast<uint32_t>(g.fPositions.size() - 1);
    auto at = [segments](int32_t ring, int32_t s) {
        return static_cast<uint32_t>(1 + (ring - 1) * segments + (s % segments));
    };
    for (int32_t s = 0; s < segments; ++s) {
        AddFacet(g, 0, at(1, s), at(1, s + 1), Centroid(g, 0, at(1, s), at(1, s + 1)));
        for (int32_t r = 1; r + 1 < rings; ++r) {
            const uint32_t a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
            AddFacet(g, a, c, d, Centroid(g, a, c, d));
            AddFacet(g, a, d, b, Centroid(g, a, d, b));
        }
        const uint32_t a = at(rings - 1, s), b = at(rings - 1, s + 1);
        AddFacet(g, a, bottom, b, Centroid(g, a, bottom, b));
    }
    g.fNormals = g.fPositions; // the unit sphere's normal is its position
    return g;
}

RefMeshGeometry RefMakeBox() {
    RefMeshGeometry g;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            TVector3 normal;
            normal[axis] = side;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const uint32_t first = static_cast<uint32_t>(g.fPositions.size());
            for (float a : {-1.0f, 1.0f})
                for (float b : {-1.0f, 1.0f}) {
                    TVector3 p;
                    p[axis] = side;
                    p[u] = a;
                    p[v] = b;
                    g.fPositions.push_back(p);
                    g.fNormals.push_back(normal);
                }
            AddFacet(g, first, first + 1, first + 3, normal);
            AddFacet(g, first, first + 3, first + 2, normal);
        }
    return g;
}

RefMeshGeometry RefMakeTorus(float major, float minor, int32_t segments) {
    if (segments < 3) throw RefMeshError("a torus needs at least 3 segments");
    if (!(minor > 0.0f && major > minor))
        throw RefMeshError("a torus needs radii [major, minor] with major > minor > 0");
    const int32_t tube = std::max(3, segments / 2);
    RefMeshGeometry g;
    for (int32_t i = 0; i < segments; ++i) {
        const double u = 2.0 * kPi * i / segments;
        for (int32_t j = 0; j < tube; ++j) {
            const double v = 2.0 * kPi * j / tube;
            const double ring = major + minor * std::cos(v);
            g.fPositions.push_back(TVector3(static_cast<float>(ring * std::cos(u)),
                                            static_cast<float>(ring * std::sin(u)),
                                            static_cast<float>(minor * std::sin(v))));
            g.fNormals.push_back(TVector3(static_cast<float>(std::cos(v) * std::cos(u)),
                                          static_cast<float>(std::cos(v) * std::sin(u)),
                                          static_cast<float>(std::sin(v))));
        }
    }
    auto at = [segments, tube](int32_t i, int32_t j) {
        return static_cast<uint32_t>((i % segments) * tube + (j % tube));
    };
    for (int32_t i = 0; i < segments; ++i)
        for (int32_t j = 0; j < tube; ++j) {
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // Outward: away from the tube's centre line.
            auto out = [&](uint32_t x, uint32_t y, uint32_t z) {
                const TVector3 n = g.fNormals[x] + g.fNormals[y] + g.fNormals[z];
                return n;
            };
            AddFacet(g, a, b, c, out(a, b, c));
            AddFacet(g, a, c, d, out(a, c, d));
        }
    return g;
}

RefMeshGeometry RefMakePlane() {
    RefMeshGeometry g;
    const TVector3 up(0, 0, 1);
    for (TVector3 p :
         {TVector3(-1, -1, 0), TVector3(1, -1, 0), TVector3(1, 1, 0), TVector3(-1, 1, 0)}) {
        g.fPositions.push_back(p);
        g.fNormals.push_back(up);
    }
    AddFacet(g, 0, 1, 2, up);
    AddFacet(g, 0, 2, 3, up);
    return g;
}

namespace {

// The file parsed and triangulated; a file the reader refuses is reported with its reason.
void ParseObj(const std::string& path, tinyobj::ObjReader& reader) {
    const std::string text = ReadMeshFile(path);
    {
        std::istringstream lines(text);
        CheckLines(lines, path);
    }
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    // Materials are not used: the text alone is parsed.
    if (!reader.ParseFromString(text, "", config)) {
        std::string message = reader.Error();
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        for (char& c : message)
            if (c == '\n' || c == '\r') c = ' ';
        throw RefMeshError(path + ": " + (message.empty() ? "not a readable OBJ file" : message));
    }
}

// A corner's position and normal indices, checked against the file's counts.
void CheckCorner(const tinyobj::index_t& index, size_t positionCount, size_t normalCount,
                 size_t faceNumber, const std::string& path) {
    if (index.vertex_index < 0 || size_t(index.vertex_index) >= positionCount)
        throw RefMeshError(path + ": face " + std::to_string(faceNumber) + ": vertex index " +
                           std::to_string(index.vertex_index + 1) + " out of range (" +
                           std::to_string(positionCount) + " vertices)");
    if (index.normal_index >= 0 && size_t(index.normal_index) >= normalCount)
        throw RefMeshError(path + ": face " + std::to_string(faceNumber) + ": normal index " +
                           std::to_string(index.normal_index + 1) + " out of range (" +
                           std::to_string(normalCount) + " normals)");
}

// The file's triangles over its positions, with each corner's (position, normal)
// pair; normals are computed here for files that have none.
RefMeshGeometry FacetsByPosition(const tinyobj::ObjReader& reader, const std::string& path,
                                 std::vector<std::pair<int, int>>& corners) {
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const size_t positionCount = attrib.vertices.size() / 3;
    const size_t normalCount = attrib.normals.size() / 3;
    RefMeshGeometry byPosition;
    for (size_t i = 0; i < positionCount; ++i)
        byPosition.fPositions.push_back(TVector3(attrib.vertices[3 * i], attrib.vertices[3 * i + 1],
                                                 attrib.vertices[3 * i + 2]));
    size_t faceNumber = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        size_t offset = 0;
        for (unsigned char count : shape.mesh.num_face_vertices) {
            ++faceNumber;
            if (count != 3) {
                offset += count; // not a polygon the reader could triangulate
                continue;
            }
            TFacetIndices facet;
            for (int k = 0; k < 3; ++k) {
                const tinyobj::index_t& index = shape.mesh.indices[offset + k];
                CheckCorner(index, positionCount, normalCount, faceNumber, path);
                facet.fIndex[k] = static_cast<uint32_t>(index.vertex_index);
                corners.push_back({index.vertex_index, index.normal_index});
            }
            byPosition.fFacets.push_back(facet);
            offset += 3;
        }
    }
    if (byPosition.fFacets.empty()) throw RefMeshError(path + ": no faces");
    byPosition.ComputeNormals();
    return byPosition;
}

// One vertex per distinct (position, normal) pair, so that a corner used with
// several normals (flat faces) keeps each of them.
RefMeshGeometry SplitByNormal(const RefMeshGeometry& byPosition,
                              const std::vector<std::pair<int, int>>& corners,
                              const tinyobj::attrib_t& attrib) {
    RefMeshGeometry g;
    std::map<std::pair<int, int>, uint32_t> vertices;
    for (size_t f = 0; f < byPosition.fFacets.size(); ++f) {
        TFacetIndices facet;
        for (int k = 0; k < 3; ++k) {
            const std::pair<int, int> key = corners[3 * f + k];
            auto found = vertices.find(key);
            if (found == vertices.end()) {
                TVector3 normal = byPosition.fNormals[size_t(key.first)];
                if (key.second >= 0) {
                    const size_t n = size_t(key.second);
                    const TVector3 given(attrib.normals[3 * n], attrib.normals[3 * n + 1],
                                         attrib.normals[3 * n + 2]);
                    // A zero normal in the file says nothing: the computed one stands in.
                    if (Unit(given) != TVector3(0, 0, 0)) normal = Unit(given);
                }
                found = vertices.emplace(key, static_cast<uint32_t>(g.fPositions.size())).first;
                g.fPositions.push_back(byPosition.fPositions[size_t(key.first)]);
                g.fNormals.push_back(normal);
            }
            facet.fIndex[k] = found->second;
        }
        g.fFacets.push_back(facet);
    }
    return g;
}

} // namespace

RefMeshGeometry RefLoadObj(const std::string& path) {
    tinyobj::ObjReader reader;
    ParseObj(path, reader);
    std::vector<std::pair<int, int>> corners; // (position, normal) per facet corner
    const RefMeshGeometry byPosition = FacetsByPosition(reader, path, corners);
    return SplitByNormal(byPosition, corners, reader.GetAttrib());
}

// ---------------------------------------------------------------------------

void* RefMeshObject::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShObject, static_cast<I3DShObject*>(this)}});
}

RefMeshInstance::RefMeshInstance(RefScene* scene, const std::string& name, RefMeshGeometry geometry,
                                 const TTransform3D& transform)
    : fScene(scene), fName(name), fGeometry(std::move(geometry)), fTransform(transform) {
    fTransform.GetInverse(fInverse);
    if (fGeometry.fFacets.empty()) throw RefMeshError("no faces");
    fBounds = fGeometry.GetBounds();
    // A quarter of the box's longest side: the smoothing probes of mesh-shaped gas
    // reach at most about half that at the usual smoothing.
    fShortReach = 0.25 * std::max({double(fBounds.fMax.x) - fBounds.fMin.x,
                                   double(fBounds.fMax.y) - fBounds.fMin.y,
                                   double(fBounds.fMax.z) - fBounds.fMin.z});
    fFacetMesh.fFacetCount = static_cast<uint32_t>(fGeometry.fFacets.size());
    fFacetMesh.fFacets = fGeometry.fFacets.data();
    fFacetMesh.fVertexCount = static_cast<uint32_t>(fGeometry.fNormals.size());
    fFacetMesh.fNormals = fGeometry.fNormals.data();
    fObject.Adopt(new RefMeshObject());

    RTCDevice device = SharedDevice();
    if (!device) throw RefMeshError("the ray-query library cannot start");
    rtcRetainDevice(device);
    fDevice = device;
    RTCScene bvh = rtcNewScene(device);
    // Robust traversal: a ray through a shared edge must not slip between facets,
    // or the inside/outside parity of mesh-shaped gas would flip.
    rtcSetSceneFlags(bvh, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(bvh, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry triangles = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* positions = static_cast<float*>(
        rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), fGeometry.fPositions.size()));
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), fGeometry.fFacets.size()));
    if (positions && indices) {
        for (size_t i = 0; i < fGeometry.fPositions.size(); ++i)
            for (int axis = 0; axis < 3; ++axis)
                positions[3 * i + axis] = fGeometry.fPositions[i][axis];
        for (size_t i = 0; i < fGeometry.fFacets.size(); ++i)
            for (int k = 0; k < 3; ++k)
                indices[3 * i + k] = fGeometry.fFacets[i].fIndex[k];
        rtcCommitGeometry(triangles);
        rtcAttachGeometry(bvh, triangles);
    }
    rtcReleaseGeometry(triangles);
    rtcCommitScene(bvh);
    fBVH = bvh;
    if (!positions || !indices || rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        rtcReleaseScene(bvh);
        rtcReleaseDevice(device);
        fBVH = nullptr;
        fDevice = nullptr;
        throw RefMeshError("the ray-query library could not take the mesh");
    }
}

RefMeshInstance::~RefMeshInstance() {
    if (fBVH) rtcReleaseScene(fBVH);
    if (fDevice) rtcReleaseDevice(fDevice);
}

QXCOMErr RefMeshInstance::GetGlobalTransform3D(TTransform3D& transform) {
    transform = fTransform;
    return QX_S_OK;
}

QXCOMErr RefMeshInstance::GetName(TQXString& name) {
    name.FromText(fName.data(), static_cast<uint32_t>(fName.size()));
    return QX_S_OK;
}

QXCOMErr RefMeshInstance::GetSceneDocument(I3DShDocument** document) {
    if (!document) return QX_E_UNEXPECTED;
    RefStoreOut<I3DShDocument>(document, fScene);
    return fScene ? QX_S_OK : QX_E_UNEXPECTED;
}

void RefMeshInstance::SetTransform(const TTransform3D& transform) {
    fTransform = transform;
    fTransform.GetInverse(fInverse);
}

QXCOMErr RefMeshInstance::GetInstanceBoundingBox(TBBox3D& box, int32_t, int32_t) {
    // One box kind only: the vertices' box in mesh space.
    box = fBounds;
    return QX_S_OK;
}

bool RefMeshInstance::IntersectRay(RayHitQuery& query) {
    if (!query.fRay || !query.fHit || !fBVH) return false;
    const Ray3D& ray = *query.fRay;
    // A short query whose whole reach lies in empty space crosses nothing (whatever
    // its direction, so before the direction is looked at).
    const double reach = std::max(std::fabs(double(query.fTMin)), std::fabs(double(query.fTMax)));
    if (reach < fShortReach) {
        std::call_once(fClearanceBuilt, [this] { fClearance = RefFacetClearance(fGeometry); });
        if (fClearance.NothingWithin(ray.fOrigin, reach)) return false;
    }
    return IntersectRayByHierarchy(query);
}

bool RefMeshInstance::IntersectRayByHierarchy(RayHitQuery& query) {
    if (!query.fRay || !query.fHit || !fBVH) return false;
    const Ray3D& ray = *query.fRay;
    // Distances are true distances: the direction is made unit length here.
    const double length = ray.fDirection.GetMagnitude();
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    const double u[3] = {ray.fDirection.x / length, ray.fDirection.y / length,
                         ray.fDirection.z / length};
    const double tMin = query.fTMin, tMax = query.fTMax;
    if (!(tMax >= tMin)) return false;
    // The library starts rays at distances of at least 0: a query reaching behind
    // the origin starts from a point moved back along the ray instead.
    const double shift = tMin < 0.0 ? tMin : 0.0;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = static_cast<float>(ray.fOrigin.x + shift * u[0]);
    rh.ray.org_y = static_cast<float>(ray.fOrigin.y + shift * u[1]);
    rh.ray.org_z = static_cast<float>(ray.fOrigin.z + shift * u[2]);
    rh.ray.dir_x = static_cast<float>(u[0]);
    rh.ray.dir_y = static_cast<float>(u[1]);
    rh.ray.dir_z = static_cast<float>(u[2]);
    rh.ray.tnear = static_cast<float>(tMin - shift);
    rh.ray.tfar = static_cast<float>(tMax - shift);
    rh.ray.time = 0.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(fBVH, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;

    const double t = double(rh.ray.tfar) + shift;
    const uint32_t facetIndex = rh.hit.primID;
    const TFacetIndices& facet = fGeometry.fFacets[facetIndex];
    // The library's (u, v) weigh the facet's second and third vertices.
    const float b1 = rh.hit.u, b2 = rh.hit.v;
    const float b0 = 1.0f - b1 - b2;
    const TVector3& n0 = fGeometry.fNormals[facet.fIndex[0]];
    const TVector3& n1 = fGeometry.fNormals[facet.fIndex[1]];
    const TVector3& n2 = fGeometry.fNormals[facet.fIndex[2]];
    TVector3 normal = Unit(n0 * b0 + n1 * b1 + n2 * b2);
    if (normal == TVector3(0, 0, 0)) normal = Unit(FacetNormal(fGeometry, facet));

    RayHit3D& hit = *query.fHit;
    hit.fT = t;
    hit.fPoint = TVector3(static_cast<float>(ray.fOrigin.x + t * u[0]),
                          static_cast<float>(ray.fOrigin.y + t * u[1]),
                          static_cast<float>(ray.fOrigin.z + t * u[2]));
    hit.fNormal = normal;
    hit.fBarycentric[0] = b0;
    hit.fBarycentric[1] = b1;
    hit.fBarycentric[2] = b2;
    hit.fFacetIndex = static_cast<int32_t>(facetIndex);
    return true;
}

I3DShObject* RefMeshInstance::Get3DObject() {
    fObject->AddRef();
    return fObject.Get();
}

void* RefMeshInstance::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShTreeElement, static_cast<I3DShTreeElement*>(this)},
                             {IID_I3DShInstance, static_cast<I3DShInstance*>(this)}});
}
