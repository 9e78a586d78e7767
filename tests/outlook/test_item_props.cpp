// The further properties of a stored item, read on demand from their JSON text.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <limits>
#include <random>

#include "ItemData.h"

namespace {

// The stored properties as read before anything is asked of them: each value
// and the whole map as the stored JSON converted whole, also after changes.
TEST(ItemPropsTest, ReadOnDemandAsConvertedWhole) {
  // The texts cover empty and invalid input, a non-object, duplicate and empty names, escapes and
  // raw UTF-8, large and odd numbers, trailing text, and names whose order differs between code
  // points and UTF-16 units.
  const char* texts[] = {
      "",
      "not json",
      "[1,2]",
      "{}",
      R"({"LastName":"Lee","FirstName":"Ann \"A\" \u00e9\ud83d\ude00 \u0001"})",
      R"({"Count":3,"Big":9007199254740993,"Minus":-2,"Ratio":0.25,"Date":40968.5,"Exp":1e3})",
      R"({"Yes":true,"No":false,"None":null,"List":[1,"a",null],"Map":{"b":1,"a":[true]}})",
      R"({"Twice":"first","Twice":"second","":"empty name"})",
      "{\"Stra\xc3\x9f\x65\":\"\xe6\x9d\xb1\xe4\xba\xac\",\"Line\":\"a\\r\\nb\"}",
      // Whole numbers at the edges of their forms.
      R"({"Minus0":-0,"Long":123456789012345,"Longer":1234567890123456,"Huge":12345678901234567890})",
      R"({"Neg":-42,"Exp":5e3,"Frac":5.0,"Zero":0})",
      R"({"Lead":01})",
      R"({"A":"x"}})",
      R"({"A":1} )",
      // Names in another order by code points than by UTF-16 units.
      R"({"\uff01":1,"\ud83d\ude00":2,"z":3,"\u00e9":4,"\ud83d\ude01":5})",
      "{\"\xef\xbc\x81\":1,\"\xf0\x9f\x98\x80\":2,\"z\":3,\"\xc3\xa9\":4,\"\xf0\x9f\x98\x81\":5}",
  };
  const QStringList asked = {QStringLiteral("LastName"), QStringLiteral("Missing"),
                             QStringLiteral("Twice"),    QStringLiteral(""),
                             QStringLiteral("None"),     QStringLiteral("Yes")};
  for (const char* text : texts) {
    const QByteArray json(text);
    // Qt's reading is the reference. For text Qt cannot read as an object, object() is empty, so
    // the expected map is empty.
    const QVariantMap expected = QJsonDocument::fromJson(json).object().toVariantMap();
    // Besides every stored name, names that are never present ("Missing") and the empty name are
    // asked for.
    QStringList names = expected.keys();
    names += asked;
    for (const QString& name : names) {
      // A fresh object per name makes that name the first thing asked of it, so each value is
      // checked as read on demand.
      const TItemProps props = TItemProps::FromJson(json);
      EXPECT_EQ(props.contains(name), expected.contains(name)) << text << " " << name.toStdString();
      const QVariant value = props.value(name);
      EXPECT_EQ(value, expected.value(name)) << text << " " << name.toStdString();
      // The meta type is compared too, so a number read as a different numeric type fails even
      // when the values compare equal.
      EXPECT_EQ(value.metaType(), expected.value(name).metaType()) << text;
      // A name beyond Latin-1 is asked for as its Latin-1 spelling ("?" for
      // what Latin-1 lacks).
      const QByteArray latin1 = name.toLatin1();
      const QString asLatin1 = QString::fromLatin1(latin1);
      EXPECT_EQ(props.value(QLatin1String(latin1)), expected.value(asLatin1))
          << text << " " << name.toStdString() << " by a Latin-1 name";
      // Size and the whole map are checked after a single value has been read, and the values
      // again after the whole map, which covers both orders of access.
      EXPECT_EQ(props.size(), expected.size()) << text;
      EXPECT_EQ(props.Map(), expected) << text;
      EXPECT_EQ(props.value(name), expected.value(name)) << text << " after the whole map";
      EXPECT_EQ(props.value(QLatin1String(latin1)), expected.value(asLatin1))
          << text << " after the whole map";
    }
    // Changed before and after a read, and written back.
    TItemProps changed = TItemProps::FromJson(json);
    changed.insert(QStringLiteral("Added"), 7);
    changed.remove(QStringLiteral("Count"));
    QVariantMap edited = expected;
    edited.insert(QStringLiteral("Added"), 7);
    edited.remove(QStringLiteral("Count"));
    EXPECT_EQ(changed.Map(), edited) << text;
    TItemProps read = TItemProps::FromJson(json);
    (void)read.value(QStringLiteral("LastName"));
    read.insert(QStringLiteral("Added"), 7);
    read.remove(QStringLiteral("Count"));
    EXPECT_EQ(read.Map(), edited) << text;
    // Unchanged properties must write Qt's compact text of the expected map, or an empty string
    // when the map is empty, which includes texts that could not be read.
    EXPECT_EQ(PropsToJson(TItemProps::FromJson(json)),
              expected.isEmpty()
                  ? QString()
                  : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(expected))
                                          .toJson(QJsonDocument::Compact)))
        << text;
  }
}

