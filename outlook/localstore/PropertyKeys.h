#pragma once

// Property names of IRDOMail::Fields and IRDORecipient::Fields: a MAPI tag (a
// number, or its text "0x39FE001E"), or a DASL name with or without the MAPI
// schema namespace. All forms become one key ("/proptag/0x39fe001f"); string
// properties of type 001E and 001F are the same property.

#include <QString>
#include <QVariant>

// Raises EOutlookError for a name of unknown form.
QString PropertyKey(const QVariant& ANameOrTag);

inline const QString KeySubject = QStringLiteral("/proptag/0x0037001f");
inline const QString KeyBody = QStringLiteral("/proptag/0x1000001f");
inline const QString KeyRecipientFlags = QStringLiteral("/proptag/0x5ffd0003");
inline const QString KeySmtpAddress = QStringLiteral("/proptag/0x39fe001f");
inline const QString KeyClipStart =
    QStringLiteral("/id/{00062002-0000-0000-c000-000000000046}/82350040");
inline const QString KeyClipEnd =
    QStringLiteral("/id/{00062002-0000-0000-c000-000000000046}/82360040");
// Further properties are kept under this prefix + their key in the item's properties.
inline const QString FieldPrefix = QStringLiteral("field:");
