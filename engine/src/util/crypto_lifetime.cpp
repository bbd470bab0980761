/*
 * Initializes OpenSSL's crypto library without registering its cleanup at process exit.
 */
#include "engine/util/crypto_lifetime.hpp"

#include <openssl/crypto.h>

namespace engine {

void keep_crypto_state_until_exit() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace engine
