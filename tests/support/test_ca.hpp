#pragma once
// A certificate authority of the test program's own, made when first asked for, and the
// server certificates it signs. Nothing is committed: keys and certificates are new on every
// run, so none can expire in the tree. The CA's certificate lies in a file that a client
// names as its extra trust file; the system's CAs never trust it.
//
// Threads: `TestCa::shared()` and `TestCa::other()` are made once (static initialisation);
// issuing certificates afterwards only reads the CA.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// A certificate and its private key, and the CA certificates a server sends after it.
struct Credentials {
    X509Ptr certificate;
    KeyPtr key;
    std::vector<X509Ptr> chain{};
};

// What a server certificate says about itself.
struct Issue {
    // subjectAltName entries, "IP:127.0.0.1" or "DNS:localhost".
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    std::chrono::hours valid_from{-1};  // from now
    std::chrono::hours valid_to{24};
};

class TestCa {
  public:
    // The CA that the tests' clients trust.
    static const TestCa& shared() {
        static const TestCa ca("test CA");
        return ca;
    }
    // A CA that nothing trusts.
    static const TestCa& other() {
        static const TestCa ca("untrusted test CA");
        return ca;
    }
    // A CA that the shared one vouches for; nothing trusts it directly.
    static const TestCa& intermediate() {
        static const TestCa ca("intermediate test CA", &shared());
        return ca;
    }

    // A server certificate; `with_chain`: the server sends this CA's certificate after it.
    Credentials issue(const Issue& issue = {}, bool with_chain = false) const {
        Credentials made{X509Ptr(X509_new()), new_key()};
        if (with_chain) {
            X509_up_ref(ca_.certificate.get());
            made.chain.emplace_back(ca_.certificate.get());
        }
        X509* certificate = made.certificate.get();
        set_common_fields(certificate, "127.0.0.1", issue.valid_from, issue.valid_to);
        X509_set_issuer_name(certificate, X509_get_subject_name(ca_.certificate.get()));
        X509_set_pubkey(certificate, made.key.get());
        add_extension(certificate, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(certificate, NID_ext_key_usage, "serverAuth");
        add_extension(certificate, NID_subject_alt_name, issue.names);
        if (X509_sign(certificate, ca_.key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("test CA: cannot sign");
        return made;
    }

    // The CA's certificate in PEM, for a client's extra trust file.
    const std::filesystem::path& trust_file() const { return trust_file_; }

    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;
    ~TestCa() {
        std::error_code ignored;
        std::filesystem::remove_all(trust_file_.parent_path(), ignored);
    }

  private:
    // Self-signed, or signed by `parent`.
    explicit TestCa(const std::string& name, const TestCa* parent = nullptr)
        : ca_{X509Ptr(X509_new()), new_key()} {
        X509* certificate = ca_.certificate.get();
        const Credentials& signer = parent != nullptr ? parent->ca_ : ca_;
        set_common_fields(certificate, name, std::chrono::hours(-1), std::chrono::hours(24));
        X509_set_issuer_name(certificate, X509_get_subject_name(signer.certificate.get()));
        X509_set_pubkey(certificate, ca_.key.get());
        add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (X509_sign(certificate, signer.key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("test CA: cannot sign");

        std::random_device random;
        const auto folder = std::filesystem::temp_directory_path() /
                            ("vk-test-ca-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder);
        trust_file_ = folder / "ca.pem";
        std::FILE* out = std::fopen(trust_file_.c_str(), "w");
        if (out == nullptr) throw std::runtime_error("test CA: cannot write the trust file");
        const bool written = PEM_write_X509(out, certificate) == 1;
        if (std::fclose(out) != 0 || !written)
            throw std::runtime_error("test CA: cannot write the trust file");
    }

    static KeyPtr new_key() {
        KeyPtr key(EVP_EC_gen("P-256"));
        if (!key) throw std::runtime_error("test CA: no key");
        return key;
    }

    static void set_common_fields(X509* certificate, const std::string& name,
                                  std::chrono::hours from, std::chrono::hours to) {
        static std::atomic<long> serial{1};
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate),
                        std::chrono::duration_cast<std::chrono::seconds>(from).count());
        X509_gmtime_adj(X509_getm_notAfter(certificate),
                        std::chrono::duration_cast<std::chrono::seconds>(to).count());
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    }

    void add_extension(X509* certificate, int nid, const std::string& value) const {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, ca_.certificate ? ca_.certificate.get() : certificate, certificate,
                       nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (extension == nullptr) throw std::runtime_error("test CA: bad extension " + value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    Credentials ca_;
    std::filesystem::path trust_file_;
};

}  // namespace support
