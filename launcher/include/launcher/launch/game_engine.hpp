#pragma once
// What `launch_game` needs of the engine: its Fabric loader, install and launch. The real
// one calls the engine; tests put a double in its place. Implementations may be called
// from several workers at once.
#include <expected>
#include <memory>
#include <string>

#include "engine/minecraft/config.hpp"
#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/util/deployment.hpp"

namespace launcher {

// A started game. Releasing it does not stop the game.
class RunningGame {
  public:
    virtual ~RunningGame() = default;
    // Blocks until the game has ended; how it ended does not matter here.
    virtual void wait() = 0;
};

class GameEngine {
  public:
    virtual ~GameEngine() = default;
    virtual std::unique_ptr<engine::Loader> fabric_loader(std::string version) = 0;
    virtual std::expected<void, engine::EngineError> install(
        const engine::EngineConfig& config, const std::shared_ptr<engine::Emitter>& emitter) = 0;
    virtual std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig& config, const std::shared_ptr<engine::Emitter>& emitter) = 0;
};

// The engine itself, its loader service taken from the deployment.
std::shared_ptr<GameEngine> make_engine(const engine::Deployment& deployment);

}  // namespace launcher
