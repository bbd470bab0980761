#pragma once
// What an exception caught at a boundary no exception may cross (a thread's, a library
// callback's, a command's) stands for, so that each layer can say it in its own words and
// never in the exception's text. Pure.
#include <exception>

namespace engine {

enum class EscapedCause {
    memory,     // std::bad_alloc, or a text or container that could not grow
    resources,  // no thread, no descriptor, no kernel memory
    other,      // anything else, and an empty pointer
};

EscapedCause escaped_cause(const std::exception_ptr& failure);

}  // namespace engine
