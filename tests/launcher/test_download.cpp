// Downloads from the server's download folder: chunks over one client, the
// single GET, the retry over HTTPS, and the signature that a setup program
// must carry.
#include <gtest/gtest.h>

#include <optional>

#include <QRandomGenerator>

#include "Download.h"
#include "LauncherFixture.h"
#include "ReleaseSignature.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "Updater.h"

namespace {
// The generator is seeded with a fixed number, so the same size always yields the same bytes. The
// tests write these bytes on the server side and compare them with what arrives.
QByteArray RandomBytes(qsizetype ASize) {
  QByteArray data(ASize, Qt::Uninitialized);
  QRandomGenerator generator(4711);
  for (char& c : data) c = char(generator.bounded(256));
  return data;
}

// Each test gets a real server whose download folder is a fresh temporary folder and whose request
// log the tests read back. The settings take the host from the server once it has started.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    fDownloads = fServer.TempPath(QStringLiteral("downloads"));
    QDir().mkpath(fDownloads);
    fLog = fServer.TempPath(QStringLiteral("requests.log"));
    fServer.Start(
        {QStringLiteral("--download-dir"), fDownloads, QStringLiteral("--request-log"), fLog});
    // Plain HTTP to this server: the chunk tests pass an empty host to DownloadFile, and their
    // requests are still expected in this server's log.
    Settings().Protocol = ProtocolHTTP;
    Settings().Server = fServer.Host();
    InitAppFolder();
  }

  TTestAppFolder fApp;
  TServerProcess fServer;
  QString fDownloads;
  QString fLog;
};
}  // namespace

