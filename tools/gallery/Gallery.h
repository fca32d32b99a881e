#pragma once
// The gallery: every screen and popup of the game in one language, each drawn off-screen at
// 1080×1920 with every label on it checked, so a translator or a designer sees at once what a
// player of that language would see, and CI fails when a label does not fit.
//
//   gallery::Options options{.language = "German", .out = "gallery/German"};
//   gallery::Summary summary = gallery::Run(options);   // pictures, contact sheet, labels.json
//
// Checks for each label on a screen: a scale below `minScale`, text overflowing its box (the
// label's own verdict), a box outside the screen, two labels' texts overlapping, text under a
// widget drawn after it (a badge on a button title), and a key with no translation. One process per
// language: the framework's services live for the process. Main thread only.
#include <filesystem>
#include <string>
#include <vector>

namespace gallery {

struct Options {
  std::string language = "English";
  std::filesystem::path content;  // the content folder (its resources/ are read)
  std::filesystem::path out;      // pictures and labels.json go here
  float minScale = 0.6f;
  std::vector<std::string> screens;  // empty: every screen
};

struct Summary {
  int screens = 0, labels = 0, problems = 0;
  std::string error;  // set when the gallery could not run at all
};

// The names of the screens, in the order they are drawn.
std::vector<std::string> ScreenNames();

Summary Run(const Options& options);

}  // namespace gallery
