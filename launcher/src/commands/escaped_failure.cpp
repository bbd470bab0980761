/*
 * Turns an exception that escaped a command into a user-facing AppError, picking the message by
 * the cause the engine reports for it.
 */
#include "launcher/commands/escaped_failure.hpp"

#include "engine/util/escaped_cause.hpp"

namespace launcher {

AppError escaped_failure(const std::exception_ptr& failure) {
    switch (engine::escaped_cause(failure)) {
        case engine::EscapedCause::memory:
            return AppError::message(std::string(kOutOfMemory));
        case engine::EscapedCause::resources:
            return AppError::message(std::string(kNoResources));
        case engine::EscapedCause::other:
            // Breaking out lets the fallback below also cover any cause no case names.
            break;
    }
    return AppError::message(std::string(kInternalFailure));
}

}  // namespace launcher
