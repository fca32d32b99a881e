#include "render/Window.h"

#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/MainThread.h"

namespace render {

std::unique_ptr<Window> Window::Open(const std::string& title, glm::ivec2 size, WindowOptions options) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    engine::Debug::LogError(std::string("render: cannot start SDL video: ") + SDL_GetError());
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                                        size.y, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    engine::Debug::LogError(std::string("render: cannot open a window: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync);
  // No GPU (a bare X server, the dummy driver): the same drawing runs on the software renderer.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    engine::Debug::LogError(std::string("render: cannot make a renderer: ") + SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  auto result = std::unique_ptr<Window>(new Window(window, renderer, options));
  result->UpdateSizes();
  return result;
}

Window::Window(SDL_Window* window, SDL_Renderer* renderer, WindowOptions options)
    : window_(window),
      renderer_(renderer),
      options_(options),
      drawer_(std::make_unique<SceneDrawer>(renderer)) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

Window::~Window() {
  Close();
}

void Window::Close() {
  if (!window_) return;
  drawer_.reset();  // its textures belong to the renderer
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::ivec2 Window::PixelSize() const {
  glm::ivec2 pixels{0, 0};
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &pixels.x, &pixels.y);
  return pixels;
}

void Window::UpdateSizes() {
  glm::ivec2 logical{0, 0};
  SDL_GetWindowSize(window_, &logical.x, &logical.y);
  const glm::ivec2 pixels = PixelSize();
  pointer_.SetSizes(logical, pixels);
  if (pixels.x > 0 && pixels.y > 0) engine::Input::SetScreenSize(glm::vec2(pixels));
}

bool Window::PumpEvents() {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!window_) return false;
  UpdateSizes();
  bool closed = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      closed = true;
      continue;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateSizes();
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
      overlay_->Press({pointer.position.x, static_cast<float>(pixels.y) - pointer.position.y});
    } else if (pointer.action == PointerAction::Up && gamePressHeld_) {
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
  SDL_GetWindowSize(window_, &w, &h);
  const glm::ivec2 pixels = PixelSize();
  // Engine pixels (origin bottom left) back to SDL window coordinates (origin top left).
  const float sx = pixels.x > 0 ? static_cast<float>(w) / static_cast<float>(pixels.x) : 1.0f;
  const float sy = pixels.y > 0 ? static_cast<float>(h) / static_cast<float>(pixels.y) : 1.0f;
  const int x = static_cast<int>(screen.x * sx);
  const int y = static_cast<int>((static_cast<float>(pixels.y) - screen.y) * sy);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(window_);
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void Window::Present() {
  if (!window_) return;
  UpdateSizes();
  drawer_->Draw(PixelSize());
  SDL_RenderPresent(renderer_);
  Pace();
}

void Window::Pace() {
  const Uint64 now = SDL_GetPerformanceCounter();
  if (!vsync_ && options_.maxFramesPerSecond > 0 && lastPresent_ != 0) {
    const Uint64 frame = SDL_GetPerformanceFrequency() / static_cast<Uint64>(options_.maxFramesPerSecond);
    const Uint64 due = lastPresent_ + frame;
    if (now < due) SDL_Delay(static_cast<Uint32>((due - now) * 1000 / SDL_GetPerformanceFrequency()));
  }
  lastPresent_ = SDL_GetPerformanceCounter();
}

}  // namespace render
