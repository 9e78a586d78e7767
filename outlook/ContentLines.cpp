#include "ContentLines.h"

#include "CalveroError.h"

namespace {

bool IsNameChar(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') ||
         (AChar >= '0' && AChar <= '9') || AChar == '-';
}

bool IsName(const QByteArray& AText) {
  if (AText.isEmpty()) return false;
  for (char c : AText)
    if (!IsNameChar(c)) return false;
  return true;
}

// Parses one unfolded line; raises for a line that is no content line.
TContentLine ParseLine(const QByteArray& AText, int ANumber) {
  // The value starts after the first colon outside double quotes.
  bool quoted = false;
  qsizetype colon = -1;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon < 0)
    throw ECalveroError(LineError(
        ANumber,
        QStringLiteral("expected NAME:VALUE, got \"%1\"").arg(QString::fromUtf8(AText.left(60)))));
  TContentLine line;
  line.Number = ANumber;
  line.Value = AText.mid(colon + 1);
  // Name and parameters, split at semicolons outside double quotes.
  QList<QByteArray> parts;
  QByteArray part;
  quoted = false;
  for (qsizetype i = 0; i < colon; ++i) {
    const char c = AText[i];
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      parts << part;
      part.clear();
    } else {
      part += c;
    }
  }
  parts << part;
  QByteArray name = parts.takeFirst().trimmed();
  const qsizetype dot = name.indexOf('.');
  if (dot >= 0) {
    line.Group = name.left(dot).toUpper();
    name = name.mid(dot + 1);
  }
  if (!IsName(name) || (dot >= 0 && !IsName(line.Group)))
    throw ECalveroError(LineError(
        ANumber, QStringLiteral("\"%1\" is no property name").arg(QString::fromUtf8(name))));
  line.Name = name.toUpper();
  for (const QByteArray& p : parts) {
    // A parameter without a name before its "=" is a bare word like the others.
    const qsizetype eq = p.indexOf('=');
    if (eq < 0 || p.left(eq).trimmed().isEmpty()) {
      line.Params.append({QByteArray(), p.trimmed().toUpper()});
    } else {
      QByteArray value = p.mid(eq + 1).trimmed();
      line.Params.append({p.left(eq).trimmed().toUpper(), value});
    }
  }
  return line;
}

// Whether the parameters of a line (before its first colon) name the
// quoted-printable encoding ("ENCODING=QUOTED-PRINTABLE" or the bare word).
bool IsQuotedPrintable(const QByteArray& ALine) {
  const qsizetype colon = ALine.indexOf(':');
  if (colon < 0) return false;
  const QByteArray head = ALine.left(colon).toUpper();
  return head.contains(";ENCODING=QUOTED-PRINTABLE") || head.contains(";QUOTED-PRINTABLE");
}

}  // namespace

QString LineError(int ANumber, const QString& AMessage) {
  return QStringLiteral("Line %1: %2").arg(ANumber).arg(AMessage);
}

QList<QByteArray> TContentLine::ParamValues(const QByteArray& AName) const {
  QList<QByteArray> result;
  for (const auto& p : Params) {
    if (p.first.isEmpty() && AName == "TYPE") {
      result << p.second;
      continue;
    }
    if (p.first != AName) continue;
    // Values split at commas, the quotes taken off ("work,voice" is a list).
    QByteArray value;
    for (char c : p.second) {
      if (c == ',') {
        result << value.trimmed().toUpper();
        value.clear();
      } else if (c != '"') {
        value += c;
      }
    }
    result << value.trimmed().toUpper();
  }
  return result;
}

bool TContentLine::HasType(const QByteArray& AType) const {
  return ParamValues("TYPE").contains(AType);
}

QList<TContentLine> ReadContentLines(const QByteArray& AText, bool AQuotedPrintableJoins) {
  QList<TContentLine> lines;
  QByteArray pending;
  int pendingNumber = 0;
  int pendingQuotedPrintable = -1;  // not yet known
  auto finish = [&]() {
    if (!pending.trimmed().isEmpty()) lines << ParseLine(pending, pendingNumber);
    pending.clear();
  };
  qsizetype pos = AText.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  int number = 0;
  while (pos < AText.size()) {
    qsizetype end = pos;
    while (end < AText.size() && AText[end] != '\r' && AText[end] != '\n') ++end;
    const QByteArray physical = AText.mid(pos, end - pos);
    ++number;
    // CR LF, LF or a lone CR end a line.
    pos = end;
    if (pos < AText.size() && AText[pos] == '\r') ++pos;
    if (pos < AText.size() && AText[pos] == '\n') ++pos;

    if (!pending.isEmpty() && AQuotedPrintableJoins && pending.endsWith('=')) {
      // Decided once per line, so that a long value does not cost its length
      // for every soft line break.
      if (pendingQuotedPrintable < 0) pendingQuotedPrintable = IsQuotedPrintable(pending) ? 1 : 0;
      if (pendingQuotedPrintable) {
        pending.chop(1);  // a soft line break
        pending += physical;
        continue;
      }
    }
    if (!pending.isEmpty() && !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t')) {
      pending += physical.mid(1);
      continue;
    }
    finish();
    pending = physical;
    pendingNumber = number;
    pendingQuotedPrintable = -1;
  }
  finish();
  return lines;
}

void CheckNesting(const QList<TContentLine>& ALines) {
  QList<const TContentLine*> open;
  for (const TContentLine& line : ALines) {
    if (line.Name == "BEGIN") {
      open << &line;
    } else if (line.Name == "END") {
      const QByteArray what = line.Value.trimmed().toUpper();
      if (open.isEmpty())
        throw ECalveroError(LineError(
            line.Number, QStringLiteral("END:%1 without BEGIN").arg(QString::fromUtf8(what))));
      const TContentLine* begin = open.takeLast();
      if (begin->Value.trimmed().toUpper() != what)
        throw ECalveroError(
            LineError(line.Number,
                      QStringLiteral("END:%1 closes BEGIN:%2 of line %3")
                          .arg(QString::fromUtf8(what), QString::fromUtf8(begin->Value.trimmed()))
                          .arg(begin->Number)));
    } else if (open.isEmpty()) {
      throw ECalveroError(LineError(
          line.Number,
          QStringLiteral("%1 outside of any BEGIN and END").arg(QString::fromUtf8(line.Name))));
    }
  }
  if (!open.isEmpty())
    throw ECalveroError(
        LineError(open.last()->Number, QStringLiteral("BEGIN:%1 is never ended")
                                           .arg(QString::fromUtf8(open.last()->Value.trimmed()))));
}
