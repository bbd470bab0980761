#pragma once
// The ways a server can answer with something other than the file it was asked for while
// the transfer itself looks complete: each is a raw reply made from the right body.
#include <string>
#include <vector>

#include "raw_reply_server.hpp"

namespace engine::testing {

struct WrongBody {
    const char* name;
    std::string (*reply)(const std::string& body);
};

// The body with every byte changed, at its length.
inline std::string other_bytes(const std::string& body) {
    std::string other = body;
    for (char& c : other) c = static_cast<char>(c ^ 0x20);
    return other;
}

inline const std::vector<WrongBody>& wrong_bodies() {
    static const std::vector<WrongBody> all = {
        // The client drops a 204's body: it arrives as no byte at all.
        {"204 with a length and a body",
         [](const std::string& body) {
             return raw_reply("204 No Content",
                              "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
         }},
        {"a length of half the body, then the whole body",
         [](const std::string& body) {
             return raw_reply("200 OK",
                              "Content-Length: " + std::to_string(body.size() / 2) + "\r\n", body);
         }},
        {"no length, the connection closed half way",
         [](const std::string& body) {
             return raw_reply("200 OK", "", body.substr(0, body.size() / 2));
         }},
        {"the right length with other bytes",
         [](const std::string& body) { return raw_ok(other_bytes(body)); }},
    };
    return all;
}

}  // namespace engine::testing
