// Every test program keeps OpenSSL's state until exit, as the launcher does: see
// engine/util/crypto_lifetime.hpp. Runs before main, so before any OpenSSL or libcurl call.
#include "engine/util/crypto_lifetime.hpp"

namespace {

const bool kCryptoKept = (engine::keep_crypto_state_until_exit(), true);

}  // namespace
