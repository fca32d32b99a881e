#pragma once
// The game's window: resizable, portrait by default, drawn with SDL's accelerated renderer (vsync)
// when the graphics driver really has a GPU behind it. Without one — no accelerated renderer, or
// OpenGL rasterised on the CPU (Mesa's llvmpipe, what a virtual X server gives) — the frame is
// drawn with the off-screen renderer's own Raster straight into the window's surface and shown
// with SDL_UpdateWindowSurface: the same pixels at a fraction of the cost of emulating a GPU on
// the CPU. SDL's own override, SDL_RENDER_DRIVER, is obeyed ("software": the window's surface).
//
// A host calls PumpEvents once before each engine frame (it queues mouse and touch input as engine
// pointer events and keeps Input::ScreenSize at the window's drawable pixel size) and Present once
// after it (draws the engine's state and shows it). The interface is laid out from the canvas's
// reference resolution for whatever size the player makes the window. Main thread only; one window
// per process.
#include <SDL2/SDL.h>

#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "render/PointerInput.h"
#include "render/SceneDrawer.h"

namespace render {

struct WindowOptions {
  bool vsync = true;
  // Present waits so frames are no more frequent than this when vsync is not in effect (software
  // rendering, a driver that ignores it); 0 never waits.
  int maxFramesPerSecond = 60;
};

class Window {
 public:
  // Null (with an error line) when there is no display or SDL cannot make the window.
  static std::unique_ptr<Window> Open(const std::string& title, glm::ivec2 size, WindowOptions options = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Queues pending input as engine input; false once the player closed the window (or Close ran).
  bool PumpEvents();
  // Draws the engine's current state and shows it.
  void Present();
  void Close();
  // Pushes a left click (press and release) at an engine screen position into SDL's event queue, as
  // the windowing system would deliver it; the next PumpEvents translates it like any other click.
  // For whole-program tests that drive the real window.
  void PushClick(glm::vec2 screen);

  bool IsOpen() const { return window_ != nullptr; }
  SDL_Window* Handle() const { return window_; }
  // "surface" (own drawing into the window's surface) or the SDL renderer's name ("opengl", ...).
  const std::string& RendererName() const { return rendererName_; }
  // The drawable size in pixels (what the engine sees as the screen).
  glm::ivec2 PixelSize() const;
  SceneDrawer* Drawer() { return drawer_.get(); }
  // The advert inspector's overlay: F2 shows and hides it, and while shown it takes the pointer
  // (Overlay.h). Null: none. It must outlive the window or be taken back first.
  void SetOverlay(Overlay* overlay);

 private:
  Window(SDL_Window* window, SDL_Renderer* renderer, WindowOptions options);
  // Drawing into the window's surface: (re)makes the renderer and drawer when the surface changed
  // (the window was resized). False when the window has no surface.
  bool BindSurface();
  void UpdateSizes();
  void Pace();
  // Pointer input goes to the engine, or to the overlay while it is shown.
  void Route(const engine::PointerEvent& pointer);

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  // Drawing into the window's surface (renderer_ then draws into it, and is remade with it).
  bool ownSurface_ = false;
  SDL_Surface* surface_ = nullptr;
  void* surfacePixels_ = nullptr;
  glm::ivec2 surfaceSize_{0, 0};
  std::string rendererName_;
  WindowOptions options_;
  bool vsync_ = false;
  std::unique_ptr<SceneDrawer> drawer_;
  PointerTranslator pointer_;
  Overlay* overlay_ = nullptr;
  bool gamePressHeld_ = false;  // the game has a press whose release it has not had
  Uint64 lastPresent_ = 0;
};

}  // namespace render
