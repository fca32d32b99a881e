#include "render/WorldPass.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

#include "engine/Runtime.h"
#include "engine/Ui.h"
#include "render/Meshes.h"
#include "render/Sdl.h"

namespace render {
namespace {

// Faces longer than this (world units) are split into tiles before sorting, so a road or a wall
// sorts piecewise against the cars and pumps that stand on it or in front of it.
constexpr float kTileSize = 1.5f;
constexpr int kMaxTilesPerEdge = 32;

// Soft, toy-like lighting: a bright hemisphere ambient so shadowed sides keep their colour, and a
// moderate sun so top faces read lighter than sides at a glance.
constexpr glm::vec3 kSkyAmbient{0.60f, 0.62f, 0.66f};
constexpr glm::vec3 kGroundAmbient{0.34f, 0.31f, 0.28f};
constexpr float kSunStrength = 0.50f;
// Distance haze towards the background colour, in world units from the camera.
constexpr float kFogStart = 45.0f;
constexpr float kFogEnd = 220.0f;
constexpr float kFogMax = 0.6f;
// The sky brightens a little towards the horizon (the bottom of the screen).
constexpr float kHorizonLift = 0.18f;

constexpr glm::vec4 kDefaultMaterialColor{0.8f, 0.8f, 0.8f, 1.0f};
constexpr glm::vec4 kHubColor{0.80f, 0.82f, 0.85f, 1.0f};
constexpr glm::vec3 kDefaultLightDirection{-0.4f, -1.0f, 0.3f};

// Flat shapes at ground level go in the ground layer: no taller than this, flatter than this share
// of their length, and topping out this close to y = 0 (world units).
constexpr float kGroundMaxThickness = 0.35f;
constexpr float kGroundMaxFlatness = 0.12f;
constexpr float kGroundMaxTop = 0.5f;

constexpr int kParticleSides = 12;

SDL_Color ToColor(const glm::vec4& c) {
  // Rounds like std::lround for these non-negative values, without a library call per channel of
  // every corner of every triangle.
  auto u8 = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return SDL_Color{u8(c.r), u8(c.g), u8(c.b), u8(c.a)};
}

}  // namespace

void WorldPass::Draw(SDL_Renderer* renderer, glm::ivec2 size, const engine::Camera& camera) {
  screen_ = glm::vec2(size);
  spans_.SetBounds(size);
  const float aspect = screen_.x / std::max(1.0f, screen_.y);
  view_ = camera.ViewMatrix();
  projection_ = camera.ProjectionMatrix(aspect);
  near_ = camera.nearClip;
  far_ = camera.farClip;
  tanHalfFov_.y = std::tan(glm::radians(camera.FieldOfViewFor(aspect)) * 0.5f);
  tanHalfFov_.x = tanHalfFov_.y * aspect;

  // One pass over the components, the cheap activity test before any cast: most of a busy scene's
  // components are neither shapes nor emitters, and many sit inactive in pools.
  const engine::Light* light = nullptr;
  meshes_.clear();
  systems_.clear();
  overInterface_.clear();
  for (engine::Component* c : engine::Runtime::Get().AllComponents()) {
    if (!c || !c->IsActiveAndEnabled()) continue;
    if (const auto* mesh = dynamic_cast<const engine::MeshRenderer*>(c))
      meshes_.push_back(mesh);
    else if (const auto* system = dynamic_cast<const engine::ParticleSystem*>(c)) {
      // One held by a canvas is drawn with that canvas's widgets, where its panel lies (DrawSystem).
      if (!system->overInterface)
        systems_.push_back(system);
      else if (!system->GetGameObject().GetComponentInParent<engine::Canvas>())
        overInterface_.push_back(system);
    } else if (!light)
      light = dynamic_cast<const engine::Light*>(c);
  }
  const glm::vec3 direction =
      light && glm::length(light->direction) > 0 ? light->direction : kDefaultLightDirection;
  lighting_.toLight = -glm::normalize(direction);
  lighting_.lightColor = light ? glm::vec3(light->color) * light->intensity : glm::vec3(1.0f);
  lighting_.sky = kSkyAmbient;
  lighting_.ground = kGroundAmbient;
  lighting_.fogColor = glm::vec3(camera.backgroundColor);

  DrawBackground(renderer, size, camera.backgroundColor);

  // The side planes of the view frustum through the camera, for whole-shape culling.
  frustum_[0] = glm::normalize(glm::vec3(1, 0, -tanHalfFov_.x));
  frustum_[1] = glm::normalize(glm::vec3(-1, 0, -tanHalfFov_.x));
  frustum_[2] = glm::normalize(glm::vec3(0, 1, -tanHalfFov_.y));
  frustum_[3] = glm::normalize(glm::vec3(0, -1, -tanHalfFov_.y));

  triangles_.clear();
  order_.clear();
  for (const engine::MeshRenderer* mesh : meshes_)
    AddRenderer(*mesh);
  Flush(renderer);
  sceneTriangles_ = static_cast<int>(order_.size());

  particlesDrawn_ = 0;
  discs_.clear();
  for (const engine::ParticleSystem* system : systems_)
    AddParticles(*system);
  DrawParticles(renderer);
}

void WorldPass::DrawOverInterface(SDL_Renderer* renderer) {
  if (overInterface_.empty()) return;
  discs_.clear();
  for (const engine::ParticleSystem* system : overInterface_)
    AddParticles(*system);
  DrawParticles(renderer);
}

void WorldPass::DrawSystem(SDL_Renderer* renderer, const engine::ParticleSystem& system) {
  discs_.clear();
  AddParticles(system);
  DrawParticles(renderer);
}

void WorldPass::DrawBackground(SDL_Renderer* renderer, glm::ivec2 size, glm::vec4 color) {
  const glm::vec4 top(glm::vec3(color), 1.0f);
  const glm::vec4 bottom(glm::mix(glm::vec3(color), glm::vec3(1.0f), kHorizonLift), 1.0f);
  // Filled rows rather than two shaded triangles: the software renderer fills rows of one colour
  // several times faster than it interpolates colour across a screen-sized triangle.
  const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
  const glm::vec2 screen[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  spans_.FillShaded(renderer, screen, 4,
                    [&](float y) { return ToColor(glm::mix(top, bottom, h > 0 ? y / h : 0.0f)); });
}

glm::vec4 WorldPass::Shade(glm::vec3 n, const glm::vec4& base, const glm::vec3& emission) const {
  const glm::vec3 ambient = glm::mix(lighting_.ground, lighting_.sky, n.y * 0.5f + 0.5f);
  const glm::vec3 sun = std::max(0.0f, glm::dot(n, lighting_.toLight)) * kSunStrength * lighting_.lightColor;
  return glm::vec4(glm::vec3(base) * (ambient + sun) + emission, base.a);
}

glm::vec4 WorldPass::Fog(glm::vec4 color, float depth) const {
  const float f = std::clamp((depth - kFogStart) / (kFogEnd - kFogStart), 0.0f, 1.0f) * kFogMax;
  return glm::vec4(glm::mix(glm::vec3(color), lighting_.fogColor, f), color.a);
}

void WorldPass::AddRenderer(const engine::MeshRenderer& r) {
  const engine::SceneMaterial* material = r.GetMaterial(0);
  const glm::vec4 base = material ? material->color : kDefaultMaterialColor;
  if (base.a <= 0.0f) return;
  const glm::vec3 emission =
      material ? glm::vec3(material->emission) * material->GetFloat("_Intensity", 1.0f) : glm::vec3(0);
  const engine::SceneMaterial* hubMaterial = r.GetMaterial(1);
  const glm::vec4 hub = hubMaterial ? hubMaterial->color : kHubColor;

  // A zero size along one axis is a legitimate flat shape; only its normals need a non-zero scale.
  const glm::vec3 safeSize(r.size.x != 0 ? r.size.x : 1, r.size.y != 0 ? r.size.y : 1,
                           r.size.z != 0 ? r.size.z : 1);
  const glm::mat4 object = r.GetGameObject().LocalToWorldMatrix() * glm::translate(glm::mat4(1.0f), r.offset);
  const glm::mat3 linearForNormals = glm::mat3(glm::scale(object, safeSize));
  // Objects scaled to nothing (a pop-in animation's first frame) have nothing to draw.
  if (std::abs(glm::determinant(linearForNormals)) < 1e-12f) return;
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(linearForNormals));
  const glm::mat4 model = glm::scale(object, r.size);
  const glm::mat4 modelView = view_ * model;
  const glm::mat3 viewRotation(view_);

  // Whole shapes outside the view frustum (bounding sphere test) cost nothing more.
  const glm::vec3 center = glm::vec3(modelView * glm::vec4(0, 0, 0, 1));
  const glm::mat3 linear(model);
  const float radius = 0.5f * std::sqrt(glm::dot(linear[0], linear[0]) + glm::dot(linear[1], linear[1]) +
                                        glm::dot(linear[2], linear[2]));
  if (center.z + radius < near_ || center.z - radius > far_) return;
  for (const glm::vec3& plane : frustum_)
    if (glm::dot(plane, center) > radius) return;

  // World-space box of the shape, for the ground-layer test.
  // A quad has no depth, whatever its size says along z.
  const glm::vec3 unitHalf = r.shape == engine::MeshShape::Quad ? glm::vec3(0.5f, 0.5f, 0) : glm::vec3(0.5f);
  glm::vec3 half(0);
  for (int axis = 0; axis < 3; ++axis)
    half += unitHalf[axis] * glm::abs(linear[axis]);
  const glm::vec3 worldCenter = glm::vec3(model * glm::vec4(0, 0, 0, 1));
  const float thickness = 2 * half.y, length = 2 * std::max(half.x, half.z);
  const bool ground = thickness <= kGroundMaxThickness && thickness <= kGroundMaxFlatness * length &&
                      worldCenter.y + half.y <= kGroundMaxTop;
  layer_ = ground ? worldCenter.y + half.y : std::numeric_limits<float>::infinity();

  const UnitMesh& mesh = MeshFor(r.shape);

  for (const PlanarFace& face : mesh.faces) {
    glm::vec3 normal = glm::normalize(normalMatrix * face.normal);
    const glm::vec3 faceCenter = glm::vec3(modelView * glm::vec4(face.center, 1));
    if (glm::dot(viewRotation * normal, faceCenter) >= 0) {
      if (!mesh.doubleSided) continue;
      normal = -normal;
    }
    const glm::vec4 lit = Shade(normal, base, emission);
    const auto tiles = [&](glm::vec3 edge) {
      const float length = glm::length(linear * edge);
      return std::clamp(static_cast<int>(std::ceil(length / kTileSize)), 1, kMaxTilesPerEdge);
    };
    const int nu = tiles(face.u), nv = tiles(face.v);
    // Grid corners are shared by up to six triangles: each is lit, fogged and projected once.
    grid_.clear();
    gridScreen_.clear();
    for (int j = 0; j <= nv; ++j) {
      for (int i = 0; i <= nu; ++i) {
        const glm::vec3 local = face.center + (static_cast<float>(i) / nu - 0.5f) * face.u +
                                (static_cast<float>(j) / nv - 0.5f) * face.v;
        const glm::vec3 p = glm::vec3(modelView * glm::vec4(local, 1));
        grid_.push_back({p, Fog(lit, p.z)});
        gridScreen_.push_back(Project(grid_.back()));
      }
    }
    for (int j = 0; j < nv; ++j) {
      for (int i = 0; i < nu; ++i) {
        const auto corner = [&](int di, int dj) {
          return static_cast<std::size_t>((j + dj) * (nu + 1) + i + di);
        };
        const std::size_t c00 = corner(0, 0), c10 = corner(1, 0), c11 = corner(1, 1), c01 = corner(0, 1);
        // Both halves of a tile sort by the tile's centre, so a tile straddling the foot of a face
        // that stands on it does not zigzag across that face.
        const float depth = 0.25f * (grid_[c00].position.z + grid_[c10].position.z + grid_[c11].position.z +
                                     grid_[c01].position.z);
        AddGridTriangle(c00, c10, c11, depth);
        AddGridTriangle(c00, c11, c01, depth);
      }
    }
  }

  for (const MeshTriangle& t : mesh.triangles) {
    ViewVertex v[3];
    for (int k = 0; k < 3; ++k)
      v[k].position = glm::vec3(modelView * glm::vec4(t.position[k], 1));
    const glm::vec3 faceNormal = viewRotation * (normalMatrix * t.faceNormal);
    if (!mesh.doubleSided && glm::dot(faceNormal, v[0].position + v[1].position + v[2].position) >= 0)
      continue;
    const glm::vec4& color = t.part == 1 ? hub : base;
    for (int k = 0; k < 3; ++k)
      v[k].color = Fog(Shade(glm::normalize(normalMatrix * t.normal[k]), color, emission), v[k].position.z);
    AddTriangle(v[0], v[1], v[2], (v[0].position.z + v[1].position.z + v[2].position.z) / 3.0f);
  }
}

void WorldPass::AddTriangle(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, float depth) {
  if (a.position.z > far_ && b.position.z > far_ && c.position.z > far_) return;
  const ViewVertex* in[3] = {&a, &b, &c};
  int inside = 0;
  for (const ViewVertex* v : in)
    inside += v->position.z >= near_ ? 1 : 0;
  if (inside == 0) return;
  if (inside == 3) {
    const ViewVertex tri[3] = {a, b, c};
    EmitProjected(tri, depth);
    return;
  }
  // Clip against the near plane (one plane of Sutherland-Hodgman): 1 or 2 triangles remain.
  ViewVertex poly[4];
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    const ViewVertex& cur = *in[k];
    const ViewVertex& next = *in[(k + 1) % 3];
    const bool curIn = cur.position.z >= near_, nextIn = next.position.z >= near_;
    if (curIn) poly[n++] = cur;
    if (curIn != nextIn) {
      const float t = (near_ - cur.position.z) / (next.position.z - cur.position.z);
      poly[n++] = {glm::mix(cur.position, next.position, t), glm::mix(cur.color, next.color, t)};
    }
  }
  const ViewVertex first[3] = {poly[0], poly[1], poly[2]};
  EmitProjected(first, depth);
  if (n == 4) {
    const ViewVertex second[3] = {poly[0], poly[2], poly[3]};
    EmitProjected(second, depth);
  }
}

