// SDL's libraries opened at the first window, screenshot or sound: when one cannot be loaded (missing,
// or a file of that name without the functions), the entry point that needs it refuses with the
// reason, and what needs only the others still works.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "render/OffscreenRenderer.h"
#include "render/Sdl.h"
#include "render/Sound.h"
#include "render/Window.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;
using render::sdl::Library;

// The file this test's own SDL2 was loaded from (the test links SDL).
fs::path LinkedSdl() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&::SDL_GetError), &info), 0);
  return info.dli_fname ? fs::path(info.dli_fname) : fs::path();
}

class SdlLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    previousSink_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type != engine::LogType::Log) lines_ += std::string(line) + "\n";
    });
  }
  void TearDown() override {
    render::sdl::SetLibraryFolder("");
    engine::Debug::SetSink(previousSink_);
  }
  // A folder of the libraries: each library's soname linked to `target`, or missing when empty.
  fs::path Folder(const std::vector<std::pair<Library, fs::path>>& links) {
    const fs::path folder = harness_.DataDir() / "libraries";
    fs::create_directories(folder);
    for (const auto& [library, target] : links)
      fs::create_symlink(target, folder / render::sdl::Soname(library));
    return folder;
  }

  testing_support::Harness harness_;
  std::string lines_;
  engine::Debug::Sink previousSink_;
};

TEST_F(SdlLoading, WhatCannotBeLoadedIsRefusedWithItsReason) {
  const fs::path sdl = LinkedSdl();
  ASSERT_FALSE(sdl.empty());
  struct Case {
    const char* name;
    std::vector<std::pair<Library, fs::path>> links;
    bool window, offscreen, png, sound;
    const char* reason;
  };
  const Case cases[] = {
      {"no SDL", {}, false, false, false, false, "cannot load SDL2: "},
      {"SDL without its image and mixer libraries",
       {{Library::Sdl, sdl}},
       true,
       true,
       false,
       false,
       "cannot load SDL2_image: "},
      // SDL2 under the mixer's name: a library that opens but has none of the mixer's functions.
      {"a mixer without the mixer's functions",
       {{Library::Sdl, sdl}, {Library::Mixer, sdl}},
       true,
       true,
       false,
       false,
       "cannot load SDL2_mixer: libSDL2_mixer-2.0.so.0 has no Mix_Init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = Folder(c.links);
    render::sdl::SetLibraryFolder(folder.string());
    lines_.clear();
    EXPECT_EQ(render::Window::Open("test", {64, 64}) != nullptr, c.window);
    auto offscreen = render::OffscreenRenderer::Create({64, 64});
    EXPECT_EQ(offscreen != nullptr, c.offscreen);
    if (offscreen) {
      offscreen->RenderFrame();
      EXPECT_EQ(offscreen->WritePng(harness_.DataDir() / "frame.png"), c.png);
    }
    EXPECT_EQ(render::SoundPlayer::Open(folder) != nullptr, c.sound);
    EXPECT_NE(lines_.find(c.reason), std::string::npos) << lines_;
    fs::remove_all(folder);
  }
  // The system's libraries again: everything opens.
  render::sdl::SetLibraryFolder("");
  EXPECT_NE(render::OffscreenRenderer::Create({64, 64}), nullptr);
  EXPECT_NE(render::SoundPlayer::Open(harness_.DataDir()), nullptr);
  EXPECT_TRUE(render::sdl::Loaded(Library::Mixer));
}

}  // namespace
