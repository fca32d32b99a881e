#pragma once
// Runs the roadside program as a user would, reads its report and checks the run's promises.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  int exitCode = -1;
  nlohmann::json report;
  std::string output;  // the console: stdout and stderr
  std::string log;     // the log file in the data folder (every line, whatever the console showed)
};

// A report without what depends on the machine and the run's own folder: the wall time, and the
// allocation counts (the cross-promotion units log the local paths of their downloaded creatives,
// whose names hash the local services' port and whose length follows the data folder, and a longer
// line allocates where a shorter one fits in place).
inline nlohmann::json WithoutMachineFigures(nlohmann::json r) {
  for (const char* field : {"wall_seconds", "allocations_after_warmup", "allocations_per_frame",
                            "allocations_per_frame_outside_purchases", "allocations_per_purchase_frame_max"})
    r.erase(field);
  return r;
}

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
  std::ifstream log(dir / "data" / "roadside.log");
  run.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  return run;
}

// Starts the program in the background (for tests that kill it); its output goes to `out`. The
// program's pid, or -1 when it could not be started.
inline pid_t StartRoadside(const std::vector<std::string>& args, const std::filesystem::path& out) {
  const std::string program = std::string(ROADSIDE_BINARY_DIR) + "/app/roadside";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// A JSON-lines file (the device log, the services log), one value per line; a line that does not
// parse (the last one of a killed run) is left out.
inline std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) lines.push_back(std::move(value));
  }
  return lines;
}

// When the device log says the privacy dialog closed (the player's answer); -1 when it never did.
inline double PrivacyDialogClosedAt(const std::filesystem::path& deviceLog) {
  for (const auto& line : ReadJsonLines(deviceLog))
    if (line.value("event", "") == "privacy_dialog_closed") return line["time"];
  return -1;
}

// The served remote configuration with `changes` on top, written into `dir`; its path.
inline std::filesystem::path RemoteConfigWith(const std::filesystem::path& dir,
                                              const nlohmann::json& changes) {
  std::ifstream in(std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "remote-config.json");
  nlohmann::json config = nlohmann::json::parse(in);
  config.update(changes);
  const auto path = dir / "remote-config.json";
  std::ofstream(path) << config.dump(2);
  return path;
}

// The flags that make a run write both logs into `dir` (device.jsonl, services.jsonl), so the run
// checker below can hold it to every promise.
inline std::string LogFlags(const std::filesystem::path& dir) {
  return " --device-log '" + (dir / "device.jsonl").string() + "' --services-log '" +
         (dir / "services.jsonl").string() + "'";
}

// The system's promises checked over one run by tools/check-run (consent, adverts, requests, the
// report against the logs): one line per broken promise, "" when every one holds. Any path may be
// empty (a killed run has no report). Breaks of faults that are known and not mended yet are
// allowed by tests/tools/known-broken.txt, each named there.
inline std::string BrokenPromises(const std::filesystem::path& report, const std::filesystem::path& deviceLog,
                                  const std::filesystem::path& servicesLog = {}) {
  const auto root = std::filesystem::path(ROADSIDE_CONTENT_DIR).parent_path();
  std::string cmd = "python3 '" + (root / "tools" / "check-run").string() + "' --allow-file '" +
                    (root / "tests" / "tools" / "known-broken.txt").string() + "'";
  for (const auto& [flag, path] :
       {std::pair{"--report", report}, {"--device-log", deviceLog}, {"--services-log", servicesLog}})
    if (!path.empty()) cmd += std::string(" ") + flag + " '" + path.string() + "'";
  const auto out = std::filesystem::temp_directory_path() /
                   ("roadside-promises-" + std::to_string(std::random_device{}()));
  const int status = std::system((cmd + " > '" + out.string() + "' 2>&1").c_str());
  std::string broken;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("allowed: ", 0) != 0) broken += line + "\n";
  std::filesystem::remove(out);
  if (status != 0 && broken.empty()) broken = "tools/check-run could not run: " + cmd + "\n";
  return broken;
}

// The same over a run that kept its report in `dir` and wrote LogFlags(dir).
inline std::string BrokenPromises(const std::filesystem::path& dir) {
  return BrokenPromises(dir / "report.json", dir / "device.jsonl", dir / "services.jsonl");
}

}  // namespace e2e
