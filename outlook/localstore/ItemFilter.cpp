/*
 * Parses a Restrict filter text into a tree of TNode objects and tests items against it in memory.
 * Tokenize splits the text into tokens and always ends the list with an End token. TParser walks
 * that list by recursive descent (OR over AND over NOT, parentheses and comparisons) and resolves
 * each property name through the lazily built Properties table, which also decides how the literal
 * is converted. Each comparison node keeps a pointer into that static table, so evaluation reads
 * the item value through the entry's getter and compares it either as text or as a number. The
 * same table tells which stored columns a filter or a column list needs, so callers can load only
 * those.
 */
#include "ItemFilter.h"

#include <QDateTime>
#include <QHash>

#include <functional>

#include "ComBase.h"
#include "Redemption.h"
#include "TimeConv.h"

namespace {

// Decides how SetLiteral converts a literal and how values are compared: Text case-insensitively,
// the other three as doubles. The two time kinds differ only in whether the local-time literal is
// converted to UTC first.
enum class TKind { Text, Number, LocalTime, UtcTime };

// One entry of the property table: the comparison kind, a getter that derives the value from an
// item, and the stored column the getter needs, which AddColumns and StoredColumnsOf report.
struct TProperty {
  TKind Kind;
  std::function<QVariant(const TItemData&)> Value;
  // The stored column that the value comes from.
  const char* Column = nullptr;
};

QVariant PropValue(const TItemData& AItem, const char* AName) {
  return AItem.Props.value(QLatin1String(AName));
}

// Turns a property name into a table key: it is trimmed, the MapiSchemaNamespace prefix or a
// leading "/mapi" is dropped, and the rest is lower-cased. mid(5) keeps the slash, so
// "/mapi/proptag/0x0037001F" becomes "/proptag/0x0037001f", the key registered for the subject
// tag.
QString NormalName(const QString& AName) {
  QString name = AName.trimmed();
  if (name.startsWith(MapiSchemaNamespace, Qt::CaseInsensitive)) {
    name = name.mid(MapiSchemaNamespace.size());
  } else if (name.startsWith(QLatin1String("/mapi/"), Qt::CaseInsensitive)) {
    name = name.mid(5);
  }
  return name.toLower();
}

// Built once on first use as a function-local static and only read after that. Keys are stored
// lower-case to match NormalName. Several names can share a column and getter; for example
// Subject, its proptag and its DASL name all read d.Subject.
const QHash<QString, TProperty>& Properties() {
  static const QHash<QString, TProperty> table = [] {
    QHash<QString, TProperty> t;
    auto text = [&](const char* AName, const char* AColumn,
                    std::function<QString(const TItemData&)> AGet) {
      t.insert(QString::fromLatin1(AName).toLower(),
               {TKind::Text, [AGet](const TItemData& d) { return QVariant(AGet(d)); }, AColumn});
    };
    auto number = [&](const char* AName, const char* AColumn,
                      std::function<double(const TItemData&)> AGet) {
      t.insert(QString::fromLatin1(AName).toLower(),
               {TKind::Number, [AGet](const TItemData& d) { return QVariant(AGet(d)); }, AColumn});
    };
    auto time = [&](const char* AName, TKind AKind, const char* AColumn,
                    std::function<double(const TItemData&)> AGet) {
      t.insert(QString::fromLatin1(AName).toLower(),
               {AKind, [AGet](const TItemData& d) { return QVariant(AGet(d)); }, AColumn});
    };
    text("EntryID", "entry_id", [](const TItemData& d) { return d.EntryID; });
    text("Subject", "subject", [](const TItemData& d) { return d.Subject; });
    text("/proptag/0x0037001F", "subject", [](const TItemData& d) { return d.Subject; });
    text("urn:schemas:httpmail:subject", "subject", [](const TItemData& d) { return d.Subject; });
    text("Body", "body", [](const TItemData& d) { return d.Body; });
    text("Categories", "categories", [](const TItemData& d) { return d.Categories; });
    text("Location", "location", [](const TItemData& d) { return d.Location; });
    text("GlobalAppointmentID", "goid", [](const TItemData& d) { return d.GlobalId; });
    number("Sensitivity", "sensitivity", [](const TItemData& d) { return d.Sensitivity; });
    number("Importance", "importance", [](const TItemData& d) { return d.Importance; });
    number("BusyStatus", "busy", [](const TItemData& d) { return d.BusyStatus; });
    // Booleans are exposed as 1 or 0, so the literals true and false, which SetLiteral turns into
    // 1 and 0, compare equal to them.
    number("AllDayEvent", "all_day", [](const TItemData& d) { return d.AllDay ? 1 : 0; });
    number("IsRecurring", "recurrence", [](const TItemData& d) { return d.Recurrence ? 1 : 0; });
    // Local-time properties convert the stored UTC value, so a local literal compares with them
    // directly. StartUTC and the other UTC entries keep UTC and convert the literal instead.
    time("Start", TKind::LocalTime, "start_utc",
         [](const TItemData& d) { return UtcToLocal(d.StartUtc); });
    time("End", TKind::LocalTime, "end_utc",
         [](const TItemData& d) { return UtcToLocal(d.EndUtc); });
    time("StartUTC", TKind::UtcTime, "start_utc", [](const TItemData& d) { return d.StartUtc; });
    time("EndUTC", TKind::UtcTime, "end_utc", [](const TItemData& d) { return d.EndUtc; });
    time("urn:schemas:calendar:dtstart", TKind::UtcTime, "start_utc",
         [](const TItemData& d) { return d.StartUtc; });
    time("urn:schemas:calendar:dtend", TKind::UtcTime, "end_utc",
         [](const TItemData& d) { return d.EndUtc; });
    time("/id/{00062002-0000-0000-C000-000000000046}/82350040", TKind::UtcTime, "clip_start",
         [](const TItemData& d) { return d.ClipStartUtc; });
    time("/id/{00062002-0000-0000-C000-000000000046}/82360040", TKind::UtcTime, "clip_end",
         [](const TItemData& d) { return d.ClipEndUtc; });
    // LastMod and Created hold milliseconds, which are turned into a UTC date-time and then into
    // local time.
    time("LastModificationTime", TKind::LocalTime, "last_mod",
         [](const TItemData& d) { return UtcToLocal(MSecsToUtcDateTime(d.LastMod)); });
    time("CreationTime", TKind::LocalTime, "created",
         [](const TItemData& d) { return UtcToLocal(MSecsToUtcDateTime(d.Created)); });
#define CALVERO_FILTER_TEXT(Name) \
  text(#Name, "props", [](const TItemData& d) { return PropValue(d, #Name).toString(); });
    // Each name the macro lists becomes a text property read from Props under that same name, and
    // each of them needs the props column.
    CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_FILTER_TEXT)
#undef CALVERO_FILTER_TEXT
    for (const char* name : {"DueDate", "DateCompleted", "Birthday"}) {
      // An item without the property yields NoDateValue rather than 0.
      time(name, TKind::LocalTime, "props", [name](const TItemData& d) {
        const QVariant v = PropValue(d, name);
        return v.isValid() ? v.toDouble() : NoDateValue;
      });
    }
    for (const char* name : {"PercentComplete", "Status", "Complete"}) {
      number(name, "props", [name](const TItemData& d) { return PropValue(d, name).toDouble(); });
    }
    return t;
  }();
  return table;
}

// Looks a name up after NormalName. An unknown name raises EOutlookError quoting the name as the
// caller wrote it. The returned reference points into the static table, so nodes can keep it for
// as long as the program runs.
const TProperty& FindProperty(const QString& AName) {
  const auto& table = Properties();
  auto it = table.constFind(NormalName(AName));
  if (it == table.constEnd()) {
    throw EOutlookError(QStringLiteral("Unknown property \"%1\" in the filter").arg(AName));
  }
  return it.value();
}

enum class TOp { Eq, Ne, Lt, Le, Gt, Ge };

enum class TTokenType { Name, Quoted, Bracketed, Literal, Number, Op, Open, Close, Comma, End };

// Position is the index of the token's first character, or the text length for the End token, and
// is used in error messages.
struct TToken {
  TTokenType Type = TTokenType::End;
  QString Text;
  int Position = 0;
};

// Positions are reported counting from 1, so an error at index 0 reads "position 1".
[[noreturn]] void SyntaxError(const QString& AWhat, int APosition) {
  throw EOutlookError(
      QStringLiteral("Filter syntax error at position %1: %2").arg(APosition + 1).arg(AWhat));
}

// Skips whitespace and always appends a final End token, so the parser can Peek after the last
// real token. Throws on an unterminated name or literal and on any character outside the grammar.
QList<TToken> Tokenize(const QString& AText) {
  QList<TToken> tokens;
  int i = 0;
  const int n = AText.size();
  while (i < n) {
    const QChar c = AText[i];
    if (c.isSpace()) {
      ++i;
      continue;
    }
    TToken token;
    token.Position = i;
    // Quoted and bracketed names have no escape. The first closing character ends them, and the
    // text in between is taken as written, spaces included.
    if (c == QLatin1Char('"') || c == QLatin1Char('[')) {
      const QChar close = c == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
      const int end = AText.indexOf(close, i + 1);
      if (end < 0) SyntaxError(QStringLiteral("unterminated name"), i);
      token.Type = c == QLatin1Char('"') ? TTokenType::Quoted : TTokenType::Bracketed;
      token.Text = AText.mid(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == QLatin1Char('\'')) {
      QString value;
      int j = i + 1;
      for (;;) {
        if (j >= n) SyntaxError(QStringLiteral("unterminated literal"), i);
        if (AText[j] == QLatin1Char('\'')) {
          if (j + 1 < n && AText[j + 1] == QLatin1Char('\'')) {
            value += QLatin1Char('\'');
            j += 2;
            continue;
          }
          break;
        }
        value += AText[j++];
      }
      token.Type = TTokenType::Literal;
      token.Text = value;
      i = j + 1;
    } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && AText[i + 1].isDigit())) {
      int j = i + 1;
      while (j < n && (AText[j].isDigit() || AText[j] == QLatin1Char('.'))) ++j;
      token.Type = TTokenType::Number;
      token.Text = AText.mid(i, j - i);
      i = j;
    } else if (c.isLetter() || c == QLatin1Char('_')) {
      int j = i + 1;
      while (j < n && (AText[j].isLetterOrNumber() || AText[j] == QLatin1Char('_'))) ++j;
      token.Type = TTokenType::Name;
      token.Text = AText.mid(i, j - i);
      i = j;
    } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
      int j = i + 1;
      if (j < n && (AText[j] == QLatin1Char('=') ||
                    (c == QLatin1Char('<') && AText[j] == QLatin1Char('>')))) {
        ++j;
      }
      token.Type = TTokenType::Op;
      token.Text = AText.mid(i, j - i);
      if (token.Text == QLatin1String("=<") || token.Text == QLatin1String("==") ||
          token.Text == QLatin1String("=>")) {
        SyntaxError(QStringLiteral("unknown operator %1").arg(token.Text), i);
      }
      i = j;
    } else if (c == QLatin1Char('(')) {
      token.Type = TTokenType::Open;
      ++i;
    } else if (c == QLatin1Char(')')) {
      token.Type = TTokenType::Close;
      ++i;
    } else if (c == QLatin1Char(',')) {
      token.Type = TTokenType::Comma;
      ++i;
    } else {
      SyntaxError(QStringLiteral("unexpected character '%1'").arg(c), i);
    }
    tokens.append(token);
  }
  TToken end;
  end.Position = n;
  tokens.append(end);
  return tokens;
}

