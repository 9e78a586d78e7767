/*
 * Builds, with OpenSSL, a self-signed CA and a server certificate signed by it, each on a fresh
 * P-256 key. The CA is kept in memory as PEM, while the server certificate and its key are written
 * as PEM files into the temporary folder. OpenSSL objects are held in unique_ptr with TFree, and
 * Check turns each failed step into a runtime_error.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <memory>
#include <stdexcept>

namespace {
struct TFree {
  // Overloads pick the matching OpenSSL free function by pointer type.
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree>;
using TCert = std::unique_ptr<X509, TFree>;
using TBio = std::unique_ptr<BIO, TFree>;

void Check(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string("test certificate: ") + AWhat);
}

TKey NewKey() {
  TKey key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* ACert, X509* AIssuer, int ANid, const char* AValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer must be set in the context so that "hash" and "keyid" can derive the subject and
  // authority key identifiers.
  X509V3_set_ctx(&ctx, AIssuer, ACert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, ANid, AValue);
  Check(ext != nullptr, "extension");
  X509_add_ext(ACert, ext, -1);
  // X509_add_ext stores its own copy, so the local extension is freed here.
  X509_EXTENSION_free(ext);
}

TCert NewCert(EVP_PKEY* AKey, const char* ACommonName, long ASerial) {
  TCert cert(X509_new());
  Check(cert != nullptr, "certificate");
  // X.509 versions count from zero, so 2 means version 3, which is needed for extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ASerial);
  // Valid from one hour ago to one day ahead, so the certificate is already valid when created.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), AKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(ACommonName), -1, -1, 0);
  return cert;
}

QByteArray ToPem(X509* ACert) {
  TBio bio(BIO_new(BIO_s_mem()));
  // The PEM is written into a memory buffer and copied into the QByteArray before the BIO is
  // freed, because data points into that buffer.
  PEM_write_bio_X509(bio.get(), ACert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray ToPem(EVP_PKEY* AKey) {
  TBio bio(BIO_new(BIO_s_mem()));
  // Written without a cipher, so the key file has no passphrase.
  PEM_write_bio_PrivateKey(bio.get(), AKey, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

void WriteFile(const QString& APath, const QByteArray& AData) {
  QFile file(APath);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AData) == AData.size(),
        "write file");
}
}  // namespace

TTestCertificates::TTestCertificates() {
  Check(fDir.isValid(), "temporary folder");
  // Static, so it is shared by every instance: the first object's certificates get serials 2 and
  // 3, the next object's 4 and 5.
  static long serial = 1;

  TKey caKey = NewKey();
  TCert ca = NewCert(caKey.get(), "Calvero Test CA", ++serial);
  // Issuer equals subject, which makes the CA self-signed.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

  TKey serverKey = NewKey();
  TCert server = NewCert(serverKey.get(), "127.0.0.1", ++serial);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  // Filled from the CA's subject key identifier, which was set above.
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

  fCaPem = ToPem(ca.get());
  WriteFile(ServerCertFile(), ToPem(server.get()));
  WriteFile(ServerKeyFile(), ToPem(serverKey.get()));
}
