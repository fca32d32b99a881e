/*
 * Lays out and draws a translucent pane of tabs, text lines and buttons, and turns presses into
 * page changes or button callbacks. Draw stores the layout it computes for the frame size, and the
 * tab and button boxes are derived from it both for drawing and for Press, so presses are measured
 * against the last drawn layout. Fills and texts go to the Raster when Draw was given one,
 * otherwise to the SDL renderer.
 */
#include "render/Overlay.h"

#include <algorithm>
#include <cmath>

#include "render/Sdl.h"

namespace render {
namespace {

constexpr SDL_Color kPane{12, 16, 26, 225};
constexpr SDL_Color kTab{40, 48, 66, 255};
constexpr SDL_Color kTabShown{72, 112, 176, 255};
constexpr SDL_Color kButton{58, 70, 94, 255};
constexpr SDL_Color kInk{232, 236, 244, 255};
constexpr SDL_Color kDim{150, 160, 178, 255};
constexpr int kButtonColumns = 2;

// The right and bottom edges are outside: a box at x 10 of width 5 takes 10 up to but not
// including 15, so touching boxes never both claim a point.
bool Inside(const SDL_Rect& box, glm::vec2 p) {
  return p.x >= static_cast<float>(box.x) && p.x < static_cast<float>(box.x + box.w) &&
         p.y >= static_cast<float>(box.y) && p.y < static_cast<float>(box.y + box.h);
}

}  // namespace

Overlay::Overlay() = default;
Overlay::~Overlay() = default;

void Overlay::SetPages(std::vector<OverlayPage> pages) {
  pages_ = std::move(pages);
  // With page 4 shown, a new list of three pages moves to page 2. An empty list gives 0, so the
  // index still has to be checked before use.
  page_ = std::clamp(page_, 0, std::max(0, static_cast<int>(pages_.size()) - 1));
}

void Overlay::SetPage(int page) {
  // An index out of range is ignored, not clamped.
  if (page >= 0 && page < static_cast<int>(pages_.size())) page_ = page;
}

void Overlay::SetButtons(int page, std::vector<std::string> labels, std::function<void(int)> onPress) {
  // The page is not checked against the list, so buttons may be set before the pages are.
  buttonsPage_ = page;
  buttons_ = std::move(labels);
  onPress_ = std::move(onPress);
}

Overlay::Layout Overlay::LayOut(glm::ivec2 size) const {
  Layout l;
  // About 38 characters across the shorter side and 42 lines down, never below a legible 11 px.
  l.font = std::clamp(static_cast<int>(std::lround(std::min(size.x / 38.0, size.y / 42.0))), 11, 32);
  l.line = static_cast<int>(std::lround(l.font * 1.3));
  l.pad = std::max(4, l.font / 2);
  const int count = std::max(1, static_cast<int>(pages_.size()));
  // A tab gets at least seven font sizes of width where possible. At 1080x1920 the font is 28, so
  // five tabs fit in a row and seven pages take two rows.
  const int perRow = std::clamp(size.x / (l.font * 7), 1, count);
  const int rows = (count + perRow - 1) / perRow;
  const int tabHeight = l.line + l.pad * 2;
  l.tabs = {0, 0, size.x, rows * tabHeight};
  // Rounded up, so three buttons take two rows. Other pages reserve none, which leaves their text
  // more height.
  const int buttonRows =
      page_ == buttonsPage_ ? (static_cast<int>(buttons_.size()) + kButtonColumns - 1) / kButtonColumns : 0;
  const int buttonsHeight = buttonRows * (l.line + l.pad * 3) + l.line + l.pad;  // the hint line below
  l.buttons = {0, size.y - buttonsHeight, size.x, buttonsHeight};
  l.body = {l.pad, l.tabs.h + l.pad, size.x - 2 * l.pad, std::max(0, l.buttons.y - l.tabs.h - 2 * l.pad)};
  return l;
}

SDL_Rect Overlay::TabBox(int index) const {
  const int count = std::max(1, static_cast<int>(pages_.size()));
  // Must match the arithmetic in LayOut, or the rows would not fit the height reserved there.
  // Counting at least one page keeps the clamp's bounds in order and the divisor above zero.
  const int perRow = std::clamp(layout_.tabs.w / (layout_.font * 7), 1, count);
  const int rows = (count + perRow - 1) / perRow;
  const int height = layout_.tabs.h / std::max(1, rows);
  const int row = index / perRow, column = index % perRow;
  const int width = layout_.tabs.w / perRow;
  return {column * width + 1, row * height + 1, width - 2, height - 2};
}

SDL_Rect Overlay::ButtonBox(int index) const {
  const int height = layout_.line + layout_.pad * 3;
  // Two columns leave three gaps: at width 1080 and pad 14 each button is 519 wide, starting at x
  // 14 and 547.
  const int width = (layout_.buttons.w - layout_.pad * (kButtonColumns + 1)) / kButtonColumns;
  const int row = index / kButtonColumns, column = index % kButtonColumns;
  return {layout_.pad + column * (width + layout_.pad), layout_.buttons.y + row * height + layout_.pad / 2,
          width, height - layout_.pad};
}

bool Overlay::Press(glm::vec2 pixel) {
  if (!visible_) return false;
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
    if (Inside(TabBox(i), pixel)) {
      SetPage(i);
      return true;
    }
  if (page_ == buttonsPage_ && onPress_)
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
      if (Inside(ButtonBox(i), pixel)) {
        onPress_(i);
        return true;
      }
  return true;
}

void Overlay::Fill(SDL_Rect box, SDL_Color color) {
  if (raster_) {
    for (int y = box.y; y < box.y + box.h; ++y)
      raster_->FillSpan(y, box.x, box.x + box.w, color);
    return;
  }
  // Without blending the pane's alpha of 225 would have no effect and the game would not show
  // through.
  sdl::SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  sdl::SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  sdl::SDL_RenderFillRect(renderer_, &box);
}

void Overlay::Write(const std::string& value, SDL_Rect box, SDL_Color color, bool centred) {
  if (value.empty() || box.w <= 0 || box.h <= 0) return;
  // The pool grows to the largest number of texts a frame has needed. Draw resets the counter, so
  // the nth text of a frame reuses the nth object.
  if (textsUsed_ == texts_.size()) {
    texts_.push_back(std::make_unique<engine::Text>());
    texts_.back()->wrap = false;
    texts_.back()->alignment = engine::TextAnchor::UpperLeft;
  }
  engine::Text& t = *texts_[textsUsed_++];
  t.SetText(value);
  const TextTexture* tex = text_->Get(t, layout_.font, 0, 0, false);
  if (!tex) return;
  // A centred text wider than its box starts at the left edge, so clipping cuts only its end.
  const int x = centred ? box.x + std::max(0, (box.w - tex->width) / 2) : box.x;
  const int y = (centred ? box.y + (box.h - tex->inkHeight) / 2 : box.y) - tex->above;
  drawn_.push_back({value, box});
  // A line longer than the pane is cut at its edge rather than wrapped over the next.
  if (raster_) {
    raster_->SetClip(&box);
    if (!tex->coverage.empty())
      raster_->DrawCoverage(tex->coverage.data(), tex->width, tex->height, x, y, color);
    raster_->SetClip(nullptr);
    return;
  }
  sdl::SDL_RenderSetClipRect(renderer_, &box);
  // The tint stays on the texture after a copy, so it is set again for every text.
  sdl::SDL_SetTextureColorMod(tex->texture, color.r, color.g, color.b);
  sdl::SDL_SetTextureAlphaMod(tex->texture, color.a);
  const SDL_Rect at{x, y, tex->width, tex->height};
  sdl::SDL_RenderCopy(renderer_, tex->texture, nullptr, &at);
  sdl::SDL_RenderSetClipRect(renderer_, nullptr);
}

void Overlay::Draw(SDL_Renderer* renderer, Raster* raster, TextCache& text, glm::ivec2 size) {
  // Cleared before the visibility check, so a hidden overlay reports no texts from an earlier
  // frame.
  drawn_.clear();
  textsUsed_ = 0;
  if (!visible_ || size.x <= 0 || size.y <= 0) return;
  renderer_ = renderer;
  raster_ = raster;
  text_ = &text;
  layout_ = LayOut(size);
  fontPixels_ = layout_.font;
  Fill({0, 0, size.x, size.y}, kPane);

  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
    const SDL_Rect box = TabBox(i);
    Fill(box, i == page_ ? kTabShown : kTab);
    Write(pages_[static_cast<std::size_t>(i)].title, box, kInk, true);
  }

