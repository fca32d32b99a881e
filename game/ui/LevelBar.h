#pragma once
// The level bar: the current and the next level, a bar filling with progress towards the next level
// and a marker travelling along it. Every experience gain flashes the bar white; the flash fades and
// the bar eases to the progress within the shown level on unscaled time, so after a level-up it
// drains smoothly from full to the new level's progress. The bar is never quite empty nor quite full
// (5 % to 95 %). Follows Manager::Experience and Manager::Level. Main thread only.
#include <glm/glm.hpp>

#include "engine/Ui.h"
#include "framework/localization/Label.h"

namespace game::ui {

class LevelBar : public engine::Component {
 public:
  // --- designer data
  engine::Weak<engine::RectTransform> indicator;
  engine::Weak<engine::RectTransform> point0, point1;  // the marker's places at progress 0 and 1
  engine::Weak<engine::Image> image;                   // the bar, a filled image
  engine::Weak<engine::Text> currentLabel, nextLabel;
  engine::Weak<framework::localization::Label> titleLabel;

  float Value() const { return _value; }
  int ShownLevel() const { return _level; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SetValue(float value);
  void SetLevel(int level);
  void OnExperienceChange(float experience);
  void OnLevelChange(int level);

  glm::vec4 _defaultColor{1.0f};
  float _value = -1;
  int _level = -1;
  bool _subscribed = false;
};

}  // namespace game::ui
