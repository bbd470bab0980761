/*
 * Removes the whole scratch folder (errors ignored), makes scratch/home anew (throwing if that
 * fails), points APPDATA at it and drops the two test game variables.
 */
#include "launcher_home.hpp"

#include <cstdlib>

namespace bench {

std::filesystem::path fresh_launcher_home(const std::filesystem::path& scratch) {
    const std::filesystem::path home = scratch / "home";
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::filesystem::create_directories(home);
    ::setenv("APPDATA", home.c_str(), 1);
    ::unsetenv("VK_BENCH_GAME_LINES");
    ::unsetenv("VK_BENCH_GAME_RAN");
    return home;
}

}  // namespace bench
