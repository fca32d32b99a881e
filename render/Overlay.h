#pragma once
// The advert inspector over the game in the window: a dark pane with a row of page tabs, the page's
// lines and, on the page the host names, a row of test buttons. The host fills in the pages and the
// buttons (render/ reads no SDK state) and hears which button was pressed.
//
// Shown, the overlay takes the pointer: a press picks a tab or a button, and nothing reaches the
// game (a release of a press the game already had still does, so no touch stays held). Hidden, it
// draws nothing and takes nothing. The window toggles it with F2. Its text is sized from the window
// (about 40 lines and 38 characters of the shorter side), so it stays readable at any size.
// Main thread only.
#include <SDL2/SDL.h>

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/Ui.h"
#include "render/Raster.h"
#include "render/TextCache.h"

namespace render {

struct OverlayPage {
  std::string title;
  std::vector<std::string> lines;
};

class Overlay {
 public:
  Overlay();
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  void Toggle() { visible_ = !visible_; }

  // Keeps the page shown when it still exists.
  void SetPages(std::vector<OverlayPage> pages);
  const std::vector<OverlayPage>& Pages() const { return pages_; }
  int CurrentPage() const { return page_; }
  void SetPage(int page);
  // Buttons shown on page `page`, and what hears a press (with the button's index).
  void SetButtons(int page, std::vector<std::string> labels, std::function<void(int)> onPress);

  // A press at `pixel` (top-left origin) of the last drawn frame: a tab turns the page, a button
  // calls its listener. True when the overlay took it, which it does whenever it is shown.
  bool Press(glm::vec2 pixel);

  // Draws over the frame (the drawer calls it last); through `raster` when given.
  void Draw(SDL_Renderer* renderer, Raster* raster, TextCache& text, glm::ivec2 size);

  // What the last frame drew, for tests and the bench: each text with its box (pixels, top left).
  struct DrawnText {
    std::string text;
    SDL_Rect box;
  };
  const std::vector<DrawnText>& Drawn() const { return drawn_; }
  int FontPixels() const { return fontPixels_; }

 private:
  struct Layout {
    int font = 14, line = 18, pad = 6;
    SDL_Rect tabs{}, body{}, buttons{};
  };
  Layout LayOut(glm::ivec2 size) const;
  SDL_Rect TabBox(int index) const;
  SDL_Rect ButtonBox(int index) const;
  void Fill(SDL_Rect box, SDL_Color color);
  void Write(const std::string& value, SDL_Rect box, SDL_Color color, bool centred = false);

  bool visible_ = false;
  std::vector<OverlayPage> pages_;
  int page_ = 0;
  int buttonsPage_ = -1;
  std::vector<std::string> buttons_;
  std::function<void(int)> onPress_;

  // Drawing state of the current frame.
  SDL_Renderer* renderer_ = nullptr;
  Raster* raster_ = nullptr;
  TextCache* text_ = nullptr;
  Layout layout_;
  int fontPixels_ = 0;
  std::vector<std::unique_ptr<engine::Text>> texts_;  // reused from frame to frame
  std::size_t textsUsed_ = 0;
  std::vector<DrawnText> drawn_;
};

}  // namespace render
