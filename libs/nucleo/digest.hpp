#pragma once
// An OpenSSL message digest context, freed with its owner. Whoever includes
// this links OpenSSL's libcrypto.
#include <memory>

#include <openssl/evp.h>

namespace nucleo {

struct LiberarDigest {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Null when OpenSSL could not make one; set it up with EVP_DigestInit_ex.
using ContextoDigest = std::unique_ptr<EVP_MD_CTX, LiberarDigest>;

inline ContextoDigest novo_digest() { return ContextoDigest(EVP_MD_CTX_new()); }

}  // namespace nucleo
