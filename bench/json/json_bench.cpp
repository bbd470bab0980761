// Reading speed of the document reader on the largest document the engine reads, the asset
// index, into the engine's own record (engine::AssetIndexDocument):
//   - at 4k objects (the publisher's real index 5) and at 400k objects (generated in the same
//     form), each against a copy of the finished record: the strings, nodes and buckets that
//     any reader into this record must allocate, so the ratio is the reader's own cost;
//   - at 4k objects against a simdjson DOM parse of the same bytes (no records built).
// Every figure is measured in pairs, ours and its baseline one after the other, the order
// inside a pair alternating; the figure is the median of the pairs' ratios.
//
//   json_bench [--quick] [--asset-index FILE]
//
// Standard output, one line per figure, tab-separated:
//   ROW figure baseline our-median baseline-median median-ratio lowest highest pairs
// Everything else goes to standard error. Times are the thread's processor time.
// Single-threaded; no state shared.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "engine/minecraft/asset_index.hpp"
#include "engine/util/json.hpp"

namespace {

// The thread's own processor time, not the wall clock: on a machine shared with other
// builds, time spent waiting for a processor is not the reader's.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The name of each object of a real index and the sizes it gives, as the generator's model.
struct Sample {
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
};

std::string hex40(std::uint64_t& state) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(40, '0');
    for (char& c : out) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = kHex[(state >> 59) & 0xF];
    }
    return out;
}

// Written as the publisher writes an asset index: one line, ": " and ", " separators, keys
// in sorted order.
std::string write_index(std::vector<std::string> names, const std::vector<std::uint64_t>& sizes) {
    std::sort(names.begin(), names.end());
    std::string out = "{\"objects\": {";
    std::uint64_t state = 20250604;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += names[i];
        out += "\": {\"hash\": \"";
        out += hex40(state);
        out += "\", \"size\": ";
        out += std::to_string(sizes[i % sizes.size()]);
        out += '}';
    }
    out += "}}";
    return out;
}

// `count` names in the real index's form: each real name once, then again with a number
// after its stem ("mob/bat/hurt2.ogg", "mob/bat/hurt2_1.ogg", ...), until there are enough.
std::vector<std::string> generated_names(const Sample& sample, std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; names.size() < count; ++i) {
        const std::string& real = sample.names[i % sample.names.size()];
        std::size_t round = i / sample.names.size();
        if (round == 0) {
            names.push_back(real);
            continue;
        }
        std::size_t slash = real.rfind('/');
        std::size_t dot = real.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            dot = real.size();
        }
        names.push_back(real.substr(0, dot) + "_" + std::to_string(round) + real.substr(dot));
    }
    return names;
}

// The sample of the real index; without it, names in its form made up from a few folders.
Sample load_sample(const std::string& path, std::string& text) {
    Sample sample;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
        auto read = engine::json::parse_json<engine::AssetIndexDocument>(text);
        if (read) {
            for (const auto& [name, object] : read->objects) {
                sample.names.push_back(name);
                sample.sizes.push_back(object.size);
            }
            std::fprintf(stderr, "json_bench: real asset index %s, %zu objects, %zu bytes\n",
                         path.c_str(), sample.names.size(), text.size());
            return sample;
        }
        std::fprintf(stderr, "json_bench: %s does not read: %s\n", path.c_str(),
                     read.error().display().c_str());
    } else {
        std::fprintf(stderr, "json_bench: no real asset index at %s\n", path.c_str());
    }
    static constexpr const char* kFolders[] = {
        "minecraft/sounds/block/stone/step", "minecraft/sounds/mob/bat/hurt",
        "minecraft/sounds/ambient/cave/cave", "minecraft/lang/lang_", "icons/icon_"};
    for (int i = 0; i < 3589; ++i) {
        sample.names.push_back(std::string(kFolders[i % 5]) + std::to_string(i) +
                               (i % 5 == 3 ? ".json" : ".ogg"));
        sample.sizes.push_back(1000 + static_cast<std::uint64_t>(i) * 37 % 90000);
    }
    text = write_index(sample.names, sample.sizes);
    std::fprintf(stderr, "json_bench: using a generated index of %zu objects instead\n",
                 sample.names.size());
    return sample;
}

struct Figure {
    std::vector<double> ours;      // seconds per read
    std::vector<double> baseline;  // seconds per read
    std::vector<double> ratios;
};

// One timed sample: `batch` runs of `run`, the mean in seconds. `run` keeps what it builds
// until `release` is called after the clock stops, so freeing is not timed.
double time_once(const std::function<void()>& run, const std::function<void()>& release,
                 int batch) {
    double start = thread_seconds();
    for (int i = 0; i < batch; ++i) run();
    double stop = thread_seconds();
    release();
    return (stop - start) / batch;
}

