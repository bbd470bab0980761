// Starting the installed game.
#include "engine/minecraft/launch.hpp"

#include <system_error>
#include <thread>

#include "engine/minecraft/read_json.hpp"
#include "engine/util/expected.hpp"

namespace engine {

std::expected<GameProcess, EngineError> launch(const EngineConfig& config,
                                               const std::shared_ptr<Emitter>& emitter) {
    const VersionMeta version = TRY(read_json<VersionMeta>(version_json(config)));
    const std::filesystem::path working_dir = game_directory(config);
    const std::string classpath = build_classpath(config, version);
    const LaunchTemplates templates =
        build_templates(config, version, TRY(player_uuid(config)), classpath);
    const std::vector<std::string> arguments = build_arguments(config, version, templates);
    const std::filesystem::path program = TRY(java_program(config, version));

    std::error_code ec;
    std::filesystem::create_directories(working_dir, ec);
    if (ec) return std::unexpected(EngineError::io(ec));

    GameProcess process = TRY(GameProcess::start(program, arguments, working_dir));
    UniqueFd output = process.take_stdout();
    if (!output) return std::unexpected(EngineError::missing_value("Child -> stdout"));
    if (emitter) {
        try {
            std::thread(read_game_output, std::move(output), emitter).detach();
        } catch (const std::system_error&) {
            // No thread for the reader: the game has started and runs on, its output closed
            // as without an emitter; failing the launch would not stop it.
        }
    }
    return process;
}

}  // namespace engine
