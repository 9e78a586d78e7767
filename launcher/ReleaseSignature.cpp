/*
 * Verifies detached Ed25519 release signatures with OpenSSL. Both files are read whole into memory
 * and passed to VerifyReleaseData. That function parses the PEM public key from a memory BIO and
 * checks the signature in one call. The unique_ptr wrappers free every OpenSSL object on each
 * return path.
 */
#include "ReleaseSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QFile>
#include <memory>

namespace {
// One overload per OpenSSL type, so each TOpenSSLPtr frees its object with the matching free
// function.
struct TOpenSSLDeleter {
  void operator()(BIO* ABio) const { BIO_free(ABio); }
  void operator()(EVP_PKEY* AKey) const { EVP_PKEY_free(AKey); }
  void operator()(EVP_MD_CTX* AContext) const { EVP_MD_CTX_free(AContext); }
};
template <typename T>
using TOpenSSLPtr = std::unique_ptr<T, TOpenSSLDeleter>;

bool ReadWholeFile(const QString& AFileName, QByteArray& AData) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  AData = file.readAll();
  // A read error after a successful open still counts as failure, so a truncated read never
  // reaches verification.
  return file.error() == QFileDevice::NoError;
}
}  // namespace

bool VerifyReleaseSignature(const QString& AFileName, const QString& ASignatureFileName,
                            const QByteArray& APublicKeyPem) {
  QByteArray data;
  QByteArray signature;
  return ReadWholeFile(AFileName, data) && ReadWholeFile(ASignatureFileName, signature) &&
         VerifyReleaseData(data, signature, APublicKeyPem);
}

bool VerifyReleaseData(const QByteArray& AData, const QByteArray& ASignature,
                       const QByteArray& APublicKeyPem) {
  // An empty key refuses everything, as in a build made without one.
  if (APublicKeyPem.isEmpty()) return false;
  TOpenSSLPtr<BIO> bio(BIO_new_mem_buf(APublicKeyPem.constData(), int(APublicKeyPem.size())));
  if (!bio) return false;
  TOpenSSLPtr<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  TOpenSSLPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  // Only Ed25519: a key of another kind is not the distributor's release key.
  bool valid = key && EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519 && context &&
               EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
               EVP_DigestVerify(context.get(),
                                reinterpret_cast<const unsigned char*>(ASignature.constData()),
                                size_t(ASignature.size()),
                                reinterpret_cast<const unsigned char*>(AData.constData()),
                                size_t(AData.size())) == 1;
  // Failed OpenSSL calls leave entries in the thread's error queue. Clearing them keeps later
  // OpenSSL calls on this thread from seeing stale errors.
  ERR_clear_error();
  return valid;
}
