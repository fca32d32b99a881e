#pragma once
// The low-poly unit shapes behind engine::MeshShape, built once and shared by every drawer.
//
// Every shape fills the cube from -0.5 to 0.5 on each axis, so a renderer's `size` scales it to its
// extent and `offset` moves its centre:
//   Box       the cube itself
//   Cylinder  axis along local y, round in x and z
//   Sphere    an ellipsoid touching the six faces
//   Wheel     axis along local x (a car's axle), tyre and a hub disc on both sides
//   Quad      the square in the local xy plane, facing -z; drawn from both sides
//
// Flat faces (box sides, the quad) are kept as planar faces so the drawer can split large ones into
// tiles: painter's sorting of small tiles keeps a ground plane from covering what stands on it.
// Curved surfaces are triangles with smooth normals, shaded per vertex.
#include <glm/glm.hpp>
#include <vector>

#include "engine/Rendering.h"

namespace render {

struct PlanarFace {
  glm::vec3 center;
  glm::vec3 u, v;  // full edge vectors: the face spans center ± u/2 ± v/2
  glm::vec3 normal;
};

struct MeshTriangle {
  glm::vec3 position[3];
  glm::vec3 normal[3];   // for shading
  glm::vec3 faceNormal;  // for culling
  int part = 0;          // which material look: 0 the shape's colour, 1 a wheel's hub
};

struct UnitMesh {
  std::vector<PlanarFace> faces;
  std::vector<MeshTriangle> triangles;
  bool doubleSided = false;
};

const UnitMesh& MeshFor(engine::MeshShape shape);

}  // namespace render
