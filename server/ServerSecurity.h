#pragma once

#include <QString>

// Salted password hashes (PBKDF2-HMAC-SHA256, the iteration count stored with
// the hash) and auto-login tokens.
//
// A token is 64 hexadecimal digits: a 16-digit selector that finds the stored
// row and a 48-digit verifier of which only the SHA-256 hash is stored and
// which is compared in constant time.

QString HashPassword(const QString& APassword);
bool VerifyPassword(const QString& APassword, const QString& AStoredHash);
// Burns the time of one verification (used when the user does not exist).
void DummyPasswordCheck(const QString& APassword);

struct TNewToken {
  QString Token;         // what the client gets
  QString Selector;      // stored in the clear, for the look-up
  QString VerifierHash;  // stored
};
TNewToken NewToken();

// Splits a token into selector and verifier; false when it has the wrong form.
bool SplitToken(const QString& AToken, QString& ASelector, QString& AVerifier);
QString HashVerifier(const QString& AVerifier);
// Compares two texts in time that depends only on their lengths.
bool ConstantTimeEquals(const QString& A, const QString& B);

// Hexadecimal text of random bytes.
QString RandomHex(int ABytes);
