#pragma once
// Fonts and rendered text for one SDL renderer.
//
// A Text widget is rasterised once per (version, pixel size, wrap width, font, alignment, line
// spacing, shadow) into a white texture; the drawer tints it with the widget's colour and alpha, so
// colour fades and unchanged text cost nothing. The soft drop shadow that keeps light text readable
// is baked into the same texture (black stays black under the tint), so a text is one copy a frame. Textures
// of widgets that stop being drawn are released after a short while. Fonts come from Debian's DejaVu, Noto
// and WenQuanYi packages; a string is set in the first face of the chain that has every one of its
// characters, so Arabic, Hebrew and CJK strings render without tofu. Main thread only.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Object.h"
#include "engine/Ui.h"

namespace render {

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  int inkHeight = 0;  // the lines themselves; a baked shadow adds a few rows below
};

class TextCache {
 public:
  explicit TextCache(SDL_Renderer* renderer);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The texture for this widget at this pixel size, wrapped to `wrapWidth` pixels (0: no wrapping),
  // with or without a drop shadow. Null when there is nothing to draw (empty string, no font).
  const TextTexture* Get(const engine::Text& text, int pixelSize, int wrapWidth, bool shadow);
  // Releases textures that were not asked for in the last few seconds of frames.
  void EndFrame();

  // How many times a string was rasterised since the cache was made.
  std::uint64_t Rasterisations() const { return rasterisations_; }

 private:
  struct Key {
    std::uint64_t version = 0;
    int pixelSize = 0, wrapWidth = 0;
    int alignment = 0;
    float lineSpacing = 1;
    bool shadow = false;
    std::string font;
  };
  struct Slot {
    std::weak_ptr<engine::Object*> owner;  // tells a reused address from the widget we cached
    Key key;
    TextTexture texture;
    std::uint64_t lastUsedFrame = 0;
  };

  TTF_Font* Font(int face, int pixelSize);
  int ChooseFace(const engine::Text& text, int pixelSize);
  TextTexture Rasterise(const engine::Text& text, TTF_Font* font, int wrapWidth, bool shadow);
  void Release(Slot& slot);

  SDL_Renderer* renderer_;
  bool ttfReady_ = false;
  std::unordered_map<const engine::Text*, Slot> slots_;
  struct OpenFont {
    int face, pixelSize;
    TTF_Font* font;
  };
  std::vector<OpenFont> fonts_;
  std::vector<bool> missingFace_;
  std::uint64_t frame_ = 0;
  std::uint64_t rasterisations_ = 0;
};

}  // namespace render
