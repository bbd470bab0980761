// The row of paired runs that a script made: reads "PAIR <ours> <baseline>" lines (each
// pair's two measures, in seconds or MB) and "FAIL <reason>" on standard input, prints the
// ROW line of paired_runs.hpp.
//   paired_row --figure TEXT --baseline TEXT --unit s|MB [--note-ours TEXT] [--note-base TEXT]
// The notes follow the medians in their columns (say, a thread count).
// Single-threaded.
#include <iostream>
#include <sstream>
#include <string>

#include "paired_runs.hpp"

int main(int argc, char** argv) {
    std::string figure, baseline, unit = "s", note_ours, note_base;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--figure") figure = argv[i + 1];
        if (key == "--baseline") baseline = argv[i + 1];
        if (key == "--unit") unit = argv[i + 1];
        if (key == "--note-ours") note_ours = argv[i + 1];
        if (key == "--note-base") note_base = argv[i + 1];
    }
    if (figure.empty() || baseline.empty() || (unit != "s" && unit != "MB")) {
        std::cerr << "usage: paired_row --figure TEXT --baseline TEXT --unit s|MB\n";
        return 2;
    }
    bench::PairedSamples samples;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        double ours = 0, base = 0;
        if (tag == "PAIR" && words >> ours >> base && base > 0) {
            samples.ours.push_back(ours);
            samples.base.push_back(base);
        } else if (tag == "FAIL") {
            std::getline(words >> std::ws, samples.failure);
            break;
        }
    }
    if (samples.ours.empty() && samples.failure.empty()) samples.failure = "no pair was measured";
    const auto format = [&](double value, const std::string& note) {
        std::string text = unit == "s" ? bench::seconds_text(value) : bench::megabytes_text(value);
        return note.empty() ? text : text + " " + note;
    };
    if (samples.ours.empty()) {
        std::cout << bench::failed_row_line(figure, baseline, samples.failure) << std::endl;
        return 0;
    }
    if (!samples.failure.empty())
        std::cerr << figure << ": stopped after " << samples.ours.size()
                  << " pairs: " << samples.failure << "\n";
    const bench::Summary s = bench::summarise(samples.ours, samples.base);
    std::cout << bench::row_line(figure, baseline, format(s.ours_median, note_ours),
                                 format(s.base_median, note_base), s)
              << std::endl;
    return 0;
}
