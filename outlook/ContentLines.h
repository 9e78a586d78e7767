#pragma once

// The content lines of calendar and address files (iCalendar, vCard):
// "NAME;PARAM=VALUE,VALUE;PARAM:VALUE", long lines folded by a line end
// followed by a space or a tab. Each line keeps the number of the line of the
// file it starts on, so that errors can name it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct TContentLine {
  int Number = 0;    // the line of the file it starts on (1 is the first)
  QByteArray Group;  // "item1" of "item1.EMAIL" (vCard), upper case
  QByteArray Name;   // upper case, without the group
  QList<QPair<QByteArray, QByteArray>> Params;  // names upper case; a bare word has an empty name
  QByteArray Value;                             // the raw value, unescaped by the caller

  // The values of a parameter (a comma list, quoted or not, the values of repeated
  // parameters and, for "TYPE", the bare words of older vCards), upper case.
  QList<QByteArray> ParamValues(const QByteArray& AName) const;
  bool HasType(const QByteArray& AType) const;
};
Q_DECLARE_TYPEINFO(TContentLine, Q_RELOCATABLE_TYPE);

// The text of a calendar or address file without a byte-order mark, in UTF-8:
// a mark of UTF-8 is dropped, one of UTF-16 or UTF-32 declares the encoding
// of the whole file, which is decoded. Raises ECalveroError "Line N: ..." for
// text that is not valid in the encoding of its mark.
QByteArray UnicodeFileText(const QByteArray& AText);

// The file text (after UnicodeFileText) checked line by line: a value is read
// in the charset that the CHARSET parameter of its line declares, every other
// byte must be valid UTF-8. With ADecodeCharsets such values are decoded and
// written back in UTF-8 (a folded value whole on its first line, its further
// lines left as empty continuations, so that every line keeps its number);
// without, they are left to the reader (vCard, which also decodes
// quoted-printable values first). Raises ECalveroError "Line N: ..." naming
// the line of the first byte that is not valid, or a charset it does not know.
QByteArray Utf8FileText(const QByteArray& AText, bool ADecodeCharsets);

// Raises ECalveroError "Line N: ..." unless the first content line is
// "BEGIN:" + AWhat; for a file without content lines N is its last line.
void CheckFileBegins(const QList<TContentLine>& ALines, const QByteArray& AText,
                     const QByteArray& AWhat);

// Splits the text into unfolded content lines. With AQuotedPrintableJoins a
// value in quoted-printable encoding that ends with "=" goes on in the next
// line (vCard 2.1). Empty lines are left out. Raises ECalveroError "Line N:
// ..." for a line without a name and a colon.
QList<TContentLine> ReadContentLines(const QByteArray& AText, bool AQuotedPrintableJoins);

// Checks that BEGIN and END lines pair up (raises ECalveroError naming the
// line otherwise).
void CheckNesting(const QList<TContentLine>& ALines);

// Error text naming a line.
QString LineError(int ANumber, const QString& AMessage);
