// The real engine behind GameEngine. Stateless apart from the loader service's address.
#include "launcher/launch/game_engine.hpp"

#if __has_include("engine/minecraft/install.hpp") &&              \
                  __has_include("engine/minecraft/launch.hpp") && \
                                __has_include("engine/minecraft/loader/fabric.hpp")
// This is defined only when all three engine headers are present. Without it, each operation below
// compiles to a stub that fails or yields no loader.
#define VK_HAVE_ENGINE_RUN 1
#include "engine/minecraft/install.hpp"
#include "engine/minecraft/launch.hpp"
#include "engine/minecraft/loader/fabric.hpp"
#include "engine/util/process.hpp"
#endif

namespace launcher {
namespace {

#ifdef VK_HAVE_ENGINE_RUN
// Wraps a started game process so callers can wait on it through RunningGame. The process is owned
// here and lives as long as this object.
class EngineGame final : public RunningGame {
  public:
    explicit EngineGame(engine::GameProcess process) : process_(std::move(process)) {}
    // The wait's result is discarded: callers learn only that the game ended, not how.
    void wait() override { (void)process_.wait(); }

  private:
    engine::GameProcess process_;
};
#endif

class RealEngine final : public GameEngine {
  public:
    explicit RealEngine(std::string fabric_meta) : fabric_meta_(std::move(fabric_meta)) {}

    std::unique_ptr<engine::Loader> fabric_loader(std::string version) override {
#ifdef VK_HAVE_ENGINE_RUN
        return std::make_unique<engine::Fabric>(std::move(version), fabric_meta_);
#else
        (void)version;
        // With no engine, there is no loader, so a config built from this carries none.
        return nullptr;
#endif
    }

    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig& config,
        const std::shared_ptr<engine::Emitter>& emitter) override {
#ifdef VK_HAVE_ENGINE_RUN
        return engine::install(config, emitter);
#else
        (void)config, (void)emitter;
        return std::unexpected(
            engine::EngineError::message("the engine is not part of this build"));
#endif
    }

    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig& config,
        const std::shared_ptr<engine::Emitter>& emitter) override {
#ifdef VK_HAVE_ENGINE_RUN
        auto process = engine::launch(config, emitter);
        // An engine failure passes through unchanged; only a started process is wrapped.
        if (!process) return std::unexpected(std::move(process).error());
        return std::make_unique<EngineGame>(*std::move(process));
#else
        (void)config, (void)emitter;
        return std::unexpected(
            engine::EngineError::message("the engine is not part of this build"));
#endif
    }

  private:
    std::string fabric_meta_;
};

}  // namespace

std::shared_ptr<GameEngine> make_engine(const engine::Deployment& deployment) {
    // Only the deployment's loader metadata address is kept, and each call builds a separate
    // engine.
    return std::make_shared<RealEngine>(deployment.fabric_meta);
}

}  // namespace launcher
