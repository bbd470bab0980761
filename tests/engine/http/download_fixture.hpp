#pragma once
// Shared pieces of the downloader tests: a scratch folder per test, an emitter whose
// listeners run inline and record every event, and short limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/http/downloader.hpp"
#include "engine/minecraft/emitter.hpp"

namespace engine::testing {

// Short limits so that retries and stalls take a fraction of a second.
inline DownloadPolicy quick_policy() {
    DownloadPolicy policy;
    policy.pause = std::chrono::milliseconds(20);
    policy.piece_limit = std::chrono::milliseconds(300);
    return policy;
}

// Records the events of one emitter; listeners run on the emitting thread.
class EventLog {
  public:
    EventLog() : emitter_(Emitter::make([](std::function<void()> work) { work(); })) {
        for (EventKind kind :
             {EventKind::MultipleDownloadProgress, EventKind::SingleDownloadProgress}) {
            emitter_->on(kind, [this, kind](std::vector<std::uint8_t> bytes) {
                auto payload = decode_payload(kind, bytes);
                std::lock_guard lock(mutex_);
                if (payload)
                    payloads_.push_back(std::move(*payload));
                else
                    ++undecodable_;
            });
        }
    }

    const std::shared_ptr<Emitter>& emitter() const { return emitter_; }

    template <class T>
    std::vector<T> all() const {
        std::lock_guard lock(mutex_);
        std::vector<T> found;
        for (const Payload& p : payloads_)
            if (auto* event = std::get_if<T>(&p)) found.push_back(*event);
        return found;
    }
    int undecodable() const {
        std::lock_guard lock(mutex_);
        return undecodable_;
    }

  private:
    std::shared_ptr<Emitter> emitter_;
    mutable std::mutex mutex_;
    std::vector<Payload> payloads_;
    int undecodable_ = 0;
};

class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() /
               ("vk-dl-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Every file below the scratch folder, as paths relative to it.
    std::vector<std::string> files() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
            if (!e.is_directory()) found.push_back(e.path().lexically_relative(dir_).string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::filesystem::path dir_;
};

}  // namespace engine::testing
