#pragma once
// SDL2, SDL2_image and SDL2_mixer, opened when first needed instead of linked: with what they pull
// in (X11, Wayland, PulseAudio, ALSA and the rest) they are more than half of the shared libraries a
// start would load, and a headless run that takes no screenshot uses none of them. Code in render/
// calls SDL through the functions of the same names here: `sdl::SDL_CreateWindow(...)`.
//
// The entry points load what they need first and fail with the reason when it cannot be loaded:
// Window::Open and OffscreenRenderer::Create load SDL2, OffscreenRenderer::WritePng SDL2_image,
// SoundPlayer::Open SDL2_mixer. A function called before its library is loaded loads it then; only
// code that already holds an SDL object (so SDL is in the process) gets there, and if loading still
// fails the program stops with the reason. Loaded libraries stay for the life of the process
// (dlopen of a soname the process already has, as in a program linked with SDL, gives that
// library). Main thread only.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <string>
#include <utility>

#include "engine/Result.h"

namespace render::sdl {

enum class Library { Sdl, Image, Mixer };
constexpr int kLibraries = 3;

// Opens the library (SDL2 first for the other two) and resolves its functions; a failure is kept, so
// later calls fail with the same reason without trying again.
engine::Result<> Load(Library library);
bool Loaded(Library library);
// The file the library is opened by ("libSDL2-2.0.so.0").
const char* Soname(Library library);
// Libraries come from this folder from now on instead of the system's search path (empty: the
// system's again); what was loaded and why loading failed are forgotten. For tests.
void SetLibraryFolder(std::string folder);

// The functions render/ calls, with the library each comes from. Their types are the headers' own, so
// a call through the table is checked as a direct call would be.
#define ROADSIDE_SDL_FUNCTIONS(X)        \
  X(Sdl, SDL_GetError)                   \
  X(Sdl, SDL_InitSubSystem)              \
  X(Sdl, SDL_QuitSubSystem)              \
  X(Sdl, SDL_GetHint)                    \
  X(Sdl, SDL_SetHint)                    \
  X(Sdl, SDL_CreateWindow)               \
  X(Sdl, SDL_DestroyWindow)              \
  X(Sdl, SDL_GetWindowID)                \
  X(Sdl, SDL_GetWindowSize)              \
  X(Sdl, SDL_GetWindowSurface)           \
  X(Sdl, SDL_UpdateWindowSurface)        \
  X(Sdl, SDL_GL_GetCurrentContext)       \
  X(Sdl, SDL_GL_GetProcAddress)          \
  X(Sdl, SDL_PollEvent)                  \
  X(Sdl, SDL_PushEvent)                  \
  X(Sdl, SDL_GetPerformanceCounter)      \
  X(Sdl, SDL_GetPerformanceFrequency)    \
  X(Sdl, SDL_Delay)                      \
  X(Sdl, SDL_CreateRGBSurfaceWithFormat) \
  X(Sdl, SDL_FreeSurface)                \
  X(Sdl, SDL_IntersectRect)              \
  X(Sdl, SDL_RWFromConstMem)             \
  X(Sdl, SDL_CreateRenderer)             \
  X(Sdl, SDL_CreateSoftwareRenderer)     \
  X(Sdl, SDL_DestroyRenderer)            \
  X(Sdl, SDL_GetRendererInfo)            \
  X(Sdl, SDL_GetRendererOutputSize)      \
  X(Sdl, SDL_RenderPresent)              \
  X(Sdl, SDL_RenderClear)                \
  X(Sdl, SDL_RenderSetClipRect)          \
  X(Sdl, SDL_SetRenderDrawColor)         \
  X(Sdl, SDL_SetRenderDrawBlendMode)     \
  X(Sdl, SDL_RenderFillRect)             \
  X(Sdl, SDL_RenderFillRectsF)           \
  X(Sdl, SDL_RenderGeometry)             \
  X(Sdl, SDL_RenderCopy)                 \
  X(Sdl, SDL_RenderCopyF)                \
  X(Sdl, SDL_CreateTexture)              \
  X(Sdl, SDL_DestroyTexture)             \
  X(Sdl, SDL_UpdateTexture)              \
  X(Sdl, SDL_SetTextureBlendMode)        \
  X(Sdl, SDL_SetTextureColorMod)         \
  X(Sdl, SDL_SetTextureAlphaMod)         \
  X(Image, IMG_SavePNG)                  \
  X(Mixer, Mix_Init)                     \
  X(Mixer, Mix_Quit)                     \
  X(Mixer, Mix_OpenAudio)                \
  X(Mixer, Mix_CloseAudio)               \
  X(Mixer, Mix_AllocateChannels)         \
  X(Mixer, Mix_LoadWAV_RW)               \
  X(Mixer, Mix_FreeChunk)                \
  X(Mixer, Mix_PlayChannel)              \
  X(Mixer, Mix_HaltChannel)              \
  X(Mixer, Mix_Volume)                   \
  X(Mixer, Mix_LoadMUS_RW)               \
  X(Mixer, Mix_FreeMusic)                \
  X(Mixer, Mix_PlayMusic)                \
  X(Mixer, Mix_PlayingMusic)             \
  X(Mixer, Mix_HaltMusic)                \
  X(Mixer, Mix_VolumeMusic)

namespace detail {

struct Functions {
#define ROADSIDE_SDL_POINTER(library, name) decltype(&::name) name = nullptr;
  ROADSIDE_SDL_FUNCTIONS(ROADSIDE_SDL_POINTER)
#undef ROADSIDE_SDL_POINTER
};

extern Functions functions;
extern std::atomic<bool> loaded[kLibraries];
// Load, or stop the program with the reason.
void LoadOrStop(Library library);

inline const Functions& From(Library library) {
  if (!loaded[static_cast<int>(library)].load(std::memory_order_acquire)) [[unlikely]]
    LoadOrStop(library);
  return functions;
}

}  // namespace detail

#define ROADSIDE_SDL_FORWARD(library, name)                                  \
  template <class... Args>                                                   \
  decltype(auto) name(Args&&... args) {                                      \
    return detail::From(Library::library).name(std::forward<Args>(args)...); \
  }
ROADSIDE_SDL_FUNCTIONS(ROADSIDE_SDL_FORWARD)
#undef ROADSIDE_SDL_FORWARD

}  // namespace render::sdl
