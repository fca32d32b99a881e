/*
 * Computes the unit shapes from a few vectors and angles and hands them out by reference. The box
 * and the quad fill only the planar face list, while the round shapes fill only the triangle list,
 * through the two Add helpers. MeshFor keeps the results in static locals, so the geometry is
 * worked out on its first call and later calls just pick one.
 */
#include "render/Meshes.h"

#include <cmath>
#include <numbers>

namespace render {
namespace {

constexpr int kRoundSegments = 20;  // around a cylinder or wheel: round enough, still low-poly
// Bands from pole to pole: 180 / 10 gives 18 degrees each, the same as the 360 / 20 of a round
// segment.
constexpr int kSphereRings = 10;
constexpr float kHubRadius = 0.3f;  // of a wheel whose radius is 0.5

// Shading normals come per corner and the face normal apart from them, since a curved side is
// shaded smoothly but culled as one flat piece.
void AddTriangle(UnitMesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 na, glm::vec3 nb,
                 glm::vec3 nc, glm::vec3 face, int part = 0) {
  mesh.triangles.push_back(MeshTriangle{{a, b, c}, {na, nb, nc}, face, part});
}

void AddFlatTriangle(UnitMesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 n, int part = 0) {
  AddTriangle(mesh, a, b, c, n, n, n, n, part);
}

UnitMesh MakeBox() {
  UnitMesh mesh;
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  // Opposite faces share their edge vectors, so u × v points outward on only one of each pair; the
  // normal has to be given explicitly.
  mesh.faces = {
      {0.5f * x, z, y, x},   {-0.5f * x, z, y, -x}, {0.5f * y, x, z, y},
      {-0.5f * y, x, z, -y}, {0.5f * z, x, y, z},   {-0.5f * z, x, y, -z},
  };
  return mesh;
}

UnitMesh MakeQuad() {
  UnitMesh mesh;
  mesh.faces = {{glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, -1)}};
  mesh.doubleSided = true;
  return mesh;
}

// A round prism along `axis`: smooth sides, flat caps. `hub` splits each cap into a ring (part 0)
// and an inner disc (part 1), the way a tyre surrounds its rim.
UnitMesh MakeRound(int axis, bool hub) {
  UnitMesh mesh;
  // The circle lies in the two axes after `axis`, wrapping round: axis 1 puts the cosine on z and
  // the sine on x.
  auto point = [&](float angle, float radius, float along) {
    glm::vec3 p(0);
    p[axis] = along;
    p[(axis + 1) % 3] = radius * std::cos(angle);
    p[(axis + 2) % 3] = radius * std::sin(angle);
    return p;
  };
  glm::vec3 axisDir(0);
  axisDir[axis] = 1;
  for (int i = 0; i < kRoundSegments; ++i) {
    const float a0 = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kRoundSegments;
    const float a1 = 2 * std::numbers::pi_v<float> * static_cast<float>(i + 1) / kRoundSegments;
    const glm::vec3 n0 = point(a0, 1, 0), n1 = point(a1, 1, 0);
    // Halfway between the two edges: segment 0 spans 0 to 18 degrees, so its side faces 9 degrees.
    const glm::vec3 faceN = glm::normalize(n0 + n1);
    const glm::vec3 b0 = point(a0, 0.5f, -0.5f), b1 = point(a1, 0.5f, -0.5f);
    const glm::vec3 t0 = point(a0, 0.5f, 0.5f), t1 = point(a1, 0.5f, 0.5f);
    AddTriangle(mesh, b0, b1, t1, n0, n1, n1, faceN);
    AddTriangle(mesh, b0, t1, t0, n0, n1, n0, faceN);
    for (float side : {-0.5f, 0.5f}) {
      // Both caps list the rim in the same angular order, so their windings are opposite when seen
      // from outside; facing must come from this normal.
      const glm::vec3 n = axisDir * (side > 0 ? 1.0f : -1.0f);
      const glm::vec3 c = axisDir * side;
      if (!hub) {
        AddFlatTriangle(mesh, c, point(a0, 0.5f, side), point(a1, 0.5f, side), n);
        continue;
      }
      const glm::vec3 h0 = point(a0, kHubRadius, side), h1 = point(a1, kHubRadius, side);
      AddFlatTriangle(mesh, h0, point(a0, 0.5f, side), point(a1, 0.5f, side), n);
      AddFlatTriangle(mesh, h0, point(a1, 0.5f, side), h1, n);
      AddFlatTriangle(mesh, c, h0, h1, n, 1);
    }
  }
  return mesh;
}

UnitMesh MakeSphere() {
  UnitMesh mesh;
  const int segments = kRoundSegments;
  auto at = [&](int ring, int seg) {
    const float theta = std::numbers::pi_v<float> * static_cast<float>(ring) / kSphereRings;
    const float phi = 2 * std::numbers::pi_v<float> * static_cast<float>(seg) / segments;
    return glm::vec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
  };
  for (int r = 0; r < kSphereRings; ++r) {
    for (int s = 0; s < segments; ++s) {
      // On the unit sphere a point is its own normal, so only the positions are halved below.
      const glm::vec3 a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
      const glm::vec3 faceN = glm::normalize(a + b + c + d);
      // In the first ring a and b meet at the pole, in the last c and d do; the collapsed triangle
      // is left out.
      if (r > 0) AddTriangle(mesh, a * 0.5f, b * 0.5f, c * 0.5f, a, b, c, faceN);
      if (r < kSphereRings - 1) AddTriangle(mesh, a * 0.5f, c * 0.5f, d * 0.5f, a, c, d, faceN);
    }
  }
  return mesh;
}

}  // namespace

const UnitMesh& MeshFor(engine::MeshShape shape) {
  static const UnitMesh box = MakeBox();
  static const UnitMesh cylinder = MakeRound(1, false);
  static const UnitMesh sphere = MakeSphere();
  static const UnitMesh wheel = MakeRound(0, true);
  static const UnitMesh quad = MakeQuad();
  switch (shape) {
    case engine::MeshShape::Box:
      return box;
    case engine::MeshShape::Cylinder:
      return cylinder;
    case engine::MeshShape::Sphere:
      return sphere;
    case engine::MeshShape::Wheel:
      return wheel;
    case engine::MeshShape::Quad:
      return quad;
  }
  // Reached only by a value outside the cases above.
  return box;
}

}  // namespace render
