#pragma once

// The recurrence rule of a series in the model of the item interfaces, and its
// expansion into occurrences (through libical: the rule is mapped to an RRULE).

#include <QList>
#include <QString>

#include "DateTimeValue.h"

struct TRecurrenceRule {
  int RecurrenceType = 1;  // olRecursWeekly
  int Interval = 1;
  int Instance = 0;
  int DayOfWeekMask = 0;
  int DayOfMonth = 0;
  int MonthOfYear = 0;
  TDateTime PatternStartDate = 0;  // midnight of the first day; 0: the day of the master's start
  int EndType = 3;                 // retAfterCount, retByDate, retNoEnd
  int Occurrences = 0;
  TDateTime PatternEndDate = 0;  // midnight of the last day

  QString ToJson() const;
  static TRecurrenceRule FromJson(const QString& AText);
  bool operator==(const TRecurrenceRule&) const = default;
};

// The RRULE text for a series whose first occurrence may fall on AStart (wall
// clock of the series' zone); values left 0 are taken from AStart. Raises
// EOutlookError for a rule that cannot be expanded (unknown type, bad values).
QString RecurrenceRuleText(const TRecurrenceRule& ARule, TDateTime AStart);

// The starts of the occurrences (wall clock), the first at or after the
// pattern's start day, in order, ending with the series, with the first start
// after ALimit, or after AMaxCount values.
QList<TDateTime> ExpandOccurrences(const TRecurrenceRule& ARule, TDateTime AStart, TDateTime ALimit,
                                   int AMaxCount);

// The start of the occurrence on the day of ADate, or 0 when there is none.
TDateTime OccurrenceOnDate(const TRecurrenceRule& ARule, TDateTime AStart, TDateTime ADate);

// The last occurrence start of a series that ends, or 0 for one without end.
TDateTime LastOccurrence(const TRecurrenceRule& ARule, TDateTime AStart);
