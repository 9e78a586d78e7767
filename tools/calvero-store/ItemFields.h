#pragma once

// The fields of appointments, contacts and tasks as calvero-store reads and
// writes them: a name, a text form for showing and exporting, and a setter that
// checks its value (bad values raise EConvertError with a clear message).

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

#include "Redemption.h"

struct TItemField {
  QString Name;
  int Order = 0;       // fields are written in this order (time zone before times, ...)
  bool Multi = false;  // a repeated option adds a value (attendees, resources)
  QString Help;
  std::function<QString(IRDOMail*)> Get;
  std::function<void(IRDOMail*, const QStringList&)> Set;
};

using TAssignments = QList<QPair<QString, QString>>;

// The item type of a word ("appointment", "contact", "task"); -1 when unknown.
int ItemTypeOfWord(const QString& AWord);
QString ItemTypeWord(int AItemType);

const QList<TItemField>& FieldsOf(int AItemType);
// Writes the values into the item (not saved). Raises EConvertError for an
// unknown field before anything is written; a bad value raises when its field
// is reached, so fields of lower order may already be set on the (unsaved) item.
void ApplyFields(IRDOSession* ASession, IRDOMail* AItem, const TAssignments& AAssignments);

// Text forms of values.
QString FormatDateTime(TDateTime AValue);  // "yyyy-mm-dd hh:nn", empty for no date
QString FormatDate(TDateTime AValue);      // "yyyy-mm-dd"
QString FormatStamp(TDateTime AValue);     // "yyyy-mm-dd hh:nn:ss.zzz"
// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm[:ss]" (also with "T"); raises EConvertError.
TDateTime ParseDateTime(const QString& AText);
