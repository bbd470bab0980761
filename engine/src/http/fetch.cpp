#include "engine/http/fetch.hpp"

namespace engine {

std::expected<std::string, EngineError> fetch_body(std::string_view url,
                                                   const std::shared_ptr<http::Client>& client) {
    std::shared_ptr<http::Client> used = client ? client : std::make_shared<http::Client>();
    auto body = used->get_body(url);
    if (!body) return std::unexpected(EngineError::http(body.error().text()));
    return std::move(body).value();
}

}  // namespace engine
