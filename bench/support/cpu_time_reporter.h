#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Prints the usual table and keeps each benchmark's CPU time per iteration
// (CPU time, so that other load on the machine does not skew a ratio), keyed
// by function name and arguments: "DecodeAudioWav", "Tonalyx/2". With
// repetitions, the mean is kept.
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") {
        continue;
      }
      const std::string& args = run.run_name.args;
      times_[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
          run.GetAdjustedCPUTime();
    }
  }

  std::optional<double> cpuTime(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? std::nullopt : std::optional<double>(found->second);
  }

 private:
  std::map<std::string, double> times_;
};
