#pragma once
// OpenSSL frees its global state in an exit handler, while threads that hashed files (the
// data-parallel pool's workers, a finishing game watcher) may still be ending; their
// thread-exit clean-up then touches freed memory and corrupts the heap. A program that uses
// the engine calls this before any other OpenSSL or libcurl call, so the state lives until
// the process is gone and the system reclaims it.
namespace engine {

void keep_crypto_state_until_exit();

}  // namespace engine
