// Address building, form encoding, answer decoding and splitting: the pure
// parts of the transport.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <random>

#include "TestAppFolder.h"
#include "Vandora.h"

TEST(ServerURL, SchemeServerAndScriptPathInOrder) {
  TTestAppFolder app;
  Settings().Server = QStringLiteral("sync.example.org");
  struct {
    QString Server;
    int Type;
    bool SSL;
    QString Expected;
  } cases[] = {
      {"", ServerTypeVandora, true, "https://sync.example.org/cgi-bin/vd_sync.pl"},
      {"", ServerTypeAny, false, "http://sync.example.org"},
      {"host:8443", ServerTypeKestrana, true, "https://host:8443/kestrana/Calvero.do"},
      {"host", 7, false, "http://host"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetServerURL(c.Server, c.Type, c.SSL), c.Expected) << c.Server.toStdString();
  EXPECT_EQ(GetProtocolName(true), "https");
  EXPECT_EQ(GetProtocolName(false), "http");
}

TEST(FormEncoding, EncodesEachNameAndValueInListOrder) {
  TNameValueList fields;
  fields.Append(QStringLiteral("Zeta"), QString::fromUtf8("a b&c=ü"));
  fields.Append(QStringLiteral("Empty"), QString());
  fields.Append(QStringLiteral("Alpha"), QStringLiteral("l1\r\nl2"));
  fields.Append(QStringLiteral("na me"), QStringLiteral("*-._~+/%"));
  EXPECT_EQ(EncodeFormFields(fields),
            QByteArray("Zeta=a+b%26c%3D%C3%BC&Alpha=l1%0D%0Al2&na+me=*-._%7E%2B%2F%25"));
  EXPECT_EQ(EncodeFormFields(TNameValueList()), QByteArray());

  // Every character alone encodes as Qt's percent encoding of its UTF-8 with
  // " *" kept and "~" escaped, the space then written "+"; in either order
  // with an ASCII character, so that ASCII also comes before other text.
  for (char16_t code : {0x0000, 0x0001, 0x001F, 0x007F, 0x0080, 0x00FF, 0x20AC, 0xD800, 0xFFFD})
    for (int low = 0; low < 128; ++low)
      for (const bool lowFirst : {false, true}) {
        const QString text = lowFirst ? QString(QChar(char16_t(low))) + QChar(code)
                                      : QString(QChar(code)) + QChar(char16_t(low));
        TNameValueList one;
        one.Append(QStringLiteral("V"), text);
        QByteArray expected = text.toUtf8().toPercentEncoding(" *", "~");
        expected.replace(' ', '+');
        ASSERT_EQ(EncodeFormFields(one), "V=" + expected) << int(code) << " " << low;
      }
}

TEST(AnswerDecoding, DeclaredCharsetOrByteByByte) {
  const QByteArray utf8 = QString::fromUtf8("OK\r\nü€").toUtf8();
  struct {
    QByteArray Body, Charset;
    QString Expected;
  } cases[] = {
      {utf8, "utf-8", QString::fromUtf8("OK\r\nü€")},
      {utf8, "UTF-8", QString::fromUtf8("OK\r\nü€")},
      // No declaration, or a name nobody knows: every byte is one character.
      {QByteArray("\xC3\xBC"), "", QString::fromUtf8("Ã¼")},
      {QByteArray("\xC3\xBC"), "no-such-charset", QString::fromUtf8("Ã¼")},
      {QByteArray("\xFC\x80"), "windows-1252", QString::fromUtf8("ü€")},
      {QByteArray("\xFC"), "ISO-8859-1", QString::fromUtf8("ü")},
      {QByteArray("OK"), "US-ASCII", QStringLiteral("OK")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeAnswer(c.Body, c.Charset), c.Expected) << c.Charset.toStdString();

  // A body that is not valid in the character set it declares is broken: read
  // anyway it would carry replacement characters into Outlook.
  struct {
    QByteArray Body, Charset;
  } broken[] = {
      {QByteArray("OK\r\n\xFC"), "utf-8"},              // Latin-1 declared as UTF-8
      {QByteArray("OK\r\n\xC3"), "utf-8"},              // a sequence cut at the end
      {QByteArray("OK\r\n", 5), "utf-16"},              // an odd number of bytes
      {QByteArray("\x00\xD8\x41\x00", 4), "utf-16le"},  // a lone surrogate
  };
  for (const auto& c : broken)
    EXPECT_THROW(DecodeAnswer(c.Body, c.Charset), EConvertError) << c.Charset.toStdString();
}

// The answer's lines decoded one by one are exactly the lines of the whole
// decoded text. Where the body is not valid in its character set, the lines
// that are not valid are put aside (marked, with replacement characters) and
// the others are those of the whole text; the answer is refused as a whole
// only when its status line cannot be read or it ends inside a character.
TEST(AnswerLines, DecodedLineByLineAsTheWholeText) {
  const QByteArray charsets[] = {"", "utf-8", "UTF-8", "ISO-8859-1", "utf-16le", "no-such-charset"};
  const auto check = [](const QByteArray& ABody, const QByteArray& ACharset) {
    const std::string what = ACharset.toStdString() + " " + ABody.toHex(' ').toStdString();
    bool valid = true;
    QString text;
    try {
      text = DecodeAnswer(ABody, ACharset);
    } catch (const EConvertError&) {
      valid = false;
      text = QStringDecoder(ACharset.constData(), QStringConverter::Flag::Stateless).decode(ABody);
    }
    const QStringList expected = SplitLines(text);
    const auto invalid = [](const QString& ALine) {
      return ALine.contains(QChar::ReplacementCharacter) || !ALine.isValidUtf16();
    };
    TAnswerLines lines;
    try {
      lines = DecodeAnswerLines(ABody, ACharset);
    } catch (const EConvertError&) {
      EXPECT_FALSE(valid) << what;
      const bool cut = ACharset == "utf-16le" && ABody.size() % 2 != 0;
      EXPECT_TRUE(cut || (!expected.isEmpty() && invalid(expected.first()))) << what;
      return;
    }
    ASSERT_EQ(lines.Lines.size(), expected.size()) << what;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      if (lines.Undecodable.contains(i)) {
        EXPECT_TRUE(invalid(expected[i])) << what << " line " << i;
        EXPECT_TRUE(QString::fromUtf8(lines.Lines[i]).contains(QChar::ReplacementCharacter))
            << what;
      } else {
        EXPECT_EQ(lines.Lines[i], expected[i].toUtf8()) << what << " line " << i;
        if (!valid) {
          EXPECT_FALSE(invalid(expected[i])) << what << " line " << i;
        }
      }
    }
    EXPECT_EQ(lines.Undecodable.isEmpty(), valid) << what;
    EXPECT_FALSE(lines.Undecodable.contains(0)) << what;
    EXPECT_EQ(lines.Ended, text.endsWith(u'\n') || text.endsWith(u'\r')) << what;
  };
  const QByteArray bom("\xEF\xBB\xBF");
  const QByteArray bodies[] = {"",
                               "OK",
                               "OK\r\n",
                               "OK\r\nID=1|x=\xC3\xBC\r\n",
                               "\r\n\r\n",
                               "a\rb\nc",
                               bom,
                               bom + "\r\n",
                               bom + "OK\r\n" + bom + "x\n",
                               "OK\r\n" + bom,
                               "\xC3\r\n\xBC",
                               "\xE2\x82\r\n",
                               "\xF0\x9F\x98\x80\n",
                               "\xED\xA0\x80\n",
                               "\xC0\xAF\n",
                               "\xFC"};
  for (const QByteArray& charset : charsets)
    for (const QByteArray& body : bodies) check(body, charset);

  // Short bodies of the bytes where the two ways could part: line breaks, the
  // byte order mark, parts of longer sequences and bytes UTF-8 never has.
  const char alphabet[] = {'\r',   '\n',   'a',    '\xEF', '\xBB', '\xBF',
                           '\xC3', '\xBC', '\xE2', '\x82', '\xFF'};
  std::mt19937 random(19);
  for (int round = 0; round < 20000; ++round) {
    QByteArray body;
    for (int n = static_cast<int>(random() % 9); n > 0; --n)
      body += alphabet[random() % std::size(alphabet)];
    for (const char* charset : {"utf-8", "ISO-8859-1"}) check(body, charset);
  }
}

// A body handed over is given up from its end while its lines are taken; the
// lines are the same as those of a body that stays with its owner.
TEST(AnswerLines, LargeBodyHandedOver) {
  QByteArray body = "OK\r\n";
  for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
    body += "ID=" + QByteArray::number(i) + "|Title=" + QByteArray(i % 300, 'a' + i % 26) +
            (i % 7   ? "\xC3\xBC\r\n"
             : i % 2 ? "\n"
                     : "\r");
  for (const char* charset : {"utf-8", "ISO-8859-1"}) {
    const TAnswerLines kept = DecodeAnswerLines(body, charset);
    QByteArray own = body;
    own.detach();
    const TAnswerLines taken = DecodeAnswerLines(std::move(own), charset);
    EXPECT_EQ(taken.Lines, kept.Lines) << charset;
    EXPECT_EQ(taken.Ended, kept.Ended) << charset;
    ASSERT_GT(kept.Lines.size(), 10000) << charset;
    QByteArrayList expected;
    for (const QString& line : SplitLines(DecodeAnswer(body, charset)))
      expected.append(line.toUtf8());
    EXPECT_EQ(kept.Lines, expected) << charset;
  }
  // A broken sequence far from the end is found as well, and only its line
  // is put aside.
  QByteArray broken = body;
  broken[6] = '\xFF';
  const TAnswerLines kept = DecodeAnswerLines(body, "utf-8");
  const TAnswerLines found = DecodeAnswerLines(std::move(broken), "utf-8");
  EXPECT_EQ(found.Undecodable, QList<qsizetype>{1});
  ASSERT_EQ(found.Lines.size(), kept.Lines.size());
  for (qsizetype i = 0; i < kept.Lines.size(); ++i)
    if (i != 1) {
      EXPECT_EQ(found.Lines[i], kept.Lines[i]) << i;
    }
  EXPECT_THROW(DecodeAnswerLines(QByteArray("O\xFFK\r\nID=1\r\n"), "utf-8"), EConvertError)
      << "the status line cannot be read";
}

TEST(AnswerLines, SplitAtAnyLineBreak) {
  struct {
    QString Answer;
    QStringList Expected;
  } cases[] = {
      {"", {}},
      {"OK", {"OK"}},
      {"OK\r\n", {"OK"}},
      {"OK\n\nx", {"OK", "", "x"}},
      {"a\rb\r\nc\n", {"a", "b", "c"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.Answer), c.Expected) << c.Answer.toStdString();
}

TEST(AnswerEvaluation, StatusLineMinimumAndErrorText) {
  struct {
    QString Answer;
    int MinLines;
    bool OK;
    QString Error;
  } cases[] = {
      {"OK\r\na\r\nb", 3, true, "default"},
      {"OK\r\na", 3, false, "default"},
      {"ok\r\na\r\nb", 3, false, "default"},
      {"OK ", 1, false, "default"},
      {"NOK\r\nWrong password", 1, false, "Wrong password"},
      {"NOK", 1, false, "default"},
      {"NOKVER\r\n2.0", 1, false, "default"},
      {"", 1, false, "default"},
  };
  for (const auto& c : cases) {
    TServerAnswer answer(c.Answer);
    EXPECT_EQ(answer.IsOK(c.MinLines), c.OK) << c.Answer.toStdString();
    EXPECT_EQ(answer.ErrorText(QStringLiteral("default")), c.Error) << c.Answer.toStdString();
  }
}

TEST(StripScheme, RemovesFirstHttpThenFirstHttpsIgnoringCase) {
  struct {
    QString In, Out;
  } cases[] = {
      {"HTTPS://sync.example.org", "sync.example.org"},
      {"Http://host:8080", "host:8080"},
      {"host", "host"},
      {"http://a/https://b", "a/b"},
      {"http://http://x", "http://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripScheme(c.In), c.Out) << c.In.toStdString();
}
