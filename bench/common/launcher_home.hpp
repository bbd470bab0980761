#pragma once
// A benchmark's own launcher home: the scratch folder made anew with an empty "home" inside,
// named by APPDATA so the launcher's game folder lies there, and no test game settings left
// from another benchmark. Sets the process's environment: call it before any thread starts.
#include <filesystem>

namespace bench {

// Gives `scratch`/home.
std::filesystem::path fresh_launcher_home(const std::filesystem::path& scratch);

}  // namespace bench
