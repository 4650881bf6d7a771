// How long the devserver takes to be ready, with its broker (goal: 0.3 s) and without (50 ms):
// every origin listening and, with the broker, mosquitto accepting on its listener; and the
// broker's own share, alone. Stopping is not counted.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <memory>

#include "tools/devserver/devserver.h"

namespace {

using hv::devserver::Broker;

bool waitStarted(Broker& broker) {
  while (broker.state() == Broker::State::starting) g_main_context_iteration(nullptr, TRUE);
  return broker.state() == Broker::State::running;
}

void ready(benchmark::State& state, bool broker) {
  for (auto _ : state) {
    auto ds = std::make_unique<hv::devserver::Devserver>(hv::devserver::Options{.broker = broker});
    if (!waitStarted(ds->broker()) && broker) {
      state.SkipWithError(ds->broker().error().c_str());
      break;
    }
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
}

void BM_ReadyWithBroker(benchmark::State& state) { ready(state, true); }
BENCHMARK(BM_ReadyWithBroker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadyWithoutBroker(benchmark::State& state) { ready(state, false); }
BENCHMARK(BM_ReadyWithoutBroker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrokerAlone(benchmark::State& state) {
  hv::devserver::AccountState accounts(tk::Clock::system(), "");
  for (auto _ : state) {
    auto broker = std::make_unique<Broker>(accounts, tk::Clock::system(), false);
    broker->start();
    if (!waitStarted(*broker)) {
      state.SkipWithError(broker->error().c_str());
      break;
    }
    state.PauseTiming();
    broker.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BrokerAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