// Our side of a figure: one read of `text` into the records, kept until the batch ends so
// that every read pays for its own memory; `failed` notes a read that did not succeed.
auto read_into(const std::string& text, std::vector<engine::AssetIndexDocument>& kept,
               bool& failed) {
    return [&text, &kept, &failed] {
        auto read = engine::json::parse_json<engine::AssetIndexDocument>(text);
        if (!read) {
            failed = true;
            return;
        }
        kept.push_back(std::move(*read));
    };
}

Figure measure(const std::function<void()>& ours, const std::function<void()>& baseline,
               const std::function<void()>& release, int batch, int pairs) {
    // Warm-up: caches, the allocator's free lists and the CPU's clock.
    for (int i = 0; i < 2; ++i) {
        time_once(ours, release, batch);
        time_once(baseline, release, batch);
    }
    Figure f;
    for (int p = 0; p < pairs; ++p) {
        double a = 0;
        double b = 0;
        if (p % 2 == 0) {
            a = time_once(ours, release, batch);
            b = time_once(baseline, release, batch);
        } else {
            b = time_once(baseline, release, batch);
            a = time_once(ours, release, batch);
        }
        f.ours.push_back(a);
        f.baseline.push_back(b);
        f.ratios.push_back(a / b);
    }
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string duration_text(double seconds) {
    char buffer[64];
    if (seconds >= 0.1) {
        std::snprintf(buffer, sizeof buffer, "%.1f ms", seconds * 1e3);
    } else if (seconds >= 1e-3) {
        std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1e3);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f us", seconds * 1e6);
    }
    return buffer;
}

void report(const char* figure, const char* baseline, const Figure& f) {
    auto [low, high] = std::minmax_element(f.ratios.begin(), f.ratios.end());
    std::printf("ROW\t%s\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%zu\n", figure, baseline,
                duration_text(median(f.ours)).c_str(), duration_text(median(f.baseline)).c_str(),
                median(f.ratios), *low, *high, f.ratios.size());
    std::fflush(stdout);
}

// Reader against the copy of its result, for one document; the reads and copies of a sample
// are kept until its clock stops.
int reader_against_copy(const char* figure, const std::string& text, int batch, int pairs) {
    auto parsed = engine::json::parse_json<engine::AssetIndexDocument>(text);
    if (!parsed) {
        std::fprintf(stderr, "json_bench: %s: read failed: %s\n", figure,
                     parsed.error().display().c_str());
        return 1;
    }
    std::fprintf(stderr, "json_bench: %s: %zu objects, %zu bytes\n", figure, parsed->objects.size(),
                 text.size());
    std::vector<engine::AssetIndexDocument> kept;
    kept.reserve(static_cast<std::size_t>(batch));
    bool failed = false;
    auto ours = read_into(text, kept, failed);
    auto copy = [&] { kept.push_back(*parsed); };
    auto release = [&] { kept.clear(); };
    Figure f = measure(ours, copy, release, batch, pairs);
    if (failed) return 1;
    report(figure, "copy of the finished records", f);
    return 0;
}

int reader_against_simdjson(const char* figure, const std::string& text, int batch, int pairs) {
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    std::vector<engine::AssetIndexDocument> kept;
    kept.reserve(static_cast<std::size_t>(batch));
    bool failed = false;
    auto ours = read_into(text, kept, failed);
    // The parser reuses its own memory for each document, so it keeps nothing.
    auto dom = [&] {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) failed = true;
    };
    auto release = [&] { kept.clear(); };
    Figure f = measure(ours, dom, release, batch, pairs);
    if (failed) return 1;
    report(figure, "simdjson DOM parse (builds no records)", f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string index_path = VK_REAL_DOCS "/chain-2025-06-04_assets-5.json";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--asset-index" && i + 1 < argc) {
            index_path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: json_bench [--quick] [--asset-index FILE]\n");
            return 2;
        }
    }
    const int pairs = quick ? 3 : 51;
    const int large_pairs = quick ? 3 : 21;

    std::string small;
    Sample sample = load_sample(index_path, small);
    std::string large = write_index(generated_names(sample, 400000), sample.sizes);

    // The small document first: the large one leaves the allocator's heap grown.
    int failed = 0;
    failed += reader_against_copy("asset index into records, 4k objects", small, 1, pairs);
    failed += reader_against_simdjson("asset index into records, 4k objects", small, 1, pairs);
    failed += reader_against_copy("asset index into records, 400k objects", large, 1, large_pairs);
    return failed == 0 ? 0 : 1;
}
