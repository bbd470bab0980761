// Paired runs and their rows. Single-threaded.
#include "paired_runs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace bench {

// The budget is checked only before each pair after the first, so a pair that starts just before
// it runs out still finishes: with a 300 s budget and a fifth pair ending at 310 s, five pairs are
// kept. A failure in either run drops that whole pair, so ours and base always have the same
// length.
PairedSamples run_pairs(int pairs, const Measure& ours, const Measure& base,
                        std::chrono::steady_clock::duration budget) {
    PairedSamples out;
    const auto started = std::chrono::steady_clock::now();
    for (int pair = 0; pair < pairs; ++pair) {
        if (pair > 0 && std::chrono::steady_clock::now() - started >= budget) {
            std::cerr << "  time budget spent after " << pair << " pairs\n";
            break;
        }
        // Even pairs start with ours, odd ones with the baseline: neither side always runs
        // second, after the other has warmed or loaded the machine.
        const bool ours_first = pair % 2 == 0;
        // If the first run fails, the second is not run.
        Sample first = ours_first ? ours() : base();
        if (!first) {
            out.failure = first.error();
            break;
        }
        Sample second = ours_first ? base() : ours();
        if (!second) {
            out.failure = second.error();
            break;
        }
        // Samples are stored by side, not by the order they ran in.
        out.ours.push_back(ours_first ? *first : *second);
        out.base.push_back(ours_first ? *second : *first);
        std::cerr << "  pair " << pair + 1 << ": ours " << out.ours.back() << ", baseline "
                  << out.base.back() << "\n";
    }
    return out;
}

// Takes its own copy and sorts it. An empty list gives 0. With an even count the two middle values
// are averaged: {3,1,4,2} sorts to 1,2,3,4 and gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ratios are taken index by index over the shorter list. With no pairs, every field stays 0. For
// example, ours {2,3} and base {4,3} give ratios 0.5 and 1, so the median is 0.75, low 0.5 and
// high 1.
Summary summarise(const std::vector<double>& ours, const std::vector<double>& base) {
    Summary s;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < base.size(); ++i)
        ratios.push_back(ours[i] / base[i]);
    if (ratios.empty()) return s;
    s.ours_median = median(ours);
    s.base_median = median(base);
    s.ratio_median = median(ratios);
    s.ratio_low = *std::min_element(ratios.begin(), ratios.end());
    s.ratio_high = *std::max_element(ratios.begin(), ratios.end());
    s.pairs = ratios.size();
    return s;
}

namespace {

// snprintf cuts the text at 63 characters; these formats print far less.
std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Tabs, carriage returns and line feeds become spaces, so a text can neither add a column nor
// break the row.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Three decimals below 0.1 keep small ratios readable: 0.0456 prints as "0.046".
std::string ratio_text(double ratio) {
    return printed(ratio < 0.1 ? "%.3f" : "%.2f", ratio);
}

}  // namespace

// For example, 0.0456 prints as "45.6 ms" and 2.5 as "2.500 s".
std::string seconds_text(double seconds) {
    return seconds < 0.1 ? printed("%.1f ms", seconds * 1e3) : printed("%.3f s", seconds);
}

std::string megabytes_text(double megabytes) {
    return printed("%.1f MB", megabytes);
}

std::string row_line(const std::string& figure, const std::string& baseline,
                     const std::string& ours_text, const std::string& base_text,
                     const Summary& summary) {
    return "ROW\t" + cell(figure) + "\t" + cell(baseline) + "\t" + cell(ours_text) + "\t" +
           cell(base_text) + "\t" + ratio_text(summary.ratio_median) + "\t" +
           ratio_text(summary.ratio_low) + "\t" + ratio_text(summary.ratio_high) + "\t" +
           std::to_string(summary.pairs);
}

// Dashes fill the four numeric columns and the pair count is 0, so the row has the same nine
// fields as row_line's.
std::string failed_row_line(const std::string& figure, const std::string& baseline,
                            const std::string& reason) {
    return "ROW\t" + cell(figure) + "\t" + cell(baseline) + "\t" + cell("failed: " + reason) +
           "\t-\t-\t-\t-\t0";
}

void print_row(const std::string& figure, const std::string& baseline, const PairedSamples& samples,
               const std::function<std::string(double)>& format) {
    if (samples.ours.empty()) {
        std::cout << failed_row_line(figure, baseline, samples.failure) << std::endl;
        return;
    }
    if (!samples.failure.empty())
        std::cerr << figure << ": stopped after " << samples.ours.size()
                  << " pairs: " << samples.failure << "\n";
    const Summary s = summarise(samples.ours, samples.base);
    std::cout << row_line(figure, baseline, format(s.ours_median), format(s.base_median), s)
              << std::endl;
}

// The last argument is never read as a key, since a key needs a value after it. The first --budget
// wins. A value that is not a number reads as 0 and is raised to 1.
std::chrono::seconds budget_argument(int argc, char** argv, std::chrono::seconds fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--budget") == 0)
            return std::chrono::seconds(std::max(1, std::atoi(argv[i + 1])));
    return fallback;
}

// Same scan as budget_argument: the first --pairs wins, and anything below 1 becomes 1.
int pairs_argument(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pairs") == 0) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace bench
