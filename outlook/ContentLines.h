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
