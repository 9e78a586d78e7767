#pragma once

// The filter text of IRDOItems::Restrict, parsed into a small tree and evaluated
// item by item. The text is never handed to the database.
//
//   [SELECT column {, column} FROM name WHERE] condition
//   condition  := term {OR term}
//   term       := factor {AND factor}
//   factor     := NOT factor | "(" condition ")" | property operator literal
//   property   := Name | [Name] | "DASL name"
//   operator   := = | <> | < | <= | > | >=
//   literal    := 'text' ('' for a quote) | number
//
// Date-time literals ('yyyy-mm-dd[ hh:mm[:ss]]') are local time; they are
// compared with UTC properties (StartUTC, the clip range) after conversion.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "ItemData.h"

class TItemFilter {
 public:
  // Raises EOutlookError for syntax it does not know and for unknown properties.
  explicit TItemFilter(const QString& AText);
  ~TItemFilter();
  TItemFilter(TItemFilter&&) noexcept;

  bool Matches(const TItemData& AItem) const;
  // The stored columns that the conditions read (names of the items table).
  QStringList StoredColumns() const;
  // The columns of the SELECT part (empty without one).
  const QStringList& Columns() const { return fColumns; }

  struct TNode;

 private:
  std::unique_ptr<TNode> fRoot;
  QStringList fColumns;
};

// Checks a column list ("EntryID, Subject, ..."); raises EOutlookError for an unknown name.
QStringList ParseColumnList(const QString& AText);
// The stored columns that the values of the named properties come from.
QStringList StoredColumnsOf(const QStringList& AProperties);