// The stored text of properties as set by the program: the same bytes as Qt's
// JSON classes write, for awkward texts, names and numbers, and for maps with
// a value of a type that Qt writes.
TEST(ItemPropsTest, WrittenAsQtWrites) {
  // This is the reference writer. An empty map gives an empty string, not "{}".
  auto qtJson = [](const QVariantMap& AMap) {
    return AMap.isEmpty() ? QString()
                          : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(AMap))
                                                  .toJson(QJsonDocument::Compact));
  };
  // Builds a QString from raw UTF-16 units, so lone surrogates can be placed in names and values.
  auto text = [](std::u16string_view AUnits) {
    return QString(reinterpret_cast<const QChar*>(AUnits.data()), qsizetype(AUnits.size()));
  };
  // Every UTF-16 code unit, in a value and as a name of its own.
  QString every;
  QVariantMap names;
  // Gives one value holding all 65536 units and 65536 one-unit names, each name's value being its
  // own unit number.
  for (int c = 0; c <= 0xffff; ++c) {
    every.append(QChar(char16_t(c)));
    names.insert(QString(QChar(char16_t(c))), c);
  }
  std::vector<QVariantMap> maps = {
      {},
      {{QStringLiteral("Every"), every}},
      names,
      {{QStringLiteral("LastName"), QStringLiteral("Lee")},
       {QStringLiteral("Body"), QStringLiteral("Line \"one\"\r\n\tC:\\temp/x \u00e9\u6771")},
       {QString(), QString()},
       {QStringLiteral("Null"), QVariant()},
       {QStringLiteral("Nullptr"), QVariant::fromValue(nullptr)},
       {QStringLiteral("NullText"), QVariant(QMetaType::fromType<QString>())},
       {QStringLiteral("Yes"), true},
       {QStringLiteral("No"), false}},
      // Surrogates with and without their partners, in values and names.
      {{text(u"\xd83d\xde00"), text(u"\xd800")},
       {text(u"a\xdc00"), text(u"\xdbff\xdfff\xdc00\xd800\xd800\xdc00x\xd83d")},
       {text(u"\xffff\xfeff\x7f\x80\x7ff\x800"), text(u"\xd800\xdbff")},
       {QStringLiteral("\uff01"), 1}},
      {{QStringLiteral("Int"), 0},
       {QStringLiteral("IntMin"), std::numeric_limits<int>::min()},
       {QStringLiteral("IntMax"), std::numeric_limits<int>::max()},
       {QStringLiteral("LongMin"), std::numeric_limits<qint64>::min()},
       {QStringLiteral("LongMax"), std::numeric_limits<qint64>::max()},
       {QStringLiteral("Minus"), -1}},
      // Values of other types, each with a plain one beside it.
      {{QStringLiteral("A"), 1}, {QStringLiteral("List"), QVariantList{1, QStringLiteral("x")}}},
      {{QStringLiteral("Map"), QVariantMap{{QStringLiteral("b"), 2.5}}}, {QStringLiteral("Z"), 1}},
      {{QStringLiteral("Float"), 0.1f}, {QStringLiteral("UInt"), 4000000000u}},
      {{QStringLiteral("Huge"), std::numeric_limits<quint64>::max()},
       {QStringLiteral("Bytes"), QByteArray("b\"y")}},
      {{QStringLiteral("When"), QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC)}},
  };
  // Doubles: dates, the limits and what is no number, then random bit patterns.
  const double doubles[] = {0.0,
                            -0.0,
                            0.1,
                            0.1 + 0.2,
                            -1.0,
                            45123.5,
                            45123.999988426,
                            1.5e-7,
                            1e-5,
                            1e-4,
                            123456.0,
                            1e16,
                            1e20,
                            1e21,
                            9007199254740993.0,
                            123456789012345678.0,
                            9.2233720368547758e18,
                            -9.2233720368547758e18,
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  QVariantMap numbers;
  // The current size serves as the key, giving keys "0", "1" and so on in insertion order.
  for (double d : doubles) numbers.insert(QString::number(numbers.size()), d);
  maps.push_back(numbers);
  // A fixed seed makes the same bit patterns come up in every run. Raw 64-bit patterns include
  // NaNs, infinities and denormals.
  std::mt19937_64 random(19);
  QVariantMap randoms;
  for (int i = 0; i < 5000; ++i) {
    const quint64 bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    randoms.insert(QString::number(i), d);
    // Shorter numbers too, as dates and amounts are.
    randoms.insert(QStringLiteral("s%1").arg(i), double(qint64(bits % 100000000)) / 1000.0);
  }
  maps.push_back(randoms);

  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(PropsToJson(TItemProps(maps[i])), qtJson(maps[i])) << "map " << i;
  }
}

