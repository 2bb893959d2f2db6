// A console reporter that keeps each benchmark's CPU time (the median when the
// run repeats, else the single run) for ratios printed after the table; or its
// wall time, for work done on threads of its own that the benchmark's CPU time
// does not see.
#ifndef TARNEL_BENCH_SUPPORT_RATIO_REPORTER_H
#define TARNEL_BENCH_SUPPORT_RATIO_REPORTER_H

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tarnel_bench {

class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { kCpu, kWall };
    explicit TimeKeepingReporter(Clock clock = Clock::kCpu) : clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) {
                continue;
            }
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns_[name] = kept(r);
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
                ns_[name] = kept(r);
            }
        }
    }

protected:
    // CPU (or wall) time per iteration in the benchmark's unit; NaN when it did not run.
    double time(const std::string& name) const {
        const auto it = ns_.find(name);
        return it != ns_.end() ? it->second : NAN;
    }

private:
    double kept(const Run& r) const {
        return clock_ == Clock::kWall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    }

    Clock clock_;
    std::map<std::string, double> ns_;
    std::set<std::string> medians_;
};

}  // namespace tarnel_bench

#endif
