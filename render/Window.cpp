/*
 * Opens the game's window, chooses how it is drawn, and carries input and frames between SDL and
 * the engine. Opening tries an accelerated SDL renderer and falls back to a software renderer over
 * the window's own surface, which is bound again whenever that surface changes. Pumping events and
 * presenting both refresh the sizes first, so pointer translation, the engine's screen size and
 * the drawing target agree. Closing destroys the drawer, the renderer and the window in that
 * order, after which pumping returns false and presenting does nothing.
 */
#include "render/Window.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/MainThread.h"
#include "render/Sdl.h"

namespace render {

namespace {

// Whether the renderer's OpenGL is rasterised on the CPU (Mesa's llvmpipe and softpipe, swrast,
// SwiftShader): its driver's own name for itself says so.
bool RastersOnTheCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  // Only the first six characters are compared, so "opengles2" passes as well as "opengl".
  if (sdl::SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  // glGetString answers only for a current context, so without one the driver's name cannot be
  // asked and the renderer is kept.
  if (!sdl::SDL_GL_GetCurrentContext()) return false;
  constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(sdl::SDL_GL_GetProcAddress("glGetString"));
  const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  std::string lower(name);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"})
    if (lower.find(cpu) != std::string::npos) return true;
  return false;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, glm::ivec2 size, WindowOptions options) {
  if (auto loaded = sdl::Load(sdl::Library::Sdl); !loaded) {
    engine::Debug::LogError("render: no window: " + loaded.Reason());
    return nullptr;
  }
  if (sdl::SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    engine::Debug::LogError(std::string("render: cannot start SDL video: ") + sdl::SDL_GetError());
    return nullptr;
  }
  SDL_Window* window = sdl::SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             size.x, size.y, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    engine::Debug::LogError(std::string("render: cannot open a window: ") + sdl::SDL_GetError());
    sdl::SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  const char* forced = sdl::SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  // A forced driver other than "software" also skips the CPU check below, so the user's choice
  // stands even on llvmpipe.
  const bool forcedSurface = forced && strcasecmp(forced, "software") == 0;
  SDL_Renderer* renderer = nullptr;
  std::string why;
  if (!forcedSurface) {
    const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer = sdl::SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!renderer) {
      why = std::string("no accelerated renderer: ") + sdl::SDL_GetError();
    } else if (!forced && RastersOnTheCpu(renderer)) {
      why = "OpenGL is rasterised on the CPU";
      // The renderer has to go before the fallback, because SDL does not let a window use a
      // renderer and its window surface together. The null pointer then selects the surface path.
      sdl::SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
  } else {
    why = "SDL_RENDER_DRIVER=software";
  }
  // From here the Window owns both handles, so an early return runs Close, which also balances
  // SDL_InitSubSystem.
  auto result = std::unique_ptr<Window>(new Window(window, renderer, options));
  if (!renderer) {
    // SDL would show the surface through an OpenGL texture of its own; straight to the X server
    // is cheaper (the X11 shared-memory image) and asks nothing of a GPU there is not.
    sdl::SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    result->ownSurface_ = true;
    result->rendererName_ = "surface";
    if (!result->BindSurface()) {
      engine::Debug::LogError(std::string("render: cannot draw into the window: ") + sdl::SDL_GetError());
      return nullptr;
    }
  }
  engine::Debug::Log("render: the window draws with " + result->rendererName_ +
                     (why.empty() ? std::string() : " (" + why + ")"));
  result->UpdateSizes();
  return result;
}

Window::Window(SDL_Window* window, SDL_Renderer* renderer, WindowOptions options)
    : window_(window), renderer_(renderer), options_(options) {
  // In surface mode BindSurface makes the drawer later, and vsync_ stays false so that Pace limits
  // the frame rate.
  if (!renderer_) return;
  drawer_ = std::make_unique<SceneDrawer>(renderer_);
  SDL_RendererInfo info{};
  if (sdl::SDL_GetRendererInfo(renderer_, &info) == 0) {
    // Takes what the renderer reports, not what was requested, so a driver that refused vsync is
    // still paced.
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    rendererName_ = info.name ? info.name : "";
  }
}

bool Window::BindSurface() {
  SDL_Surface* surface = sdl::SDL_GetWindowSurface(window_);
  if (!surface) return false;
  const glm::ivec2 size{surface->w, surface->h};
  // Runs on every size update, so an unchanged surface must cost nothing. Pointer, pixels and size
  // are all compared because SDL may reuse an address for a new surface.
  if (surface == surface_ && surface->pixels == surfacePixels_ && size == surfaceSize_) return true;
  // The drawer's cached textures belong to the old renderer, and the old surface is gone.
  drawer_.reset();
  if (renderer_) sdl::SDL_DestroyRenderer(renderer_);
  renderer_ = sdl::SDL_CreateSoftwareRenderer(surface);
  if (!renderer_) return false;
  drawer_ = std::make_unique<SceneDrawer>(renderer_, surface);
  // The new drawer knows nothing of the overlay given to the old one.
  drawer_->SetOverlay(overlay_);
  surface_ = surface;
  surfacePixels_ = surface->pixels;
  surfaceSize_ = size;
  return true;
}

Window::~Window() {
  Close();
}

void Window::Close() {
  if (!window_) return;
  drawer_.reset();  // its textures belong to the renderer
  if (renderer_) sdl::SDL_DestroyRenderer(renderer_);
  sdl::SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  sdl::SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::ivec2 Window::PixelSize() const {
  glm::ivec2 pixels{0, 0};
  if (renderer_) sdl::SDL_GetRendererOutputSize(renderer_, &pixels.x, &pixels.y);
  return pixels;
}

void Window::UpdateSizes() {
  // Must come first, since PixelSize asks the renderer, which after a resize still belongs to the
  // old surface.
  if (ownSurface_) BindSurface();
  glm::ivec2 logical{0, 0};
  sdl::SDL_GetWindowSize(window_, &logical.x, &logical.y);
  const glm::ivec2 pixels = PixelSize();
  pointer_.SetSizes(logical, pixels);
  // A size with a zero side is not passed on; the engine keeps its last usable screen size.
  if (pixels.x > 0 && pixels.y > 0) engine::Input::SetScreenSize(glm::vec2(pixels));
}

bool Window::PumpEvents() {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!window_) return false;
  UpdateSizes();
  bool closed = false;
  SDL_Event event;
  while (sdl::SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      // Closing waits until the queue is empty, because the events still to come are handled with
      // the window and renderer in place.
      closed = true;
      continue;
    }
    // Resizing at once lets pointer events later in the same queue be translated with the new
    // size.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateSizes();
    // Key repeats are excluded, or holding F2 would flicker the overlay.
    if (overlay_ && event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F2 && !event.key.repeat) {
      overlay_->Toggle();
      continue;
    }
    if (auto pointer = pointer_.Translate(event)) Route(*pointer);
  }
  if (closed) Close();
  return !closed;
}

void Window::SetOverlay(Overlay* overlay) {
  overlay_ = overlay;
  if (drawer_) drawer_->SetOverlay(overlay);
}

void Window::Route(const engine::PointerEvent& pointer) {
  using engine::PointerAction;
  if (overlay_ && overlay_->Visible()) {
    // The overlay takes the pointer; only the release of a press the game already had passes.
    if (pointer.action == PointerAction::Down) {
      const glm::ivec2 pixels = PixelSize();
      // The overlay counts y from the top: in a window 800 pixels high, engine y 100 becomes 700.
      overlay_->Press({pointer.position.x, static_cast<float>(pixels.y) - pointer.position.y});
    } else if (pointer.action == PointerAction::Up && gamePressHeld_) {
      // Without this release, a press begun before the overlay appeared would stay held in the
      // game.
      gamePressHeld_ = false;
      engine::Input::QueuePointer(pointer);
    }
    return;
  }
  if (pointer.action == PointerAction::Down) gamePressHeld_ = true;
  if (pointer.action == PointerAction::Up) gamePressHeld_ = false;
  engine::Input::QueuePointer(pointer);
}

void Window::PushClick(glm::vec2 screen) {
  if (!window_) return;
  int w = 0, h = 0;
  sdl::SDL_GetWindowSize(window_, &w, &h);
  const glm::ivec2 pixels = PixelSize();
  // Engine pixels (origin bottom left) back to SDL window coordinates (origin top left).
  const float sx = pixels.x > 0 ? static_cast<float>(w) / static_cast<float>(pixels.x) : 1.0f;
  const float sy = pixels.y > 0 ? static_cast<float>(h) / static_cast<float>(pixels.y) : 1.0f;
  const int x = static_cast<int>(screen.x * sx);
  // For a 400x800 window with 800x1600 pixels both scales are 0.5, so engine point (200, 1200)
  // becomes x 100 and y (1600 - 1200) * 0.5 = 200.
  const int y = static_cast<int>((static_cast<float>(pixels.y) - screen.y) * sy);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = sdl::SDL_GetWindowID(window_);
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    sdl::SDL_PushEvent(&e);
  }
}

void Window::Present() {
  if (!window_) return;
  UpdateSizes();
  // There is no drawer when the software renderer could not be remade, so this frame is skipped.
  if (!drawer_) return;
  drawer_->Draw(PixelSize());
  if (ownSurface_)
    sdl::SDL_UpdateWindowSurface(window_);
  else
    sdl::SDL_RenderPresent(renderer_);
  Pace();
}

void Window::Pace() {
  const Uint64 now = sdl::SDL_GetPerformanceCounter();
  // The first frame has no earlier one to measure from, so it never waits.
  if (!vsync_ && options_.maxFramesPerSecond > 0 && lastPresent_ != 0) {
    const Uint64 frame =
        sdl::SDL_GetPerformanceFrequency() / static_cast<Uint64>(options_.maxFramesPerSecond);
    const Uint64 due = lastPresent_ + frame;
    if (now < due)
      sdl::SDL_Delay(static_cast<Uint32>((due - now) * 1000 / sdl::SDL_GetPerformanceFrequency()));
  }
  // Read again after the wait, so the next interval starts here and a late frame is not made up by
  // shorter ones.
  lastPresent_ = sdl::SDL_GetPerformanceCounter();
}

}  // namespace render
