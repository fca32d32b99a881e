// roadside-services: the local backends on their own, for pointing a device or another program at
// them (roadside --services URL). Runs until interrupted.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/ExitStatus.h"
#include "services/Server.h"

#ifndef ROADSIDE_CONTENT_DIR
// Used when the build names no folder; it is relative to the working directory. It must stay a
// string literal, because the --content help text is joined to it at compile time.
#define ROADSIDE_CONTENT_DIR "content"
#endif

namespace {
// The handler does no more than set this flag, of a type a signal handler may write; main's loop
// polls it and does the actual shutdown.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
  stopRequested = 1;
}

namespace exit_status = app::exit_status;

// Hands the status back so that main can report and return in one statement.
int Failed(int status, const std::string& line) {
  std::fprintf(stderr, "error: %s\n", line.c_str());
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Roadside's local services: waterfall, tracking, clicks, creatives and assets"};
  cli.footer(exit_status::kHelpTable);
  cli.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "error: " + std::string(e.what()) + "\nRun with --help for the flags.\n";
  });
  int port = 8080;
  std::string content = ROADSIDE_CONTENT_DIR, log, faults, host = "127.0.0.1";
  cli.add_option("--port", port, "Port to listen on; 0: any free port (default: 8080)")
      ->check(CLI::Range(0, 65535));
  cli.add_option("--content", content,
                 "Content folder; its services/ subfolder is served (default: " ROADSIDE_CONTENT_DIR ")");
  // A validator answers an empty string for a good value and the error text otherwise, so an empty
  // host already fails in parsing.
  cli.add_option("--host", host, "Address to listen on (default: 127.0.0.1)")
      ->check(CLI::Validator(
          [](std::string& value) { return value.empty() ? "an empty host names no address" : ""; }, "HOST"));
  cli.add_option("--log", log, "Write one JSON line per request here (default: none)");
  cli.add_option("--faults", faults,
                 "Fault plan (JSON) to inject, as roadside's --services-faults (default: none)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help also arrives as an exception, for which exit prints the text and gives 0; every other
    // parse error becomes the one usage status.
    return cli.exit(e) == 0 ? exit_status::kOk : exit_status::kUsage;
  }

  services::ServerOptions options;
  options.contentDir = std::filesystem::path(content) / "services";
  options.port = port;
  options.host = host;
  options.logPath = log;
  options.faultsPath = faults;
  // Whoever talks to this server runs on real time.
  options.realDelays = true;
  // Each kind of failure is told apart before the server starts, for its exit status.
  std::error_code ec;
  // With the error code passed in, a folder that can't be examined counts as absent instead of
  // throwing.
  if (!std::filesystem::is_directory(options.contentDir, ec))
    return Failed(exit_status::kContentRefused, "--content " + content + " has no services/ folder");
  std::string error;
  // The plan is loaded here to test it and get the reason; the server is given the path.
  if (!faults.empty() && !services::FaultPlan::Load(faults, error))
    return Failed(exit_status::kBadInput, "--faults: " + error);
  if (!log.empty()) {
    // Append mode creates a missing log and leaves the lines of an existing one untouched.
    std::FILE* file = std::fopen(log.c_str(), "a");
    if (!file) return Failed(exit_status::kOutputNotWritten, "--log " + log + ": " + std::strerror(errno));
    std::fclose(file);
  }
  if (!services::IsLoopbackHost(host))
    std::fprintf(stderr, "roadside-services: warning: listening on %s, which other machines may reach\n",
                 host.c_str());
  auto server = services::Server::Start(options, error);
  if (!server) return Failed(exit_status::kRunFailed, error);
  std::printf("roadside-services listening on %s\n", server->Url().c_str());
  // Standard output into a pipe is buffered, so without the flush a program waiting for this line
  // would not see it while the server runs.
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // The flag is looked at about every 100 ms, which is the longest a stop request normally waits
  // before Stop is called.
  while (!stopRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->Stop();
  return exit_status::kOk;
}