SDL_Vertex WorldPass::Project(const ViewVertex& v) const {
  const glm::vec4 clip = projection_ * glm::vec4(v.position, 1);
  const float w = clip.w != 0 ? clip.w : 1e-6f;
  SDL_Vertex out;
  out.position = {(clip.x / w * 0.5f + 0.5f) * screen_.x, (0.5f - clip.y / w * 0.5f) * screen_.y};
  out.color = ToColor(v.color);
  out.tex_coord = {0, 0};
  return out;
}

void WorldPass::AddGridTriangle(std::size_t a, std::size_t b, std::size_t c, float depth) {
  const ViewVertex &va = grid_[a], &vb = grid_[b], &vc = grid_[c];
  if (va.position.z < near_ || vb.position.z < near_ || vc.position.z < near_) {
    AddTriangle(va, vb, vc, depth);  // crosses the near plane: clipped in view space
    return;
  }
  if (va.position.z > far_ && vb.position.z > far_ && vc.position.z > far_) return;
  const SDL_Vertex out[3] = {gridScreen_[a], gridScreen_[b], gridScreen_[c]};
  EmitScreen(out, depth);
}

void WorldPass::EmitProjected(const ViewVertex* v, float depth) {
  const SDL_Vertex out[3] = {Project(v[0]), Project(v[1]), Project(v[2])};
  EmitScreen(out, depth);
}

