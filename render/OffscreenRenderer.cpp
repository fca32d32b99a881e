/*
 * Draws frames into an SDL surface in memory and gives them back as a PNG or as single pixels.
 * Create makes the surface first, then a software renderer that targets it, and the finished
 * object owns both along with the SceneDrawer using them. RenderFrame fills the surface; WritePng
 * and PixelAt only read it, so they give whatever the last frame left there.
 */
#include "render/OffscreenRenderer.h"

#include <string>

#include "engine/Debug.h"
#include "engine/Input.h"
#include "render/Sdl.h"

namespace render {

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::Create(glm::ivec2 size) {
  if (size.x <= 0 || size.y <= 0) {
    engine::Debug::LogError("render: off-screen size must be positive");
    return nullptr;
  }
  if (auto loaded = sdl::Load(sdl::Library::Sdl); !loaded) {
    engine::Debug::LogError("render: no off-screen renderer: " + loaded.Reason());
    return nullptr;
  }
  SDL_Surface* surface = sdl::SDL_CreateRGBSurfaceWithFormat(0, size.x, size.y, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    engine::Debug::LogError(std::string("render: cannot make an off-screen surface: ") + sdl::SDL_GetError());
    return nullptr;
  }
  SDL_Renderer* renderer = sdl::SDL_CreateSoftwareRenderer(surface);
  if (!renderer) {
    engine::Debug::LogError(std::string("render: cannot make a software renderer: ") + sdl::SDL_GetError());
    // No object owns the surface yet, so this path has to free it by hand.
    sdl::SDL_FreeSurface(surface);
    return nullptr;
  }
  return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(size, surface, renderer));
}

OffscreenRenderer::OffscreenRenderer(glm::ivec2 size, SDL_Surface* surface, SDL_Renderer* renderer)
    : size_(size),
      surface_(surface),
      renderer_(renderer),
      drawer_(std::make_unique<SceneDrawer>(renderer, surface)) {}

OffscreenRenderer::~OffscreenRenderer() {
  drawer_.reset();  // its textures belong to the renderer
  // The renderer draws into the surface, so it goes first.
  sdl::SDL_DestroyRenderer(renderer_);
  sdl::SDL_FreeSurface(surface_);
}

void OffscreenRenderer::RenderFrame() {
  const glm::vec2 previous = engine::Input::ScreenSize();
  engine::Input::SetScreenSize(glm::vec2(size_));
  drawer_->Draw(size_);
  // The drawer writes the surface itself; presenting runs anything the renderer may still hold.
  sdl::SDL_RenderPresent(renderer_);
  engine::Input::SetScreenSize(previous);
}

bool OffscreenRenderer::WritePng(const std::filesystem::path& file) const {
  // The image library is loaded only when a file is wanted, so drawing and PixelAt work without
  // it.
  if (auto loaded = sdl::Load(sdl::Library::Image); !loaded) {
    engine::Debug::LogError("render: cannot write " + file.string() + ": " + loaded.Reason());
    return false;
  }
  if (sdl::IMG_SavePNG(surface_, file.c_str()) != 0) {
    engine::Debug::LogError("render: cannot write " + file.string() + ": " + sdl::IMG_GetError());
    return false;
  }
  return true;
}

SDL_Color OffscreenRenderer::PixelAt(glm::ivec2 screen) const {
  // Flips y, since the surface starts at the top: in a frame 100 high, screen y 0 reads row 99.
  const int x = screen.x, y = size_.y - 1 - screen.y;
  if (x < 0 || y < 0 || x >= size_.x || y >= size_.y) return SDL_Color{0, 0, 0, 0};
  // Rows are stepped by the pitch in bytes, which may be more than width times 4.
  const auto* row =
      static_cast<const Uint8*>(surface_->pixels) + static_cast<std::ptrdiff_t>(y) * surface_->pitch;
  const Uint8* p = row + x * 4;  // RGBA32 is r, g, b, a in memory order
  return SDL_Color{p[0], p[1], p[2], p[3]};
}

}  // namespace render
