#pragma once

// The mark of the test items that the Outlook access checks create: a named
// property that holds the identity of the check. The mark is set before the
// item is first saved, so every copy of it that another session can see
// carries it. A run passes over every item that carries one: the test item of
// another connection's check of the same folder (the workers of a pass run
// in parallel), of the tester's check, or one that a check left behind.

#include <QString>

#include "Redemption.h"

inline const QString DaslAccessCheckMark =
    MapiSchemaNamespace +
    QStringLiteral("/string/{00020329-0000-0000-C000-000000000046}/CalveroAccessCheck");

inline void MarkAccessCheckItem(IRDOMail* AItem, const QString& AKey) {
  AItem->SetFields(DaslAccessCheckMark, AKey);
}

inline bool IsAccessCheckItem(IRDOMail* AItem) {
  return !AItem->Fields(DaslAccessCheckMark).toString().isEmpty();
}
