#pragma once
// The CA certificates that the client checks TLS peers against: the system's, from the
// bundle and folder that libcurl's build names, loaded once per process at its first TLS
// handshake (parsing them takes tens of milliseconds, which every new transfer handle would
// otherwise spend again), and a client's extra file when it names one.
//
// Each TLS connection gets a small store of its own that looks its issuers up here: libcurl
// 7.88 writes its verification flags into whatever store the connection holds, after our
// hook has run, so one store held by many connections would be written from many threads.
//
// It relies on libcurl's OpenSSL flavour (its TLS-context hook hands over an SSL_CTX).
//
// Threads: the system's store is made once and then only read (OpenSSL locks its lookups);
// a TrustStore is read-only after construction and shared by all of a client's threads.
#include <openssl/types.h>

#include <filesystem>
#include <memory>

namespace engine::http {

class TrustStore {
  public:
    // The system's CAs and, when `extra_file` is not empty, the certificates in it. A file
    // that cannot be read adds nothing.
    explicit TrustStore(const std::filesystem::path& extra_file);

    // Gives `context` a store of its own that finds its issuers here; false when there is
    // no memory for it.
    bool install(SSL_CTX* context) const noexcept;

    // Adds the certificates named `subject` to `store`; true when there were any.
    bool copy_matching(X509_STORE* store, const X509_NAME* subject) const noexcept;

    struct StoreDeleter {
        void operator()(X509_STORE* store) const;
    };
    using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

  private:
    StorePtr extra_;  // null without an extra file
};

}  // namespace engine::http