void WorldPass::EmitScreen(const SDL_Vertex* out, float depth) {
  const auto allBeyond = [&](auto coord, float limit, bool below) {
    for (int k = 0; k < 3; ++k)
      if (below ? coord(out[k]) >= limit : coord(out[k]) <= limit) return false;
    return true;
  };
  const auto x = [](const SDL_Vertex& o) { return o.position.x; };
  const auto y = [](const SDL_Vertex& o) { return o.position.y; };
  if (allBeyond(x, 0, true) || allBeyond(y, 0, true) || allBeyond(x, screen_.x, false) ||
      allBeyond(y, screen_.y, false))
    return;
  order_.push_back({layer_, depth, static_cast<std::uint32_t>(order_.size())});
  triangles_.insert(triangles_.end(), out, out + 3);
}

void WorldPass::AddParticles(const engine::ParticleSystem& system) {
  const float focal = screen_.y * 0.5f / tanHalfFov_.y;
  for (const auto& p : system.Particles()) {
    const glm::vec3 v = glm::vec3(view_ * glm::vec4(p.position, 1));
    if (v.z < near_ || v.z > far_) continue;
    const float radius = 0.5f * p.size * focal / v.z;
    if (radius < 0.5f) continue;
    const glm::vec4 clip = projection_ * glm::vec4(v, 1);
    const glm::vec2 c{(clip.x / clip.w * 0.5f + 0.5f) * screen_.x,
                      (0.5f - clip.y / clip.w * 0.5f) * screen_.y};
    if (c.x + radius < 0 || c.y + radius < 0 || c.x - radius > screen_.x || c.y - radius > screen_.y)
      continue;
    // Fade out over the last part of a particle's life instead of popping away.
    const float life = p.lifetime > 0 ? p.age / p.lifetime : 1.0f;
    const float fade = std::clamp((1.0f - life) / 0.35f, 0.0f, 1.0f);
    const glm::vec4 rim(glm::vec3(p.color), p.color.a * fade);
    const glm::vec4 middle(glm::mix(glm::vec3(p.color), glm::vec3(1.0f), 0.45f), rim.a);
    if (ToColor(rim).a == 0) continue;
    discs_.push_back({v.z, c, radius, ToColor(rim), ToColor(middle)});
  }
}

