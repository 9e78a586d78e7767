#pragma once

// The whole content of an Outlook item as a JSON object, and back: every value
// the item interfaces read and write (the common fields, the properties held
// by name, recipients, the recurrence pattern with its deleted and changed
// occurrences, contact and task fields). Entry IDs and times of creation and
// modification are the store's and are not part of it.

#include <QJsonObject>

#include "Redemption.h"

QJsonObject SnapshotItem(IRDOMail* AItem);

// Writes ASnapshot into AItem (a new item of the snapshot's type, or an
// existing one whose content it replaces) and saves it; a series is saved
// first, then its occurrences are deleted and changed as the snapshot says.
// Raises EOutlookError (or EConvertError for a snapshot of another type).
void RestoreItem(IRDOSession* ASession, IRDOMail* AItem, const QJsonObject& ASnapshot);
