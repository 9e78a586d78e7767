/*
 * Hashes and checks passwords with PBKDF2-HMAC-SHA256 through OpenSSL, and makes and splits
 * auto-login tokens. A stored hash joins scheme, iteration count, salt and hash with "$", with
 * salt and hash in Base64, so VerifyPassword repeats the derivation with the stored salt and
 * count. A new token is a random selector followed by a random verifier, and of the verifier only
 * its SHA-256 is kept.
 */
#include "ServerSecurity.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QStringList>

#include "CalveroError.h"

namespace {

constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray Pbkdf2(const QString& APassword, const QByteArray& ASalt, int AIterations) {
  const QByteArray password = APassword.toUtf8();
  QByteArray out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(ASalt.constData()),
                        static_cast<int>(ASalt.size()), AIterations, EVP_sha256(), kHashBytes,
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw ECalveroError(QStringLiteral("Password hashing failed"));
  return out;
}

QByteArray RandomBytes(int ACount) {
  QByteArray bytes(ACount, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), ACount) != 1)
    throw ECalveroError(QStringLiteral("No random numbers available"));
  return bytes;
}

bool IsLowerHex(const QString& AText) {
  for (QChar c : AText)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
      return false;
  return true;
}

}  // namespace

QString RandomHex(int ABytes) {
  return QString::fromLatin1(RandomBytes(ABytes).toHex());
}

QString HashPassword(const QString& APassword) {
  const QByteArray salt = RandomBytes(kSaltBytes);
  const QByteArray hash = Pbkdf2(APassword, salt, kIterations);
  // Yields "pbkdf2-sha256$100000$" followed by the 16 salt bytes and the 32 hash bytes in Base64,
  // separated by "$".
  return QStringLiteral("%1$%2$%3$%4")
      .arg(kScheme)
      .arg(kIterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool VerifyPassword(const QString& APassword, const QString& AStoredHash) {
  const QStringList parts = AStoredHash.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  // The stored count is held to 1..10,000,000, which bounds the work a stored value can ask for.
  if (!ok || iterations < 1 || iterations > 10000000) return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
  const QByteArray actual = Pbkdf2(APassword, salt, iterations);
  // CRYPTO_memcmp compares equal-length buffers in time that does not depend on their content, so
  // the sizes are checked first.
  return expected.size() == actual.size() &&
         CRYPTO_memcmp(expected.constData(), actual.constData(), actual.size()) == 0;
}

void DummyPasswordCheck(const QString& APassword) {
  // A fixed salt is enough because the result is thrown away. Only the time of the full
  // kIterations rounds matters.
  static const QByteArray salt(kSaltBytes, 'x');
  Pbkdf2(APassword, salt, kIterations);
}

TNewToken NewToken() {
  TNewToken token;
  // 8 random bytes give 16 hex digits and 24 bytes give 48, which adds up to the 64 digits that
  // SplitToken requires.
  token.Selector = RandomHex(8);
  const QString verifier = RandomHex(24);
  token.Token = token.Selector + verifier;
  token.VerifierHash = HashVerifier(verifier);
  return token;
}

bool SplitToken(const QString& AToken, QString& ASelector, QString& AVerifier) {
  // Only lower-case hex passes, which is what toHex produces, so a token with capital letters is
  // refused.
  if (AToken.size() != 64 || !IsLowerHex(AToken)) return false;
  ASelector = AToken.left(16);
  AVerifier = AToken.mid(16);
  return true;
}

QString HashVerifier(const QString& AVerifier) {
  return QString::fromLatin1(
      QCryptographicHash::hash(AVerifier.toLatin1(), QCryptographicHash::Sha256).toHex());
}

bool ConstantTimeEquals(const QString& A, const QString& B) {
  const QByteArray a = A.toUtf8(), b = B.toUtf8();
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
}