// A date-time literal (local time), or nullopt.
std::optional<TDateTime> ParseDateLiteral(const QString& AText) {
  return TryParseIsoDateTime(AText, false);
}

}  // namespace

// A node of the filter tree. And and Or nodes have two or more Children and Not has exactly one. A
// Compare node uses Property and Op, plus Text for the text kind or Number for numbers and times.
struct TItemFilter::TNode {
  enum class TType { And, Or, Not, Compare } Type = TType::Compare;
  std::vector<std::unique_ptr<TNode>> Children;
  const TProperty* Property = nullptr;
  TOp Op = TOp::Eq;
  QString Text;
  double Number = 0;

  // Collects the column of each compared property once, walking the children depth first. The
  // result is in order of first appearance; StoredColumns then sorts it.
  void AddColumns(QStringList& AColumns) const {
    if (Property && !AColumns.contains(QLatin1String(Property->Column)))
      AColumns.append(QLatin1String(Property->Column));
    for (const auto& child : Children) child->AddColumns(AColumns);
  }

  // And and Or stop at the first child that decides the result. A Compare node gets the item value
  // from its property's getter, turns it into an ordering of -1, 0 or 1, and then applies Op.
  bool Evaluate(const TItemData& AItem) const {
    switch (Type) {
      case TType::And:
        for (const auto& c : Children) {
          if (!c->Evaluate(AItem)) return false;
        }
        return true;
      case TType::Or:
        for (const auto& c : Children) {
          if (c->Evaluate(AItem)) return true;
        }
        return false;
      case TType::Not:
        return !Children.front()->Evaluate(AItem);
      case TType::Compare:
        break;
    }
    const QVariant value = Property->Value(AItem);
    int order;
    if (Property->Kind == TKind::Text) {
      // Text compares case-insensitively, so Subject = 'hello' matches "Hello"; < and > follow the
      // order of QString::compare.
      order = QString::compare(value.toString(), Text, Qt::CaseInsensitive);
    } else {
      // Numbers, booleans and both time kinds compare as doubles. For example, Importance 2
      // against the literal 1 gives order 1, which is true for > and >=.
      const double v = value.toDouble();
      order = v < Number ? -1 : (v > Number ? 1 : 0);
    }
    switch (Op) {
      case TOp::Eq:
        return order == 0;
      case TOp::Ne:
        return order != 0;
      case TOp::Lt:
        return order < 0;
      case TOp::Le:
        return order <= 0;
      case TOp::Gt:
        return order > 0;
      case TOp::Ge:
        return order >= 0;
    }
    return false;
  }
};

