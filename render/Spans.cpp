#include "render/Spans.h"

#include <algorithm>
#include <cmath>

namespace render {

void SpanFiller::Fill(SDL_Renderer* renderer, const glm::vec2* points, int count, SDL_Color color) {
  Rasterise(points, count);
  Flush(renderer, [&](float) { return color; });
}

void SpanFiller::Rasterise(const glm::vec2* points, int count) {
  rows_.clear();
  if (count < 3) return;
  float top = points[0].y, bottom = points[0].y;
  for (int i = 1; i < count; ++i) {
    top = std::min(top, points[i].y);
    bottom = std::max(bottom, points[i].y);
  }
  // A pixel row belongs to the shape where its centre line crosses it; likewise a pixel's centre
  // decides its column, so shapes sharing an edge neither overlap nor leave a gap.
  const int firstRow =
      static_cast<int>(std::clamp(std::ceil(top - 0.5f), 0.0f, static_cast<float>(bounds_.y)));
  const int lastRow =
      static_cast<int>(std::clamp(std::ceil(bottom - 0.5f), 0.0f, static_cast<float>(bounds_.y)));
  for (int row = firstRow; row < lastRow; ++row) {
    const float y = static_cast<float>(row) + 0.5f;
    crossings_.clear();
    for (int i = 0; i < count; ++i) {
      const glm::vec2 a = points[i], b = points[(i + 1) % count];
      if (a.y <= y && y < b.y)
        crossings_.push_back(Edge(a, b).X(y));
      else if (b.y <= y && y < a.y)
        crossings_.push_back(Edge(b, a).X(y));
    }
    std::sort(crossings_.begin(), crossings_.end());
    for (std::size_t k = 0; k + 1 < crossings_.size(); k += 2) {
      const float from = std::max(0.0f, std::ceil(crossings_[k] - 0.5f));
      const float to = std::min(static_cast<float>(bounds_.x), std::ceil(crossings_[k + 1] - 0.5f));
      if (to > from) rows_.push_back(SDL_FRect{from, static_cast<float>(row), to - from, 1.0f});
    }
  }
}

}  // namespace render
