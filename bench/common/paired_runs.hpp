#pragma once
// Paired runs: a figure and its baseline measured alternately (ours, baseline, baseline,
// ours, ...), so that both runs of a pair share the machine's load of that moment, and the
// row that reports them: one tab-separated line on standard output,
//   ROW figure baseline our-median baseline-median ratio-median ratio-low ratio-high pairs
// where each ratio is ours over the baseline within one pair.
// Single-threaded: the runs are made one after another on the caller's thread.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One run's measure (seconds, megabytes, ...), or why the run failed.
using Sample = std::expected<double, std::string>;
using Measure = std::function<Sample()>;

struct PairedSamples {
    std::vector<double> ours;
    std::vector<double> base;
    std::string failure;  // the first failed run's reason; the pairs before it are kept
};

// Runs up to `pairs` pairs in the order ours, base, base, ours, ours, base, ...; a failed
// run ends the series, and so does the budget: once `budget` has passed since the first
// run, no new pair starts (one pair always runs), so that a slow figure on a busy machine
// cannot hold up the whole table.
PairedSamples run_pairs(
    int pairs, const Measure& ours, const Measure& base,
    std::chrono::steady_clock::duration budget = std::chrono::steady_clock::duration::max());

struct Summary {
    double ours_median = 0;
    double base_median = 0;
    double ratio_median = 0;  // of the per-pair ratios, not the ratio of the medians
    double ratio_low = 0;
    double ratio_high = 0;
    std::size_t pairs = 0;
};

// Needs as many baseline samples as ours, at least one, all baseline samples above 0.
Summary summarise(const std::vector<double>& ours, const std::vector<double>& base);

double median(std::vector<double> values);

// "1.234 s" or, under a tenth of a second, "12.3 ms".
std::string seconds_text(double seconds);
// "141.2 MB"
std::string megabytes_text(double megabytes);

// The row's line (without its line end). Tabs and line ends inside the texts become spaces.
std::string row_line(const std::string& figure, const std::string& baseline,
                     const std::string& ours_text, const std::string& base_text,
                     const Summary& summary);
// A row whose measurement did not come through: the reason stands in the ours column.
std::string failed_row_line(const std::string& figure, const std::string& baseline,
                            const std::string& reason);

// Prints the row for `samples`: the failure row when fewer than one pair came through,
// else the summary, with each median formatted by `format`. A failure after some pairs is
// noted on standard error and the pairs that came through are reported.
void print_row(const std::string& figure, const std::string& baseline, const PairedSamples& samples,
               const std::function<std::string(double)>& format);

// The number of pairs a program is asked for: its `--pairs N` argument, else `fallback`.
int pairs_argument(int argc, char** argv, int fallback);
// The time budget of each figure: its `--budget SECONDS` argument, else `fallback`.
std::chrono::seconds budget_argument(int argc, char** argv, std::chrono::seconds fallback);

}  // namespace bench