namespace {

using TNode = TItemFilter::TNode;

// Recursive-descent parser over the token list. fPosition is the index of the current token and
// never moves past the final End token.
class TParser {
 public:
  explicit TParser(const QString& AText) : fTokens(Tokenize(AText)) {}

  // Accepts an optional SELECT list before the condition. Each listed column is checked against
  // the property table and appended to AColumns as written. The table name after FROM is read but
  // not used. Anything other than End after the condition is a syntax error.
  std::unique_ptr<TNode> Parse(QStringList& AColumns) {
    if (IsKeyword(QStringLiteral("SELECT"))) {
      Advance();
      for (;;) {
        const TToken& column = Peek();
        if (column.Type != TTokenType::Name && column.Type != TTokenType::Quoted &&
            column.Type != TTokenType::Bracketed) {
          SyntaxError(QStringLiteral("column name expected"), column.Position);
        }
        FindProperty(column.Text);
        AColumns.append(column.Text);
        Advance();
        if (Peek().Type != TTokenType::Comma) break;
        Advance();
      }
      Expect(QStringLiteral("FROM"));
      if (Peek().Type != TTokenType::Name)
        SyntaxError(QStringLiteral("table name expected"), Peek().Position);
      Advance();
      Expect(QStringLiteral("WHERE"));
    }
    auto root = Condition();
    if (Peek().Type != TTokenType::End)
      SyntaxError(QStringLiteral("unexpected text"), Peek().Position);
    return root;
  }