  if (page_ < static_cast<int>(pages_.size())) {
    const auto& lines = pages_[static_cast<std::size_t>(page_)].lines;
    const int fit = std::max(0, layout_.body.h / layout_.line);
    const bool cut = static_cast<int>(lines.size()) > fit;
    // When lines are cut, the last row is kept for the notice: 50 lines with room for 40 show 39
    // and "... 11 more lines".
    const int shown = cut ? std::max(0, fit - 1) : static_cast<int>(lines.size());
    for (int i = 0; i < shown; ++i)
      Write(lines[static_cast<std::size_t>(i)],
            {layout_.body.x, layout_.body.y + i * layout_.line, layout_.body.w, layout_.line}, kInk);
    if (cut)
      Write("... " + std::to_string(lines.size() - static_cast<std::size_t>(shown)) + " more lines",
            {layout_.body.x, layout_.body.y + shown * layout_.line, layout_.body.w, layout_.line}, kDim);
  }

  if (page_ == buttonsPage_)
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
      const SDL_Rect box = ButtonBox(i);
      Fill(box, kButton);
      Write(buttons_[static_cast<std::size_t>(i)], box, kInk, true);
    }
  // Drawn on every page, in the strip LayOut reserves below the button rows.
  Write("F2 hides the inspector; tap a tab for its page",
        {layout_.pad, size.y - layout_.line - layout_.pad / 2, size.x - 2 * layout_.pad, layout_.line}, kDim);
}

}  // namespace render
