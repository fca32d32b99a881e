#pragma once
// The 3D part of a frame: background, mesh renderers and particles as seen by one camera.
//
// Shapes become flat-shaded triangles in view space, are clipped at the near plane, projected, and
// sorted back to front (painter's order) into SDL_RenderGeometry calls, or straight into a Raster's
// pixels; particles follow on top.
//
// Painter's order alone makes flat layers on the ground (grass, road, forecourt, markings) fight
// where they overlap, so flat shapes lying at ground level are drawn first, lowest first, and
// everything else is depth sorted over them. Large faces are split into tiles so that walls and
// slabs sort piecewise against what stands in front of them.
//
// Buffers are members and keep their capacity, so a warmed-up frame does not allocate; translucent
// triangles and particles are filled as spans for the same reason (see Spans.h). Main thread only.
#include <SDL2/SDL.h>

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/Rendering.h"
#include "render/Raster.h"
#include "render/Spans.h"

namespace render {

class WorldPass {
 public:
  // Draws into `raster` rather than through the SDL renderer (null: through it again).
  void SetRaster(Raster* raster) {
    raster_ = raster;
    spans_.SetRaster(raster);
  }
  void Draw(SDL_Renderer* renderer, glm::ivec2 size, const engine::Camera& camera);
  // The particle systems marked to show over the interface that no canvas holds, as seen by the last
  // Draw's camera; after the interface pass.
  void DrawOverInterface(SDL_Renderer* renderer);
  // One system marked to show over the interface that a canvas holds, as seen by the last Draw's
  // camera: the interface pass draws it where its object lies among the widgets, so a panel opened
  // over its popup covers it.
  void DrawSystem(SDL_Renderer* renderer, const engine::ParticleSystem& system);
  // A frame without a camera: nothing drawn, nothing counted.
  void Skip() { sceneTriangles_ = particlesDrawn_ = 0; }

  int TrianglesDrawn() const { return sceneTriangles_; }
  int ParticlesDrawn() const { return particlesDrawn_; }

 private:
  struct ViewVertex {
    glm::vec3 position;  // view space: +z forward, camera at the origin
    glm::vec4 color;
  };
  struct Lighting {
    glm::vec3 toLight;
    glm::vec3 lightColor;
    glm::vec3 sky, ground;  // hemisphere ambient
    glm::vec3 fogColor;
  };
  struct SortKey {
    float layer;  // top height of a ground-level flat shape; +infinity for everything else
    float depth;
    std::uint32_t index;
  };

  void DrawBackground(SDL_Renderer* renderer, glm::ivec2 size, glm::vec4 color);
  void AddRenderer(const engine::MeshRenderer& renderer);
  // `depth` is the sort key: how far the triangle (or the tile it belongs to) is from the camera.
  void AddTriangle(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, float depth);
  // A triangle of grid_ corners, using their projections in gridScreen_ unless it needs clipping.
  void AddGridTriangle(std::size_t a, std::size_t b, std::size_t c, float depth);
  SDL_Vertex Project(const ViewVertex& v) const;
  void EmitProjected(const ViewVertex* v, float depth);
  // Keeps a projected triangle unless it lies wholly off one side of the screen.
  void EmitScreen(const SDL_Vertex* corners, float depth);
  void DrawOpaqueRun(SDL_Renderer* renderer, std::size_t from, std::size_t to);
  // A translucent triangle as spans, in its corners' mean colour.
  void FillTranslucent(SDL_Renderer* renderer, const SDL_Vertex* corners);
  void AddParticles(const engine::ParticleSystem& system);
  glm::vec4 Shade(glm::vec3 worldNormal, const glm::vec4& base, const glm::vec3& emission) const;
  glm::vec4 Fog(glm::vec4 color, float depth) const;
  void Flush(SDL_Renderer* renderer);
  void DrawParticles(SDL_Renderer* renderer);

  Raster* raster_ = nullptr;

  // Per frame.
  glm::mat4 view_{1.0f}, projection_{1.0f};
  glm::vec2 screen_{1.0f};
  float near_ = 0.3f, far_ = 1000.0f;
  glm::vec2 tanHalfFov_{1.0f};
  Lighting lighting_{};
  float layer_ = 0;  // of the renderer being added
  int sceneTriangles_ = 0;
  int particlesDrawn_ = 0;

  std::vector<SDL_Vertex> triangles_;  // three per entry of order_
  std::vector<SortKey> order_;
  std::vector<SDL_Vertex> sorted_;
  std::vector<ViewVertex> grid_;
  std::vector<SDL_Vertex> gridScreen_;  // grid_ projected
  std::vector<const engine::MeshRenderer*> meshes_;
  std::vector<const engine::ParticleSystem*> systems_;
  std::vector<const engine::ParticleSystem*> overInterface_;
  glm::vec3 frustum_[4]{};
  struct Disc {
    float depth;
    glm::vec2 center;
    float radius;
    SDL_Color rim, middle;
  };
  std::vector<Disc> discs_;
  std::vector<glm::vec2> outline_;
  SpanFiller spans_;
};

}  // namespace render