 private:
  const TToken& Peek() const { return fTokens[fPosition]; }
  // Stays on the last token, which is End, so repeated Peek calls at the end keep returning End
  // instead of reading past the list.
  void Advance() {
    if (fPosition + 1 < fTokens.size()) ++fPosition;
  }
  // Keywords are Name tokens compared case-insensitively, so a quoted or bracketed "AND" is a
  // property name, not a keyword.
  bool IsKeyword(const QString& AWord) const {
    return Peek().Type == TTokenType::Name && Peek().Text.compare(AWord, Qt::CaseInsensitive) == 0;
  }
  void Expect(const QString& AWord) {
    if (!IsKeyword(AWord)) SyntaxError(AWord + QStringLiteral(" expected"), Peek().Position);
    Advance();
  }

  // Builds an n-ary And or Or node. With no operator keyword after AFirst it returns AFirst
  // unchanged, so "a=1" yields a single Compare node. "a=1 OR b=2 OR c=3" yields one Or node with
  // three children rather than nested pairs.
  std::unique_ptr<TNode> Combine(TNode::TType AType, std::unique_ptr<TNode> AFirst,
                                 bool (TParser::*AMore)() const,
                                 std::unique_ptr<TNode> (TParser::*ANext)()) {
    if (!(this->*AMore)()) return AFirst;
    auto node = std::make_unique<TNode>();
    node->Type = AType;
    node->Children.push_back(std::move(AFirst));
    while ((this->*AMore)()) {
      Advance();
      node->Children.push_back((this->*ANext)());
    }
    return node;
  }
  bool AtOr() const { return IsKeyword(QStringLiteral("OR")); }
  bool AtAnd() const { return IsKeyword(QStringLiteral("AND")); }

