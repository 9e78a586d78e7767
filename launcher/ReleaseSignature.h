#pragma once

#include <QByteArray>
#include <QString>

// Releases are signed by their distributor: the setup program travels with a
// detached Ed25519 signature (the 64 bytes that
// "openssl pkeyutl -sign -rawin -inkey KEY -in FILE" writes), and the launcher
// starts it only when that signature verifies against the public key built
// into it.

// True only when the public key (PEM) is an Ed25519 key, both files can be
// read and the signature verifies for the whole file.
bool VerifyReleaseSignature(const QString& AFileName, const QString& ASignatureFileName,
                            const QByteArray& APublicKeyPem);

// The distributor's public key (PEM) built into this program; empty in a build
// made without one, which therefore refuses every update. Defined by the
// program that carries the key.
QByteArray ReleasePublicKey();
