// Texts of the library records' enumerations. Pure.
#include "engine/minecraft/library.hpp"

namespace engine {

// Gives the text that name_matches in rules.cpp compares with Platform::os_name. A value outside
// the listed enumerators falls through to "linux".
std::string_view os_name_text(OsName name) {
    switch (name) {
        case OsName::Linux:
            return "linux";
        case OsName::Osx:
            return "osx";
        case OsName::OsxArm64:
            return "osx-arm64";
        case OsName::Windows:
            return "windows";
        case OsName::LinuxArm64:
            return "linux-arm64";
        case OsName::LinuxArm32:
            return "linux-arm32";
    }
    return "linux";
}

}  // namespace engine