  // OR binds looser than AND because Condition joins Terms and Term joins Factors, so "a=1 OR b=2
  // AND c=3" means a=1 OR (b=2 AND c=3).
  std::unique_ptr<TNode> Condition() {
    return Combine(TNode::TType::Or, Term(), &TParser::AtOr, &TParser::Term);
  }
  std::unique_ptr<TNode> Term() {
    return Combine(TNode::TType::And, Factor(), &TParser::AtAnd, &TParser::Factor);
  }
  // NOT applies only to the next factor, recursively, so "NOT NOT a=1" nests two Not nodes. A
  // parenthesised condition returns its inner node without a wrapper.
  std::unique_ptr<TNode> Factor() {
    if (IsKeyword(QStringLiteral("NOT"))) {
      Advance();
      auto node = std::make_unique<TNode>();
      node->Type = TNode::TType::Not;
      node->Children.push_back(Factor());
      return node;
    }
    if (Peek().Type == TTokenType::Open) {
      Advance();
      auto inner = Condition();
      if (Peek().Type != TTokenType::Close)
        SyntaxError(QStringLiteral("')' expected"), Peek().Position);
      Advance();
      return inner;
    }
    return Comparison();
  }

  std::unique_ptr<TNode> Comparison() {
    const TToken name = Peek();
    if (name.Type != TTokenType::Name && name.Type != TTokenType::Quoted &&
        name.Type != TTokenType::Bracketed) {
      SyntaxError(QStringLiteral("property expected"), name.Position);
    }
    // A bare AND or OR where a property should stand, as in "a=1 AND OR b=2", is reported as a
    // syntax error instead of being looked up as a property.
    if (name.Type == TTokenType::Name &&
        (IsKeyword(QStringLiteral("AND")) || IsKeyword(QStringLiteral("OR")))) {
      SyntaxError(QStringLiteral("property expected"), name.Position);
    }
    auto node = std::make_unique<TNode>();
    // An unknown property raises EOutlookError here, before the operator is read.
    node->Property = &FindProperty(name.Text);
    Advance();
    const TToken op = Peek();
    if (op.Type != TTokenType::Op) SyntaxError(QStringLiteral("comparison expected"), op.Position);
    static const QHash<QString, TOp> ops = {
        {QStringLiteral("="), TOp::Eq}, {QStringLiteral("<>"), TOp::Ne},
        {QStringLiteral("<"), TOp::Lt}, {QStringLiteral("<="), TOp::Le},
        {QStringLiteral(">"), TOp::Gt}, {QStringLiteral(">="), TOp::Ge}};
    // The tokenizer produces only the six operators in this map, so every lookup succeeds.
    node->Op = ops.value(op.Text);
    Advance();
    const TToken literal = Peek();
    if (literal.Type != TTokenType::Literal && literal.Type != TTokenType::Number) {
      SyntaxError(QStringLiteral("literal expected"), literal.Position);
    }
    SetLiteral(*node, literal);
    Advance();
    return node;
  }

