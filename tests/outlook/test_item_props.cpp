// The further properties of a stored item, read on demand from their JSON text.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "ItemData.h"

namespace {

// The stored properties as read before anything is asked of them: each value
// and the whole map as the stored JSON converted whole, also after changes.
TEST(ItemPropsTest, ReadOnDemandAsConvertedWhole) {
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
  };
  const QStringList asked = {QStringLiteral("LastName"), QStringLiteral("Missing"),
                             QStringLiteral("Twice"),    QStringLiteral(""),
                             QStringLiteral("None"),     QStringLiteral("Yes")};
  for (const char* text : texts) {
    const QByteArray json(text);
    const QVariantMap expected = QJsonDocument::fromJson(json).object().toVariantMap();
    QStringList names = expected.keys();
    names += asked;
    for (const QString& name : names) {
      const TItemProps props = TItemProps::FromJson(json);
      EXPECT_EQ(props.contains(name), expected.contains(name)) << text << " " << name.toStdString();
      const QVariant value = props.value(name);
      EXPECT_EQ(value, expected.value(name)) << text << " " << name.toStdString();
      EXPECT_EQ(value.metaType(), expected.value(name).metaType()) << text;
      const QByteArray latin1 = name.toLatin1();
      EXPECT_EQ(props.value(QLatin1String(latin1)), expected.value(name))
          << text << " " << name.toStdString() << " by a Latin-1 name";
      EXPECT_EQ(props.size(), expected.size()) << text;
      EXPECT_EQ(props.Map(), expected) << text;
      EXPECT_EQ(props.value(name), expected.value(name)) << text << " after the whole map";
      EXPECT_EQ(props.value(QLatin1String(latin1)), expected.value(name))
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
    EXPECT_EQ(PropsToJson(TItemProps::FromJson(json)),
              expected.isEmpty()
                  ? QString()
                  : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(expected))
                                          .toJson(QJsonDocument::Compact)))
        << text;
  }
}

}  // namespace
