// gallery: every screen and popup of the game in every language (or those asked for), as pictures,
// a contact sheet per language and a JSON of every text with its checks; exit status 1 when a check
// failed, 2 when the gallery could not run. Each language runs in its own process.
#include <spawn.h>
#include <sys/wait.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "tools/gallery/Gallery.h"

extern char** environ;

namespace {

const std::vector<std::string> kLanguages = {"English", "German",   "Russian",           "Turkish",
                                             "Arabic",  "Japanese", "ChineseSimplified", "Korean"};

// Runs this program again for one language; its exit status.
int RunChild(const char* self, const std::string& language, const gallery::Options& options) {
  std::vector<std::string> args = {self,
                                   "--language",
                                   language,
                                   "--out",
                                   (options.out / language).string(),
                                   "--content",
                                   options.content.string(),
                                   "--min-scale",
                                   std::to_string(options.minScale)};
  for (const std::string& screen : options.screens) {
    args.push_back("--screen");
    args.push_back(screen);
  }
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) return 2;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Draws every screen and popup of the game in each language and checks every text on them"};
  std::vector<std::string> languages;
  gallery::Options options;
  options.content = ROADSIDE_CONTENT_DIR;
  options.out = "gallery";
  app.add_option("--language", languages, "a language (repeatable; default: all eight)");
  app.add_option("--out", options.out,
                 "folder of the pictures, contact sheets and labels.json (default gallery)");
  app.add_option("--content", options.content, "content folder (default: this tree's content/)");
  app.add_option("--min-scale", options.minScale, "smallest label scale that passes (default 0.6)")
      ->check(CLI::Range(0.0f, 1.0f));
  app.add_option("--screen", options.screens, "only this screen (repeatable)")
      ->check(CLI::IsMember(gallery::ScreenNames()));
  CLI11_PARSE(app, argc, argv);
  if (languages.empty()) languages = kLanguages;

  if (languages.size() > 1) {
    int worst = 0;
    for (const std::string& language : languages)
      worst = std::max(worst, RunChild(argv[0], language, options));
    return worst;
  }

  options.language = languages.front();
  // The framework and the game talk a lot; their lines go to a file beside the pictures.
  std::filesystem::create_directories(options.out);
  std::ofstream log(options.out / "log.txt");
  engine::Debug::SetSink([&log](engine::LogType, std::string_view line) { log << line << '\n'; });
  const gallery::Summary summary = gallery::Run(options);
  if (!summary.error.empty()) {
    std::fprintf(stderr, "gallery: %s: %s\n", options.language.c_str(), summary.error.c_str());
    return 2;
  }
  std::printf("gallery: %s: %d screens, %d texts, %d problems (%s)\n", options.language.c_str(),
              summary.screens, summary.labels, summary.problems, (options.out / "labels.json").c_str());
  return summary.problems > 0 ? 1 : 0;
}
