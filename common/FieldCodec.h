#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>

#include "NameValueList.h"

// Escaping of field values inside an entry line ("[ESC]", "[EQ]", "[PI]",
// "[TAB]", "[CR]"); UnescapeField(EscapeField(x)) == x for every text.
QString EscapeField(const QString& AText);
QString UnescapeField(const QString& AText);

// Splits at every separator; an empty text gives no item, a trailing separator
// gives no empty last item.
QStringList SplitText(const QString& AText, QChar ASep);

// One entry line (name=value pairs joined by "|") into a name/value list and back.
// Names beginning with "_" are private to the client and never built.
std::unique_ptr<TNameValueList> ParseEntry(const QString& ALine);
QString BuildEntry(const TNameValueList& AList);
// The value of one name in an entry line, as ParseEntry's list gives it (the
// last pair of that name counts), without building the list.
QString EntryValue(QStringView ALine, QStringView AName);
// The values of several names, each as EntryValue gives it, in one pass over
// the line (AValues holds one per name).
void EntryValues(QStringView ALine, std::span<const QStringView> ANames,
                 std::span<QString> AValues);
// The same values still escaped, as views into the line (empty for a name
// without a value).
void EntryRawValues(QStringView ALine, std::span<const QStringView> ANames,
                    std::span<QStringView> AValues);
// The same for a line kept as UTF-8 (names compared as their texts).
void EntryRawValues(QByteArrayView ALine, std::span<const QStringView> ANames,
                    std::span<QByteArrayView> AValues);
// The text of an entry line or value kept as UTF-8 (valid UTF-8). A byte order
// mark at its start is a character of the text, as it is inside the answer the
// line came from.
QString EntryLineText(QByteArrayView AUtf8);

// Outlook category lists ("a; b; c").
bool HasCategory(const QString& ACategories, const QString& ACategory);
QString AddCategory(const QString& ACategories, const QString& ACategory);
QString RemoveCategory(const QString& ACategories, const QString& ACategory);

// The "[marker] " prefix of synchronised subjects.
QString AddMarker(const QString& ASubject, const QString& AMarker);
QString RemoveMarker(const QString& ASubject, const QString& AMarker);

// Every character as its upper-case hexadecimal code and back: two digits up to
// 255, four above, so that the text is always whole bytes. Characters above 255
// do not convert back.
QString TextToHex(const QString& AText);
// The same digits as ASCII bytes.
QByteArray TextToHexBytes(const QString& AText);
QString HexToText(const QString& AHex);
