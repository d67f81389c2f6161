// Unattended runs in the test world, as kesta --simulate makes them: the auto operator in
// front of the scripted keyboard, and for every run a fresh simulated line to a fresh software
// PL790, with a log of that run's traffic.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/auto_operator.h"
#include "app/controller_peer.h"
#include "app/demo_session.h"
#include "judge/run_report.h"
#include "testing/virtual_world.h"

namespace kesta {

class UnattendedBench {
 public:
  // The pictures FARM1.PXL to FARM4.PXL are taken from `data_dir`.
  UnattendedBench(AutoAnswers answers, const std::filesystem::path& data_dir);

  VirtualClock clock;
  VirtualTerminal terminal{clock};  // the operator's own keys, as the test scripts them
  AutoOperator auto_operator;
  VirtualFileSystem files;  // the shipped pictures

  // What one run left behind.
  // Each run's line: by default one byte at a time, so that every byte's timing shows.
  std::size_t fifo_bytes = 1;
  bool can_stop_for_cts = false;

  struct Run {
    Run(Clock& clock, std::size_t fifo_bytes, bool can_stop_for_cts)
        : line(clock, wire, fifo_bytes, can_stop_for_cts) {
      wire.forward_to(&controller);
    }
    ControllerPeer controller;
    WireRecorder wire;
    SimulatedLine line;
    TrafficLog log;
    const Console* console = nullptr;  // while the run is under way
    std::vector<std::string> prompts;  // row 22 at each end-of-section prompt, trimmed
    std::vector<std::vector<std::string>> prompt_screens;  // rows 1 to 25 there, trimmed
    std::vector<Instant> prompt_times;
    std::vector<std::size_t> prompt_entries;  // the log's size at each prompt
    Instant started{0};
    std::vector<std::string> last_screen;  // rows 1 to 25 at the end, trimmed
    DemoSession::Result result;            // the summary with the display's counts
    RunRecord record;                      // as the reports give it
  };
  // The runs are judged, as with --check.
  bool check = false;
  using Prepare = std::function<void(Run&)>;

  // One run on a line of its own; `prepare` may change the run's line before it starts.
  Run& run_once(const Prepare& prepare = {});
  // The runs of --repeat N (with --keep-going if asked); `prepare` is given each run's number
  // (from 1).
  ProgramEnd run_repeatedly(int count, const std::function<void(Run&, int)>& prepare = {},
                            bool keep_going = false);

  std::vector<std::unique_ptr<Run>> runs;
  std::vector<RunSummary> summaries;  // as handed out for each run of run_repeatedly
};

}  // namespace kesta