  // Converts by the property's kind, not by the token type. A number token compared with a text
  // property stays text, and a quoted '5' against a number property is parsed as 5. For number
  // properties, true and false in any case stand for 1 and 0.
  void SetLiteral(TNode& ANode, const TToken& ALiteral) {
    switch (ANode.Property->Kind) {
      case TKind::Text:
        ANode.Text = ALiteral.Text;
        return;
      case TKind::Number: {
        bool ok = false;
        if (ALiteral.Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
          ANode.Number = 1;
          ok = true;
        } else if (ALiteral.Text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
          ANode.Number = 0;
          ok = true;
        } else {
          ANode.Number = ALiteral.Text.toDouble(&ok);
        }
        if (!ok) SyntaxError(QStringLiteral("number expected"), ALiteral.Position);
        return;
      }
      case TKind::LocalTime:
      case TKind::UtcTime: {
        const auto value = ParseDateLiteral(ALiteral.Text);
        if (!value) SyntaxError(QStringLiteral("date expected"), ALiteral.Position);
        // Date literals are local time. For UTC-kind properties the literal is converted so both
        // sides are UTC; local-time properties already convert their stored values.
        ANode.Number = ANode.Property->Kind == TKind::UtcTime ? LocalToUtc(*value) : *value;
        return;
      }
    }
  }

  QList<TToken> fTokens;
  int fPosition = 0;
};

}  // namespace

// Parsing happens entirely in the constructor, so an existing TItemFilter always has a root node.
// A parse error throws, and then no object is created.
TItemFilter::TItemFilter(const QString& AText) {
  TParser parser(AText);
  fRoot = parser.Parse(fColumns);
}

TItemFilter::~TItemFilter() = default;
TItemFilter::TItemFilter(TItemFilter&&) noexcept = default;

// Returns the stored columns the conditions read, sorted and without duplicates. The SELECT
// columns are not included; callers map those with StoredColumnsOf.
QStringList TItemFilter::StoredColumns() const {
  QStringList columns;
  fRoot->AddColumns(columns);
  columns.sort();
  return columns;
}

bool TItemFilter::Matches(const TItemData& AItem) const {
  return fRoot->Evaluate(AItem);
}

// Splits on commas, trims each part and strips one pair of surrounding quotes or brackets, so "
// [Subject] , EntryID" gives Subject and EntryID. An unknown name throws, and valid names keep
// their original spelling.
QStringList ParseColumnList(const QString& AText) {
  QStringList result;
  for (const QString& part : AText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    QString name = part.trimmed();
    if (name.isEmpty()) continue;
    if ((name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) ||
        (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))) {
      name = name.mid(1, name.size() - 2);
    }
    FindProperty(name);
    result.append(name);
  }
  return result;
}

// Maps each property to its stored column, keeping first-seen order and dropping duplicates; for
// example, Start and StartUTC both yield start_utc only once.
QStringList StoredColumnsOf(const QStringList& AProperties) {
  QStringList columns;
  for (const QString& name : AProperties) {
    const QLatin1String column(FindProperty(name).Column);
    if (!columns.contains(column)) columns.append(column);
  }
  return columns;
}
