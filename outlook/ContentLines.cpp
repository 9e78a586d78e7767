#include "ContentLines.h"

#include <QStringDecoder>

#include <optional>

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

// The offset of the first byte that is not part of a well-formed UTF-8
// sequence (the lead byte of a broken one); -1 when every byte is.
qsizetype FirstInvalidUtf8(QByteArrayView AText) {
  qsizetype i = 0;
  const qsizetype n = AText.size();
  while (i < n) {
    const auto c = static_cast<uchar>(AText[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    uchar low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c == 0xE0) {
      length = 3;
      low = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      length = 3;
    } else if (c == 0xED) {
      length = 3;
      high = 0x9F;
    } else if (c == 0xF0) {
      length = 4;
      low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      length = 4;
    } else if (c == 0xF4) {
      length = 4;
      high = 0x8F;
    } else {
      return i;
    }
    for (int k = 1; k < length; ++k) {
      if (i + k >= n) return i;
      const auto b = static_cast<uchar>(AText[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return -1;
}

// One line of a file as its bytes: where it starts and ends (without the line
// break), and the offset of the next line.
struct TPhysicalLine {
  qsizetype Start = 0, End = 0, Next = 0;
};

QList<TPhysicalLine> PhysicalLines(const QByteArray& AText) {
  QList<TPhysicalLine> lines;
  qsizetype pos = 0;
  while (pos < AText.size()) {
    TPhysicalLine line;
    line.Start = pos;
    qsizetype end = pos;
    while (end < AText.size() && AText[end] != '\r' && AText[end] != '\n') ++end;
    line.End = end;
    if (end < AText.size() && AText[end] == '\r') ++end;
    if (end < AText.size() && AText[end] == '\n') ++end;
    line.Next = end;
    lines << line;
    pos = end;
  }
  return lines;
}

// The CHARSET parameter of a content line's head (before the first colon
// outside double quotes), upper case; empty when it has none. AColon is set
// to the offset of that colon, -1 when there is none.
QByteArray CharsetOf(const QByteArray& ALine, qsizetype& AColon) {
  AColon = -1;
  bool quoted = false;
  for (qsizetype i = 0; i < ALine.size() && AColon < 0; ++i) {
    if (ALine[i] == '"') quoted = !quoted;
    if (ALine[i] == ':' && !quoted) AColon = i;
  }
  if (AColon < 0) return {};
  for (const QByteArray& part : ALine.left(AColon).split(';')) {
    const qsizetype eq = part.indexOf('=');
    if (eq > 0 && part.left(eq).trimmed().toUpper() == "CHARSET") {
      QByteArray value = part.mid(eq + 1).trimmed().toUpper();
      value.replace('"', QByteArray());
      return value;
    }
  }
  return {};
}

bool IsUtf8Name(const QByteArray& ACharset) {
  return ACharset.isEmpty() || ACharset == "UTF-8" || ACharset == "UTF8" ||
         ACharset == "US-ASCII" || ACharset == "ASCII";
}

bool IsQuotedPrintableHead(const QByteArray& AHead) {
  const QByteArray head = AHead.toUpper();
  return head.contains(";ENCODING=QUOTED-PRINTABLE") || head.contains(";QUOTED-PRINTABLE");
}

}  // namespace

QByteArray UnicodeFileText(const QByteArray& AText) {
  const std::optional<QStringConverter::Encoding> encoding =
      QStringConverter::encodingForData(AText);
  if (!encoding) return AText;
  if (*encoding == QStringConverter::Utf8) return AText.mid(3);
  QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(AText);
  if (decoder.hasError()) {
    const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
    const QString before = text.left(qMax<qsizetype>(bad, 0));
    throw ECalveroError(LineError(
        static_cast<int>(before.count(QLatin1Char('\n')) + 1),
        QStringLiteral("the text is not valid %1 (the encoding its byte-order mark declares)")
            .arg(QString::fromLatin1(QStringConverter::nameForEncoding(*encoding)))));
  }
  if (text.startsWith(QChar::ByteOrderMark)) text.remove(0, 1);
  return text.toUtf8();
}

QByteArray Utf8FileText(const QByteArray& AFileText, bool ADecodeCharsets) {
  const QByteArray text = UnicodeFileText(AFileText);
  const QList<TPhysicalLine> lines = PhysicalLines(text);
  QByteArray result;
  bool rewritten = false;
  qsizetype copied = 0;  // bytes of text already in result
  for (qsizetype first = 0; first < lines.size();) {
    // A logical line: its first physical line and the folded ones after it.
    qsizetype last = first;
    while (last + 1 < lines.size() && lines[last + 1].End > lines[last + 1].Start &&
           (text[lines[last + 1].Start] == ' ' || text[lines[last + 1].Start] == '\t'))
      ++last;
    QByteArray joined;
    QList<qsizetype> starts;  // where each physical line begins in joined
    for (qsizetype i = first; i <= last; ++i) {
      starts << joined.size();
      const qsizetype from = lines[i].Start + (i > first ? 1 : 0);
      joined.append(text.constData() + from, lines[i].End - from);
    }
    const auto lineOf = [&](qsizetype AOffset) {
      qsizetype i = starts.size() - 1;
      while (i > 0 && starts[i] > AOffset) --i;
      return static_cast<int>(first + i + 1);
    };
    qsizetype colon = -1;
    const QByteArray charset = CharsetOf(joined, colon);
    if (IsUtf8Name(charset)) {
      const qsizetype bad = FirstInvalidUtf8(joined);
      if (bad >= 0)
        throw ECalveroError(
            LineError(lineOf(bad), QStringLiteral("the text is not valid UTF-8 (byte 0x%1); save "
                                                  "the file as UTF-8 or declare its charset")
                                       .arg(QString::number(static_cast<uchar>(joined[bad]), 16)
                                                .toUpper()
                                                .rightJustified(2, QLatin1Char('0')))));
    } else if (ADecodeCharsets && !IsQuotedPrintableHead(joined.left(colon))) {
      const int number = static_cast<int>(first + 1);
      QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
      if (!decoder.isValid())
        throw ECalveroError(LineError(
            number, QStringLiteral("unknown charset \"%1\"").arg(QString::fromLatin1(charset))));
      const QString value = decoder.decode(QByteArrayView(joined).sliced(colon + 1));
      if (decoder.hasError())
        throw ECalveroError(LineError(
            number, QStringLiteral("the text is not valid %1").arg(QString::fromLatin1(charset))));
      // The value whole on the first line, the folded lines kept as empty
      // continuations.
      result.append(text.constData() + copied, lines[first].Start - copied);
      result += joined.left(colon + 1) + value.toUtf8();
      result.append(text.constData() + lines[first].End, lines[first].Next - lines[first].End);
      for (qsizetype i = first + 1; i <= last; ++i) {
        result += ' ';
        result.append(text.constData() + lines[i].End, lines[i].Next - lines[i].End);
      }
      copied = lines[last].Next;
      rewritten = true;
    }
    first = last + 1;
  }
  if (!rewritten) return text;
  result.append(text.constData() + copied, text.size() - copied);
  return result;
}

void CheckFileBegins(const QList<TContentLine>& ALines, const QByteArray& AText,
                     const QByteArray& AWhat) {
  const QString begin = QStringLiteral("BEGIN:") + QString::fromLatin1(AWhat);
  if (ALines.isEmpty()) {
    const int last = static_cast<int>(qMax<qsizetype>(PhysicalLines(AText).size(), 1));
    throw ECalveroError(
        LineError(last, AText.trimmed().isEmpty()
                            ? QStringLiteral("the file is empty; expected %1").arg(begin)
                            : QStringLiteral("the file ends before %1").arg(begin)));
  }
  const TContentLine& first = ALines.first();
  if (first.Name != "BEGIN" || first.Value.trimmed().toUpper() != AWhat)
    throw ECalveroError(LineError(first.Number, QStringLiteral("expected %1, got \"%2:%3\"")
                                                    .arg(begin, QString::fromLatin1(first.Name),
                                                         QString::fromUtf8(first.Value.left(40)))));
}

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