// Stored texts as the program writes them, with awkward names and values,
// and the same texts damaged: read as Qt's JSON classes read them.
TEST(ItemPropsTest, ReadAsQtReadsRandomTexts) {
  std::mt19937 random(7);
  // pick(n) gives a value from 0 to n-1.
  auto pick = [&](int ACount) { return int(random() % unsigned(ACount)); };
  const char32_t characters[] = {'a',    'Z',     '0',     ' ',     '"',      '\\',    '/',
                                 0x01,   0x1f,    0x7f,    0xe9,    0xff,     0x100,   0x7ff,
                                 0x800,  0xd7ff,  0xe000,  0xfdd0,  0xfeff,   0xfffd,  0xfffe,
                                 0xffff, 0x10000, 0x1f600, 0x1fffe, 0x10fffd, 0x10ffff};
  // Two picks in three give a lower-case letter, and the rest come from the table. Characters
  // above 0xffff are added as surrogate pairs, and one text in twenty ends in a lone surrogate
  // from 0xd800 to 0xdfff.
  auto text = [&](int AMax) {
    QString result;
    for (int n = pick(AMax); n > 0; --n) {
      const char32_t c =
          pick(3) ? char32_t('a' + pick(26)) : characters[pick(std::size(characters))];
      if (c > 0xffff) {
        result += QChar(QChar::highSurrogate(c));
        result += QChar(QChar::lowSurrogate(c));
      } else {
        result += QChar(char16_t(c));
      }
    }
    if (!pick(20)) result += QChar(char16_t(0xd800 + pick(0x800)));  // a lone surrogate
    return result;
  };
  // Cases 5 and 6 both fall to the default, so two values in seven are texts.
  auto value = [&]() -> QVariant {
    switch (pick(7)) {
      case 0:
        return qlonglong(random()) * (pick(2) ? 1 : -1) * (pick(2) ? 1 : qlonglong(random()));
      case 1:
        return pick(100) - 50;
      case 2:
        return double(random()) / double(1 + pick(1000));
      case 3:
        return bool(pick(2));
      case 4:
        return QVariant::fromValue(nullptr);
      default:
        return text(12);
    }
  };
  auto damage = [&](QByteArray AJson) {
    switch (pick(9)) {
      case 0:
        AJson[pick(AJson.size())] = char(random());
        break;
      case 1:
        AJson.remove(pick(AJson.size()), 1);
        break;
      case 2:
        AJson.insert(pick(AJson.size()), " ");
        break;
      case 3:
        AJson.truncate(pick(AJson.size()));
        break;
      case 4:  // a name given twice
        if (AJson.size() > 2)
          AJson.insert(AJson.size() - 1, ",\"" + AJson.mid(2, pick(4)) + "\":0");
        break;
      case 5:
        AJson.insert(pick(AJson.size()), "\\u00e9");
        break;
      case 6: {
        const char* awkward[] = {"0", "-", "\x01", "\t", ".", "e5", "\"", "\\", "\xed\xa0\x80"};
        AJson.insert(pick(AJson.size()), awkward[pick(std::size(awkward))]);
        break;
      }
      default:
        AJson.append(pick(2) ? "}" : "x");
    }
    return AJson;
  };
  // Even rounds read the program's own output unchanged, and odd rounds read it damaged.
  for (int round = 0; round < 3000; ++round) {
    QVariantMap map;
    for (int n = pick(6); n > 0; --n)
      map.insert(pick(4) ? text(8) : QString(QChar(char16_t('A' + pick(26)))), value());
    QByteArray json = PropsToJson(TItemProps(map)).toUtf8();
    // An empty map is written as an empty string, so "{}" gives Qt an object to read and damage
    // bytes to work on.
    if (json.isEmpty()) json = "{}";
    if (round % 2) json = damage(json);
    const QVariantMap expected = QJsonDocument::fromJson(json).object().toVariantMap();
    QStringList names = expected.keys();
    // A random name, which is likely absent, and "A", which the one-letter names can hit, test
    // lookups beyond the stored names.
    names << text(8) << QStringLiteral("A");
    const TItemProps props = TItemProps::FromJson(json);
    for (const QString& name : names) {
      // ASSERT ends the test at the first mismatch and prints the text that caused it, so later
      // rounds do not bury it.
      ASSERT_EQ(props.contains(name), expected.contains(name)) << json.toStdString();
      const QVariant value = props.value(name);
      ASSERT_EQ(value, expected.value(name)) << json.toStdString();
      ASSERT_EQ(value.metaType(), expected.value(name).metaType()) << json.toStdString();
    }
    ASSERT_EQ(props.size(), expected.size()) << json.toStdString();
    ASSERT_EQ(props.Map(), expected) << json.toStdString();
  }
}

}  // namespace
