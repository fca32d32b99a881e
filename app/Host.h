#pragma once
// The composition root: sets up the engine and what runs on it, drives frames, writes the report.
#include <nlohmann/json.hpp>

#include "app/Options.h"

namespace app {

class Host {
 public:
  explicit Host(Options options) : options_(std::move(options)) {}
  // Runs until the simulated time is over (or the window is closed); returns the exit code.
  int Run();

 private:
  void WriteReport(double wallSeconds);

  Options options_;
  std::uint64_t frames_ = 0;
  std::uint64_t allocationsAfterWarmup_ = 0;
  double simulated_ = 0;
};

}  // namespace app
