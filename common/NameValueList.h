#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// An ordered list of name=value lines. Names are looked up without regard to
// case; setting a name to an empty value removes its line.
class TNameValueList {
 public:
  struct TPair {
    QString Name;
    QString Value;
  };

  int Count() const { return static_cast<int>(fItems.size()); }
  bool IsEmpty() const { return fItems.isEmpty(); }
  const TPair& At(int AIndex) const { return fItems.at(AIndex); }
  const QList<TPair>& Items() const { return fItems; }

  // Whether two names are the same without regard to case, as the list
  // compares them (Unicode case folding).
  static bool SameName(QStringView AName, QStringView AOther);
  // Index of the first line with that name, or -1.
  int IndexOfName(const QString& AName) const;
  bool Contains(const QString& AName) const { return IndexOfName(AName) >= 0; }
  // The value of the name, empty when absent.
  QString Value(const QString& AName) const;
  // Replaces the value of an existing line (keeping its place and its first
  // spelling), appends a new line, or removes the line when AValue is empty.
  void SetValue(const QString& AName, const QString& AValue);
  // Appends a line as it stands (no look-up; used when the order is built by hand).
  void Append(const QString& AName, const QString& AValue) { fItems.append({AName, AValue}); }
  void Remove(const QString& AName);
  void Clear() { fItems.clear(); }

  // The lines as "name=value", one per entry (the form of a text list).
  QStringList ToLines() const;
  // Comma text of the lines, as the state list's keys are logged.
  QString CommaText() const;

  bool operator==(const TNameValueList& AOther) const;

 private:
  QList<TPair> fItems;
};
