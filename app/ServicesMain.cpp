// roadside-services: the local backends on their own, for pointing a device or another program at
// them (roadside --services URL). Runs until interrupted.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "services/Server.h"

#ifndef ROADSIDE_CONTENT_DIR
#define ROADSIDE_CONTENT_DIR "content"
#endif

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Roadside's local services: waterfall, tracking, clicks, creatives and assets"};
  int port = 8080;
  std::string content = ROADSIDE_CONTENT_DIR, log, faults, host = "127.0.0.1";
  cli.add_option("--port", port, "Port to listen on (0: any free port)")->check(CLI::Range(0, 65535));
  cli.add_option("--content", content, "Content folder (its services/ subfolder is served)");
  cli.add_option("--host", host, "Address to listen on (default 127.0.0.1: this machine only)")
      ->check(CLI::Validator([](std::string& value) { return value.empty() ? "an empty host names no address" : ""; },
                             "HOST"));
  cli.add_option("--log", log, "Write one JSON line per request here");
  cli.add_option("--faults", faults, "Fault plan (JSON) to inject");
  CLI11_PARSE(cli, argc, argv);

  services::ServerOptions options;
  options.contentDir = std::filesystem::path(content) / "services";
  options.port = port;
  options.host = host;
  options.logPath = log;
  options.faultsPath = faults;
  // Whoever talks to this server runs on real time.
  options.realDelays = true;
  std::string error;
  auto server = services::Server::Start(options, error);
  if (!server) {
    std::fprintf(stderr, "roadside-services: %s\n", error.c_str());
    return 1;
  }
  if (!services::IsLoopbackHost(host))
    std::fprintf(stderr, "roadside-services: warning: listening on %s, which other machines may reach\n", host.c_str());
  std::printf("roadside-services listening on %s\n", server->Url().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server->Stop();
  return 0;
}
