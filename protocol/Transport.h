#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include "HTTPClient.h"
#include "NameValueList.h"
#include "TextFile.h"

// The request transport: one form post per server operation, answered by a
// plain-text document whose first line is "OK", "NOK" or "NOKVER".

// Script path of a server type: "/cgi-bin/vd_sync.pl" (Vandora),
// "/kestrana/Calvero.do" (Kestrana), empty for any other type.
QString ServerScriptPath(int AServerType);

// Scheme + "://" + server (the Server setting when AServer is empty; it may
// carry a port after a colon) + the script path of the type.
QString GetServerURL(const QString& AServer, int AServerType, bool AUseSSL);

// The HTML form body of the fields, in list order: name "=" value joined by
// "&", each part as UTF-8 with a space as "+", A-Z a-z 0-9 * - . _ unchanged and
// every other byte as "%" and two upper-case hexadecimal digits. Pairs with an
// empty value are not sent.
QByteArray EncodeFormFields(const TNameValueList& AFields);

// An answer body as text: decoded by the declared character set, byte by byte
// (ISO 8859-1) when none is declared or the name is unknown. Raises
// EConvertError when the body is not valid in the declared character set
// (such an answer is broken, and its text would carry replacement characters).
QString DecodeAnswer(const QByteArray& ABody, const QByteArray& ACharset);

// An answer as its lines, split as SplitLines splits its text (CR LF, LF or a
// lone CR), each line as UTF-8.
struct TAnswerLines {
  QByteArrayList Lines;
  bool Ended = false;  // the text is not empty and ends with CR or LF
  // The lines (their indexes, ascending) that are not valid in the declared
  // character set; each holds its text with every invalid sequence replaced
  // by U+FFFD. Never the first line.
  QList<qsizetype> Undecodable;
  QByteArray Charset;  // as declared
};
// The lines of DecodeAnswer's text, with the same rules. Where a line break is
// the byte CR or LF (UTF-8, ISO 8859-1, none declared) each line is taken
// alone, so that a large answer is never held as one text beside its lines; a
// body handed over (moved) is given up while its lines are taken. A line that
// is not valid in the character set does not spoil the others: it is listed in
// Undecodable. Raises EConvertError only when the answer as a whole cannot be
// read: its first (status) line is not valid, the body ends inside a character
// of a wide character set, or the invalid part cannot be told by its line.
TAnswerLines DecodeAnswerLines(QByteArray ABody, const QByteArray& ACharset);
// The lines of a text, as DecodeAnswerLines gives them.
TAnswerLines AnswerLines(const QString& AText);

// The HTTP clients of the requests that one thread makes while the object
// lives (a synchronisation run): the requests reuse one client per scheme and
// with it its connection, instead of a new client and connection each. The
// clients take the proxy settings of the moment they are made. Outside such a
// scope every request has a client of its own.
class TTransportSession {
 public:
  TTransportSession();
  ~TTransportSession();
  TTransportSession(const TTransportSession&) = delete;
  TTransportSession& operator=(const TTransportSession&) = delete;

 private:
  TTransportSession* fOuter;
};

// Posts the fields to the script of the server and returns the answer text.
// Falls back once from plain HTTP to HTTPS when the server answers with an
// HTTP error status. Every failure on the way gives an empty answer; nothing
// escapes.
QString PostRequest(const QString& AServer, int AServerType, bool AUseSSL,
                    const TNameValueList& AFields);
// PostRequest for a large answer: its lines (see DecodeAnswerLines), none on
// failure.
TAnswerLines PostRequestLines(const QString& AServer, int AServerType, bool AUseSSL,
                              const TNameValueList& AFields);

// Why the last PostRequest of the calling thread gave an empty answer. The
// operations report such a request with their fixed texts; a caller that
// shows more (the terminal tool) names the host, the port and the cause.
struct TRequestFailure {
  bool Failed = false;  // false: the last request was answered
  QString Host;         // the server's host, or the proxy's when AtProxy
  int Port = -1;        // -1 when the address could not be read
  bool AtProxy = false;
  TTransportCause Cause = tcOther;
  long HTTPStatus = 0;  // with tcHTTPStatus
  QString Message;      // the transport's own words (English)
};
// Set by every PostRequest for its own thread; cleared when an answer came.
TRequestFailure LastRequestFailure();
// "127.0.0.1:9 – connection refused" in the language of the settings.
QString RequestFailureText(const TRequestFailure& AFailure);
// " (" + RequestFailureText + ")" after a message, empty when the request was answered.
QString RequestFailureSuffix(const TRequestFailure& AFailure);

// The evaluation that every server operation shares.
class TServerAnswer {
 public:
  explicit TServerAnswer(const QString& AAnswer) : fLines(SplitLines(AAnswer)) {}

  const QStringList& Lines() const { return fLines; }
  int Count() const { return static_cast<int>(fLines.size()); }
  // Line ANumber counted from 1; empty when the answer is shorter.
  QString Line(int ANumber) const;
  // Line 1 is exactly "OK" and there are at least AMinLines lines.
  bool IsOK(int AMinLines) const;
  // The server's line 2 after "NOK", otherwise ADefault.
  QString ErrorText(const QString& ADefault) const;

 private:
  QStringList fLines;
};
