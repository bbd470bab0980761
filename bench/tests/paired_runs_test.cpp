// The pairing and the rows that every benchmark's figures rest on.
#include "paired_runs.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each side's nth run gives its own sequence number, and the call order is recorded.
struct Recorder {
    std::string order;
    int ours_runs = 0, base_runs = 0;
    bench::Measure ours() {
        return [this]() -> bench::Sample {
            order += 'O';
            return 10.0 + ours_runs++;
        };
    }
    bench::Measure base() {
        return [this]() -> bench::Sample {
            order += 'B';
            return 100.0 + base_runs++;
        };
    }
};

TEST(PairedRuns, AlternateWhichSideRunsFirstAndKeepEachPairTogether) {
    Recorder r;
    const auto samples = bench::run_pairs(4, r.ours(), r.base());
    EXPECT_EQ(r.order, "OBBOOBBO");
    EXPECT_EQ(samples.ours, (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(samples.base, (std::vector<double>{100, 101, 102, 103}));
    EXPECT_TRUE(samples.failure.empty());
}

TEST(PairedRuns, AFailedRunEndsTheSeriesAndKeepsOnlyWholePairs) {
    int calls = 0;
    const bench::Measure ours = [&]() -> bench::Sample {
        if (++calls == 2) return std::unexpected("the server went away");
        return 1.0;
    };
    const bench::Measure base = []() -> bench::Sample { return 2.0; };
    const auto samples = bench::run_pairs(5, ours, base);
    // Pair 1: ours, base. Pair 2: base, then ours fails: that pair is dropped.
    EXPECT_EQ(samples.ours.size(), 1u);
    EXPECT_EQ(samples.base.size(), 1u);
    EXPECT_EQ(samples.failure, "the server went away");
}

TEST(PairedRuns, NoPairStartsOnceTheBudgetIsSpentButOneAlwaysRuns) {
    // Each run takes at least 30 ms, so the first pair alone spends a 50 ms budget.
    const bench::Measure slow = []() -> bench::Sample {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return 1.0;
    };
    EXPECT_EQ(bench::run_pairs(5, slow, slow, std::chrono::milliseconds(50)).ours.size(), 1u);
    EXPECT_EQ(bench::run_pairs(5, slow, slow, std::chrono::milliseconds(0)).ours.size(), 1u);
    EXPECT_EQ(bench::run_pairs(3, slow, slow).ours.size(), 3u);
}

TEST(PairedRuns, SummaryTakesTheMedianOfThePairsRatiosNotTheRatioOfMedians) {
    // A load spike hits both runs of pair 2: the pair's ratio stays 1, while comparing
    // medians of unpaired runs would mix calm and busy moments.
    const std::vector<double> ours = {1.0, 10.0, 2.0};
    const std::vector<double> base = {2.0, 10.0, 1.0};
    const auto s = bench::summarise(ours, base);
    EXPECT_DOUBLE_EQ(s.ratio_median, 1.0);
    EXPECT_DOUBLE_EQ(s.ratio_low, 0.5);
    EXPECT_DOUBLE_EQ(s.ratio_high, 2.0);
    EXPECT_DOUBLE_EQ(s.ours_median, 2.0);
    EXPECT_DOUBLE_EQ(s.base_median, 2.0);
    EXPECT_EQ(s.pairs, 3u);
    EXPECT_DOUBLE_EQ(bench::median({4, 1, 3, 2}), 2.5);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

TEST(PairedRuns, RowLinesHaveTheProtocolsNineFieldsWhateverTheTexts) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> expected;
    };
    const bench::Summary s{1.5, 2.0, 0.75, 0.5, 0.875, 4};
    const Case cases[] = {
        {"measured",
         bench::row_line("fig", "base", "1.500 s", "2.000 s", s),
         {"ROW", "fig", "base", "1.500 s", "2.000 s", "0.75", "0.50", "0.88", "4"}},
        {"tabs and line ends in texts",
         bench::row_line("a\tb", "c\nd", "x", "y", s),
         {"ROW", "a b", "c d", "x", "y", "0.75", "0.50", "0.88", "4"}},
        {"failed",
         bench::failed_row_line("fig", "base", "no server"),
         {"ROW", "fig", "base", "failed: no server", "-", "-", "-", "-", "0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fields(c.line), c.expected) << c.name;
}

TEST(PairedRuns, UnitTexts) {
    EXPECT_EQ(bench::seconds_text(1.23456), "1.235 s");
    EXPECT_EQ(bench::seconds_text(0.0123), "12.3 ms");
    EXPECT_EQ(bench::megabytes_text(141.26), "141.3 MB");
}

}  // namespace
