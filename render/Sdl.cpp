/*
 * Fills the table of function pointers that the forwarding templates call through, one library at
 * a time. Load holds the loader's mutex while LoadLocked checks the loaded flag and the kept
 * failure, and only then does Open go to dlopen and dlsym. A library's flag is set after its
 * pointers are in the table, because detail::From reads the flag without taking the mutex.
 */
#include "render/Sdl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "engine/Debug.h"

namespace render::sdl {

namespace detail {

Functions functions;
std::atomic<bool> loaded[kLibraries];

void LoadOrStop(Library library) {
  if (auto done = Load(library); !done) {
    engine::Debug::LogError("render: " + done.Reason());
    std::abort();
  }
}

}  // namespace detail

namespace {

struct Named {
  const char* name;
  const char* soname;
};
// Indexed by the Library value, so the rows must stay in the enum's order.
constexpr Named kLibraryNames[kLibraries] = {
    {"SDL2", "libSDL2-2.0.so.0"},
    {"SDL2_image", "libSDL2_image-2.0.so.0"},
    {"SDL2_mixer", "libSDL2_mixer-2.0.so.0"},
};

struct Loader {
  std::mutex mutex;
  std::string folder;
  std::string failure[kLibraries];  // why the last load failed; kept so later calls fail without trying again
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

engine::Result<> Open(Library library, const std::string& folder) {
  const Named& named = kLibraryNames[static_cast<int>(library)];
  const std::string path =
      folder.empty() ? named.soname : (std::filesystem::path(folder) / named.soname).string();
  // RTLD_NOW binds every symbol here, so an unresolved dependency fails the load instead of a
  // later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message as it returns it, so it is read once and kept.
    const char* why = dlerror();
    return engine::Fail(std::string("cannot load ") + named.name + ": " + (why ? why : path));
  }
  // Resolved into a copy, so a library that lacks a function leaves the table as it was.
  detail::Functions table = detail::functions;
// Expands to one test per listed function, and only rows of the requested library are looked up:
// for Image that is IMG_SavePNG alone, the other pointers keeping their copied values.
#define ROADSIDE_SDL_RESOLVE(from, function)                                               \
  if (library == Library::from) {                                                          \
    table.function = reinterpret_cast<decltype(table.function)>(dlsym(handle, #function)); \
    if (!table.function)                                                                   \
      return engine::Fail(std::string("cannot load ") + named.name + ": " + named.soname + \
                          " has no " #function);                                           \
  }
  ROADSIDE_SDL_FUNCTIONS(ROADSIDE_SDL_RESOLVE)
#undef ROADSIDE_SDL_RESOLVE
  detail::functions = table;
  return {};
}

// The caller must hold loader.mutex, which is not recursive; Load therefore calls this twice
// rather than itself.
engine::Result<> LoadLocked(Loader& loader, Library library) {
  const int index = static_cast<int>(library);
  if (detail::loaded[index].load(std::memory_order_acquire)) return {};
  if (!loader.failure[index].empty()) return engine::Fail(loader.failure[index]);
  if (auto opened = Open(library, loader.folder); !opened) {
    loader.failure[index] = opened.Reason();
    return opened;
  }
  // Pairs with the acquire load in From: whoever sees true also sees the new pointers.
  detail::loaded[index].store(true, std::memory_order_release);
  return {};
}

}  // namespace

engine::Result<> Load(Library library) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  if (library != Library::Sdl)
    if (auto sdl = LoadLocked(loader, Library::Sdl); !sdl) return sdl;
  return LoadLocked(loader, library);
}

bool Loaded(Library library) {
  return detail::loaded[static_cast<int>(library)].load(std::memory_order_acquire);
}

const char* Soname(Library library) {
  return kLibraryNames[static_cast<int>(library)].soname;
}

void SetLibraryFolder(std::string folder) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  loader.folder = std::move(folder);
  for (int i = 0; i < kLibraries; ++i) {
    // Only the flag drops; the old pointers stay in the table until the next load replaces them.
    detail::loaded[i].store(false, std::memory_order_release);
    loader.failure[i].clear();
  }
}

}  // namespace render::sdl
