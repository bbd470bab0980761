// Threads: see trust_store.hpp.
#include "engine/http/trust_store.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace engine::http {
namespace {

using StorePtr = TrustStore::StorePtr;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct StoreContextDeleter {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct MethodDeleter {
    void operator()(X509_LOOKUP_METHOD* method) const { X509_LOOKUP_meth_free(method); }
};

// What libcurl itself would load: the paths its build names (the caller has set libcurl up).
// The folder is looked in lazily, certificate by certificate, as libcurl's own store does.
StorePtr load_system_store() {
    StorePtr store(X509_STORE_new());
    std::unique_ptr<CURL, EasyDeleter> probe(curl_easy_init());
    if (!store || !probe) return store;
    char* file = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &file);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
    // A missing bundle or folder leaves its CAs untrusted, not an error on the queue that
    // a later failure's words would pick up.
    ERR_set_mark();
    if (file != nullptr) X509_STORE_load_file(store.get(), file);
    if (folder != nullptr) X509_STORE_load_path(store.get(), folder);
    ERR_pop_to_mark();
    return store;
}

// Loaded at the process's first TLS handshake, so a process that speaks only plain http never
// parses the bundle, and kept until exit like the rest of the process's crypto state: a
// handshake on a thread that outlives every client still finds it.
X509_STORE* system_store() noexcept {
    static X509_STORE* const store = load_system_store().release();
    return store;
}

// The lookup of a connection's own store: the issuers named `subject` are copied in from the
// trust store, then handed over from there, as OpenSSL's own lookups do.
int find_issuers(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* subject,
                 X509_OBJECT* found) {
    if (type != X509_LU_X509) return 0;
    const auto* trust = static_cast<const TrustStore*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* own = X509_LOOKUP_get_store(lookup);
    if (trust == nullptr || own == nullptr || !trust->copy_matching(own, subject)) return 0;
    X509_STORE_lock(own);
    X509_OBJECT* object =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(own), X509_LU_X509, subject);
    X509* certificate = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr;
    X509_STORE_unlock(own);
    if (certificate == nullptr || X509_OBJECT_set1_X509(found, certificate) != 1) return 0;
    // The caller counts its own reference; the one set1 took would never be released. The
    // connection's store keeps the certificate alive.
    X509_free(certificate);
    return 1;
}

const X509_LOOKUP_METHOD* lookup_method() {
    static const std::unique_ptr<X509_LOOKUP_METHOD, MethodDeleter> method = [] {
        std::unique_ptr<X509_LOOKUP_METHOD, MethodDeleter> made(
            X509_LOOKUP_meth_new("engine trust store"));
        if (made) X509_LOOKUP_meth_set_get_by_subject(made.get(), &find_issuers);
        return made;
    }();
    return method.get();
}

}  // namespace

void TrustStore::StoreDeleter::operator()(X509_STORE* store) const {
    X509_STORE_free(store);
}

TrustStore::TrustStore(const std::filesystem::path& extra_file) {
    if (extra_file.empty()) return;
    extra_.reset(X509_STORE_new());
    ERR_set_mark();
    if (extra_) X509_STORE_load_file(extra_.get(), extra_file.c_str());
    ERR_pop_to_mark();
}

bool TrustStore::install(SSL_CTX* context) const noexcept {
    const X509_LOOKUP_METHOD* method = lookup_method();
    if (method == nullptr) return false;
    StorePtr own(X509_STORE_new());
    if (!own) return false;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(own.get(), const_cast<X509_LOOKUP_METHOD*>(method));
    if (lookup == nullptr ||
        X509_LOOKUP_set_method_data(lookup, const_cast<TrustStore*>(this)) != 1)
        return false;
    // libcurl's defaults for its own store, which a later libcurl sets before our hook runs.
    X509_STORE_set_flags(own.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    SSL_CTX_set_cert_store(context, own.release());
    return true;
}

bool TrustStore::copy_matching(X509_STORE* store, const X509_NAME* subject) const noexcept {
    bool any = false;
    ERR_set_mark();  // a name no store holds is no error of the handshake
    for (X509_STORE* source : {system_store(), extra_.get()}) {
        if (source == nullptr) continue;
        std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
        if (!context || X509_STORE_CTX_init(context.get(), source, nullptr, nullptr) != 1) continue;
        STACK_OF(X509)* certificates = X509_STORE_CTX_get1_certs(context.get(), subject);
        if (certificates == nullptr) continue;
        for (int i = 0; i < sk_X509_num(certificates); ++i)
            any = X509_STORE_add_cert(store, sk_X509_value(certificates, i)) == 1 || any;
        sk_X509_pop_free(certificates, X509_free);
    }
    ERR_pop_to_mark();
    return any;
}

}  // namespace engine::http
