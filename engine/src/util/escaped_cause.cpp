/*
 * Sorts a caught exception into memory, resources or other by rethrowing it and matching its type.
 */
#include "engine/util/escaped_cause.hpp"

#include <new>
#include <stdexcept>
#include <system_error>

namespace engine {

EscapedCause escaped_cause(const std::exception_ptr& failure) {
    // A null pointer carries no exception to inspect.
    if (!failure) return EscapedCause::other;
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return EscapedCause::memory;
    } catch (const std::length_error&) {
        return EscapedCause::memory;
    } catch (const std::system_error& error) {
        // Only these three error codes count as resources; any other system_error is other.
        if (error.code() == std::errc::resource_unavailable_try_again ||
            error.code() == std::errc::too_many_files_open ||
            error.code() == std::errc::not_enough_memory)
            return EscapedCause::resources;
        return EscapedCause::other;
    } catch (...) {
        return EscapedCause::other;
    }
}

}  // namespace engine
