// The test program's own pthread_create stands in front of the C library's, so std::thread
// (in the C++ library) reaches it; it hands every start on unless a refusal is in force.
#include "support/refused_threads.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

namespace {

// Starts still let through while refusing; below zero nothing is refused.
std::atomic<int> allowed_starts{-1};
std::atomic<int> refused_starts{0};

}  // namespace

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                              void* (*start)(void*), void* __restrict arg) noexcept {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    for (int left = allowed_starts.load(); left >= 0;) {
        if (left == 0) {
            ++refused_starts;
            return EAGAIN;
        }
        if (allowed_starts.compare_exchange_weak(left, left - 1)) break;
    }
    return next(thread, attr, start, arg);
}

namespace engine::testing {

RefusedThreadStarts::RefusedThreadStarts(int allowed) {
    refused_starts = 0;
    allowed_starts = allowed;
}

RefusedThreadStarts::~RefusedThreadStarts() {
    allowed_starts = -1;
}

int RefusedThreadStarts::refused() const {
    return refused_starts;
}

}  // namespace engine::testing