void WorldPass::DrawParticles(SDL_Renderer* renderer) {
  particlesDrawn_ += static_cast<int>(discs_.size());
  std::sort(discs_.begin(), discs_.end(), [](const Disc& a, const Disc& b) { return a.depth > b.depth; });
  for (const Disc& d : discs_) {
    // A disc with a lighter core reads as a sparkle rather than a flat dot.
    for (int pass = 0; pass < 2; ++pass) {
      const float radius = pass == 0 ? d.radius : d.radius * 0.45f;
      if (pass == 1 && radius < 1.0f) break;
      outline_.clear();
      for (int k = 0; k < kParticleSides; ++k) {
        const float a = 2.0f * glm::pi<float>() * static_cast<float>(k) / kParticleSides;
        outline_.push_back(d.center + radius * glm::vec2(std::cos(a), std::sin(a)));
      }
      spans_.Fill(renderer, outline_.data(), kParticleSides, pass == 0 ? d.rim : d.middle);
    }
  }
}

void WorldPass::Flush(SDL_Renderer* renderer) {
  if (order_.empty()) return;
  // Ground layer first, lowest first; then farthest first. Ties keep submission order so frames are
  // reproducible.
  std::sort(order_.begin(), order_.end(), [](const SortKey& a, const SortKey& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.index < b.index;
  });
  if (raster_) {
    for (const SortKey& key : order_) {
      const SDL_Vertex* t = &triangles_[static_cast<std::size_t>(key.index) * 3];
      if (t[0].color.a == 255 && t[1].color.a == 255 && t[2].color.a == 255)
        raster_->FillTriangle(t);
      else
        FillTranslucent(renderer, t);
    }
    return;
  }
  sorted_.resize(triangles_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::size_t from = static_cast<std::size_t>(order_[i].index) * 3;
    std::copy_n(triangles_.begin() + static_cast<std::ptrdiff_t>(from), 3,
                sorted_.begin() + static_cast<std::ptrdiff_t>(i * 3));
  }
  // Opaque runs go to the GPU-friendly geometry call; a translucent triangle in between is filled
  // as spans, in its place in the order.
  std::size_t run = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const SDL_Vertex* t = &sorted_[i * 3];
    if (t[0].color.a == 255 && t[1].color.a == 255 && t[2].color.a == 255) continue;
    DrawOpaqueRun(renderer, run, i);
    run = i + 1;
    FillTranslucent(renderer, t);
  }
  DrawOpaqueRun(renderer, run, order_.size());
}

void WorldPass::FillTranslucent(SDL_Renderer* renderer, const SDL_Vertex* t) {
  const glm::vec2 points[3] = {{t[0].position.x, t[0].position.y},
                               {t[1].position.x, t[1].position.y},
                               {t[2].position.x, t[2].position.y}};
  const auto mean = [&](Uint8 SDL_Color::*channel) {
    return static_cast<Uint8>((t[0].color.*channel + t[1].color.*channel + t[2].color.*channel) / 3);
  };
  spans_.Fill(renderer, points, 3,
              SDL_Color{mean(&SDL_Color::r), mean(&SDL_Color::g), mean(&SDL_Color::b), mean(&SDL_Color::a)});
}

void WorldPass::DrawOpaqueRun(SDL_Renderer* renderer, std::size_t from, std::size_t to) {
  if (to <= from) return;
  sdl::SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  sdl::SDL_RenderGeometry(renderer, nullptr, sorted_.data() + from * 3, static_cast<int>((to - from) * 3),
                          nullptr, 0);
}

}  // namespace render
