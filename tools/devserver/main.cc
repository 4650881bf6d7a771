// The devserver program: serves the local backend until SIGTERM or SIGINT, and prints its
// addresses as HV_*=... lines on stdout once every origin listens.
#include <glib-unix.h>
#include <glib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "tools/devserver/devserver.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: devserver [--test-mode] [--state FILE] [--run FOLDER] [--data FOLDER] [--scenario] [--no-broker]\n"
               "  --test-mode   free ports, sign-in answered at once (no page)\n"
               "  --state FILE  keep account state in FILE across restarts\n"
               "  --run FOLDER  write the error envelopes received to FOLDER/envelopes\n"
               "  --data FOLDER recorded data to serve (default: the source tree's)\n"
               "  --stations FILE  airfields to serve (default: the table scripts/stations fetched)\n"
              "  --scenario    the Omaha tornado warning arrives 60 s after the start\n"
               "  --no-broker   no Level II broker (no mosquitto child)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Whoever started us going away ends us too, so no devserver is left behind.
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  hv::devserver::Options options;
  options.fixedPorts = true;
  options.signInPage = true;
  options.broker = true;
  // The whole station table when scripts/stations fetched it, else the data folder's subset.
  options.stationTable = HV_DEVSERVER_STATIONS;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--test-mode") == 0) {
      options.fixedPorts = false;
      options.signInPage = false;
    } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
      options.stateFile = argv[++i];
    } else if (std::strcmp(argv[i], "--run") == 0 && i + 1 < argc) {
      options.runDir = argv[++i];
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      options.dataDir = argv[++i];
    } else if (std::strcmp(argv[i], "--stations") == 0 && i + 1 < argc) {
      options.stationTable = argv[++i];
    } else if (std::strcmp(argv[i], "--scenario") == 0) {
      options.alertScenario = true;
    } else if (std::strcmp(argv[i], "--no-broker") == 0) {
      options.broker = false;
    } else {
      return usage();
    }
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A signal may come before the loop runs (while the broker starts): remembered, not lost.
  static bool stopping = false;
  auto quit = +[](gpointer l) -> gboolean {
    stopping = true;
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  int status = 0;
  try {
    hv::devserver::Devserver server(options);
    server.level2Replay().start();
    using State = hv::devserver::Broker::State;
    while (server.broker().state() == State::starting && !stopping) g_main_context_iteration(nullptr, TRUE);
    if (options.broker && !stopping && server.broker().state() != State::running) {
      throw std::runtime_error("devserver: the broker did not start: " + server.broker().error());
    }
    for (const auto& [name, value] : server.addresses().assignments()) {
      std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
    if (server.broker().pid()) std::printf("HV_DEVSERVER_BROKER_PID=%d\n", server.broker().pid());
    std::printf("HV_DEVSERVER_READY=1\n");
    std::fflush(stdout);
    if (!stopping) g_main_loop_run(loop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  g_main_loop_unref(loop);
  return status;
}
