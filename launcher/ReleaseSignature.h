#pragma once

#include <QByteArray>
#include <QString>

// Releases are signed by their distributor: the setup program and the version
// file that offers it each travel with a detached Ed25519 signature (the 64
// bytes that "openssl pkeyutl -sign -rawin -inkey KEY -in FILE" writes). The
// launcher shows an offer only when the version file's signature verifies
// against the public key built into it, and starts a setup program only when
// its own signature does.

// True only when the public key (PEM) is an Ed25519 key, both files can be
// read and the signature verifies for the whole file.
bool VerifyReleaseSignature(const QString& AFileName, const QString& ASignatureFileName,
                            const QByteArray& APublicKeyPem);
// The same for data in memory.
bool VerifyReleaseData(const QByteArray& AData, const QByteArray& ASignature,
                       const QByteArray& APublicKeyPem);

// The distributor's public key (PEM) built into this program; empty in a build
// made without one, which therefore refuses every update. Defined by the
// program that carries the key.
QByteArray ReleasePublicKey();
