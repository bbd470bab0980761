#pragma once
// Where the back-end and the web-view shell meet. The shell turns a page's command call
// into an Invocation and hands it to the back-end's command handler; the back-end sends
// events to every page through the shell's EventSink. Neither side knows the other's
// types beyond this file; the program entry hands the one to the other.
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

// One command call from the page.
struct Invocation {
    std::string name;       // the command's name, e.g. "save_config"
    std::string args_json;  // a JSON object of named arguments, as the page sent it
    // Exactly one of these is called, once, from any thread: resolve with the answer as
    // compact JSON, reject with the error's display text as a JSON string.
    std::function<void(std::string json)> resolve;
    std::function<void(std::string json)> reject;
};

// Broadcasts an event to every web view. Callable from any thread; never fails the caller.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, std::string json_payload) = 0;
};

// What the shell calls for each command that is not one of its own plugins'.
using CommandHandler = std::function<void(Invocation)>;

}  // namespace bridge
