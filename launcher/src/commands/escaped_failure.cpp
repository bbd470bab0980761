#include "launcher/commands/escaped_failure.hpp"

#include <new>
#include <stdexcept>
#include <system_error>

namespace launcher {

AppError escaped_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return AppError::message(std::string(kOutOfMemory));
    } catch (const std::length_error&) {
        return AppError::message(std::string(kOutOfMemory));
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::resource_unavailable_try_again ||
            error.code() == std::errc::too_many_files_open ||
            error.code() == std::errc::not_enough_memory) {
            return AppError::message(std::string(kNoResources));
        }
        return AppError::message(std::string(kInternalFailure));
    } catch (...) {
        return AppError::message(std::string(kInternalFailure));
    }
}

}  // namespace launcher