// Ranges are inclusive and a final chunk may be short. For 250000 bytes that is 0-99999,
// 100000-199999 and 200000-249999. 100000 bytes fit one range, and 100001 bytes need a second
// range of one byte.
TEST_F(Download, ComesInChunksOf100000BytesWithProgress) {
  struct TCase {
    qsizetype Size;
    QStringList Ranges;
  };
  const QList<TCase> cases = {
      {250000, {"bytes=0-99999", "bytes=100000-199999", "bytes=200000-249999"}},
      {100000, {"bytes=0-99999"}},
      {100001, {"bytes=0-99999", "bytes=100000-100000"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    const QString name = QStringLiteral("file%1.bin").arg(c.Size);
    const QByteArray data = RandomBytes(c.Size);
    WriteFile(QDir(fDownloads).filePath(name), data);
    QList<qint64> positions;
    const QString local = fApp.Path(name);
    ASSERT_TRUE(DownloadFile(QString(), name, local, [&](qint64 AMaximum, qint64 APosition) {
      // The maximum reported with every step is the whole file size, not the chunk size.
      EXPECT_EQ(AMaximum, c.Size);
      positions << APosition;
    }));
    EXPECT_EQ(ReadFile(local), data);
    EXPECT_EQ(RequestedRanges(ReadRequestLog(fLog), QStringLiteral("/vd/download/") + name),
              c.Ranges);
    // The bar starts at 0, shows where each chunk began and ends at the length.
    QList<qint64> expected = {0};
    // For 250000 bytes the expected positions are 0, 0, 100000, 200000, 250000. The first 0 is the
    // start before any chunk, each following value is where a chunk begins, and the file size
    // comes last.
    for (qint64 p = 0; p < c.Size; p += DownloadChunkSize) expected << p;
    expected << c.Size;
    EXPECT_EQ(positions, expected);
  }
  // Every download asked with HEAD first.
  int heads = 0;
  // One HEAD per case shows that each download asked for the size once before its chunks.
  for (const QJsonObject& entry : ReadRequestLog(fLog))
    heads += entry.value(QStringLiteral("method")).toString() == QStringLiteral("HEAD");
  EXPECT_EQ(heads, cases.size());
}

// Without a progress callback the file comes in one request that carries no Range header. The log
// then shows one entry whose range is an empty string.
TEST_F(Download, WithoutProgressOneGetAndFailuresAreFalse) {
  const QByteArray data = RandomBytes(250000);
  WriteFile(QDir(fDownloads).filePath(QStringLiteral("big.bin")), data);
  const QString local = fApp.Path(QStringLiteral("big.bin"));
  ASSERT_TRUE(DownloadFile(fServer.Host(), QStringLiteral("big.bin"), local));
  EXPECT_EQ(ReadFile(local), data);
  // The downloaded file is readable and writable by its owner only.
  EXPECT_EQ(QFile::permissions(local),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
      << "private like every file of the application folder";
  EXPECT_EQ(RequestedRanges(ReadRequestLog(fLog), QStringLiteral("/vd/download/big.bin")),
            QStringList{QString()});

  // A missing file (the old local copy is removed all the same) and a server that is gone.
  WriteFile(local, "old");
  // The missing file makes the download fail, and the "old" content written just before is gone
  // afterwards.
  EXPECT_FALSE(DownloadFile(QString(), QStringLiteral("missing.bin"), local));
  EXPECT_FALSE(QFile::exists(local));
  const QString host = fServer.Host();
  // With the server stopped, a download with a progress callback, which takes the chunked path,
  // also returns false.
  fServer.Stop();
  EXPECT_FALSE(DownloadFile(host, QStringLiteral("big.bin"), local, [](qint64, qint64) {}));
}

// The scripted server listens for both plain and secure connections and answers 403 to every plain
// request. The test CA is placed in the application folder before any HTTPS request is made.
TEST(DownloadWire, PlainHttpRefusedIsRetriedOnceOverHttps) {
  TTestAppFolder app;
  const TTestCertificates certificates;
  app.Write(QStringLiteral("ca.pem"), certificates.CaPem());
  TScriptedServer server(TScriptedServer::TMode::Both, &certificates);
  server.SetResponder([](const TRecordedRequest& ARequest) -> std::optional<TScriptedAnswer> {
    if (!ARequest.Secure) return TScriptedAnswer::Error(403);
    return TScriptedAnswer::Text("version file", "text/plain");
  });
  Settings().Protocol = ProtocolHTTP;
  const QString local = app.Path(QStringLiteral("copy"));
  ASSERT_TRUE(DownloadFile(server.HostText(), QStringLiteral("Calvero4_x64.chk"), local));
  EXPECT_EQ(ReadFile(local), "version file");
  const QList<TRecordedRequest> requests = server.Requests();
  // Exactly three requests: after the refused plain HEAD the download asks again over HTTPS, and
  // no GET goes out over plain HTTP.
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].Method, "HEAD");
  EXPECT_FALSE(requests[0].Secure);
  EXPECT_EQ(requests[1].Method, "HEAD");
  EXPECT_TRUE(requests[1].Secure);
  EXPECT_EQ(requests[2].Method, "GET");
  EXPECT_TRUE(requests[2].Secure);
  EXPECT_EQ(requests[2].Path, "/vd/download/Calvero4_x64.chk");
  EXPECT_EQ(requests[2].Header("User-Agent"), "Mozilla/3.0 (compatible; Calverix)");

  // A refusal over HTTPS is not retried.
  server.ClearRequests();
  // Every request now gets 404 and the protocol is HTTPS, so each request seen must be secure; a
  // failure does not fall back to plain HTTP.
  server.SetResponder([](const TRecordedRequest&) { return TScriptedAnswer::Error(404); });
  Settings().Protocol = ProtocolHTTPS;
  EXPECT_FALSE(DownloadFile(server.HostText(), QStringLiteral("Calvero4_x64.chk"), local));
  for (const TRecordedRequest& r : server.Requests()) EXPECT_TRUE(r.Secure);
}

// The server sends all 150000 bytes with "Accept-Ranges: bytes" whatever range is asked. That is
// more than one 100000-byte chunk, so a chunked download that accepted this answer would produce
// the wrong file.
TEST(DownloadWire, ServerIgnoringTheRangeFailsTheDownload) {
  TTestAppFolder app;
  TScriptedServer server;
  const QByteArray data = RandomBytes(150000);
  server.SetResponder([&](const TRecordedRequest&) -> std::optional<TScriptedAnswer> {
    TScriptedAnswer answer = TScriptedAnswer::Text(data, "application/octet-stream");
    answer.Headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    return answer;  // the whole file for every range
  });
  Settings().Protocol = ProtocolHTTP;
  EXPECT_FALSE(DownloadFile(server.HostText(), QStringLiteral("Calvero4_x64.exe"),
                            app.Path(QStringLiteral("setup")), [](qint64, qint64) {}));
}

TEST(ReleaseSignature, OnlyTheDistributorsSignatureOfTheSameFileVerifies) {
  QTemporaryDir dir;
  const TKeyPair key = MakeKeyPair();
  const TKeyPair other = MakeKeyPair();
  const QString file = dir.filePath(QStringLiteral("setup"));
  const QString sig = dir.filePath(QStringLiteral("setup.sig"));
  const QByteArray data = RandomBytes(300000);
  const QByteArray signature = SignData(data, key.PrivatePem);
  // The signature has a fixed length of 64 bytes.
  ASSERT_EQ(signature.size(), 64);

  struct TCase {
    const char* Name;
    QByteArray Data;
    std::optional<QByteArray> Signature;
    QByteArray PublicKey;
    bool Valid;
  };
  QByteArray changedSignature = signature;
  // Flipping the lowest bit of one byte is enough to make the signature fail.
  changedSignature[10] = char(changedSignature[10] ^ 1);
  QByteArray changedData = data;
  // Byte 123456 lies inside the 300000 bytes; its top bit is flipped while the old signature is
  // kept.
  changedData[123456] = char(changedData[123456] ^ 0x80);
  const QList<TCase> cases = {
      {"valid", data, signature, key.PublicPem, true},
      {"signature changed by one byte", data, changedSignature, key.PublicPem, false},
      {"signature missing", data, std::nullopt, key.PublicPem, false},
      {"empty signature", data, QByteArray(), key.PublicPem, false},
      {"signed by another key", data, SignData(data, other.PrivatePem), key.PublicPem, false},
      {"file changed by one byte", changedData, signature, key.PublicPem, false},
      {"no key built in", data, signature, QByteArray(), false},
      {"key is not a key", data, signature, "-----BEGIN PUBLIC KEY-----\nxyz\n", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(file, c.Data);
    // The signature file from the previous case is removed first. A case with no signature then
    // has no file at all, while an empty QByteArray writes an empty file.
    QFile::remove(sig);
    if (c.Signature) WriteFile(sig, *c.Signature);
    EXPECT_EQ(VerifyReleaseSignature(file, sig, c.PublicKey), c.Valid);
  }
}
