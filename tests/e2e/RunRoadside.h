#pragma once
// Runs the roadside program as a user would and reads its report.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace e2e {

struct Run {
  int exitCode = -1;
  nlohmann::json report;
  std::string output;
};

inline std::filesystem::path ScratchDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("roadside-e2e-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// `args` are appended to the command line; the report and data folder live in `dir`.
// `prefix` goes before the program (an env assignment or a wrapper such as xvfb-run).
inline Run RunRoadside(const std::string& args, const std::filesystem::path& dir,
                       const std::string& prefix = "") {
  const auto report = dir / "report.json";
  const auto out = dir / "output.txt";
  std::filesystem::remove(report);
  const std::string cmd = prefix + " " + std::string(ROADSIDE_BINARY_DIR) + "/app/roadside " + args +
                          " --data-dir '" + (dir / "data").string() + "' --report '" + report.string() +
                          "' > '" + out.string() + "' 2>&1";
  Run run;
  const int status = std::system(cmd.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(report);
  if (in) run.report = nlohmann::json::parse(in, nullptr, false);
  std::ifstream o(out);
  run.output.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace e2e
