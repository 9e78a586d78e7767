#include "SyncService.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "AnswerSpool.h"
#include "AsciiText.h"
#include "Conversions.h"
#include "FieldCodec.h"
#include "RequestError.h"

namespace {

constexpr int kMaxKnownEntries = 200000;
const QString kDuplicate = QStringLiteral("DDDDDDDD");

TSyncAnswer Ok(QStringList ALines = {}) {
  ALines.prepend(QStringLiteral("OK"));
  return {ALines};
}

TSyncAnswer Nok(const QString& AMessage) {
  return {{QStringLiteral("NOK"), AMessage}};
}

QString Lang(const TFormFields& AFields, const QString& AEnglish, const QString& AGerman) {
  return AFields.Value(QStringLiteral("Language")) == QLatin1String("2") ? AGerman : AEnglish;
}

struct TActionInfo {
  enum TOp { opProfiles, opDefaultAccess, opList, opInsert, opUpdate, opDelete } Op;
  TEntryKind Kind = ekCalendar;
};

bool LookUpAction(const QString& AAction, TActionInfo& AInfo) {
  static const QHash<QString, TActionInfo> actions = {
      {QStringLiteral("Profiles"), {TActionInfo::opProfiles, ekCalendar}},
      {QStringLiteral("DefaultAccess"), {TActionInfo::opDefaultAccess, ekCalendar}},
      {QStringLiteral("Calendar"), {TActionInfo::opList, ekCalendar}},
      {QStringLiteral("Contacts"), {TActionInfo::opList, ekContacts}},
      {QStringLiteral("Tasks"), {TActionInfo::opList, ekTasks}},
      {QStringLiteral("CalInsert"), {TActionInfo::opInsert, ekCalendar}},
      {QStringLiteral("ConInsert"), {TActionInfo::opInsert, ekContacts}},
      {QStringLiteral("TaskInsert"), {TActionInfo::opInsert, ekTasks}},
      {QStringLiteral("CalUpdate"), {TActionInfo::opUpdate, ekCalendar}},
      {QStringLiteral("ConUpdate"), {TActionInfo::opUpdate, ekContacts}},
      {QStringLiteral("TaskUpdate"), {TActionInfo::opUpdate, ekTasks}},
      {QStringLiteral("CalDelete"), {TActionInfo::opDelete, ekCalendar}},
      {QStringLiteral("ConDelete"), {TActionInfo::opDelete, ekContacts}},
      {QStringLiteral("TaskDelete"), {TActionInfo::opDelete, ekTasks}},
  };
  auto it = actions.constFind(AAction);
  if (it == actions.constEnd()) return false;
  AInfo = *it;
  return true;
}

// A positive decimal entry identifier, or 0.
qint64 ParseEntryId(QStringView AText) {
  if (AText.isEmpty() || AText.size() > 18) return 0;
  qint64 value = 0;
  for (const QChar c : AText) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

TAccess ReadAccess(const TFormFields& AFields) {
  TAccess access;
  access.String = AFields.Value(QStringLiteral("AccessString"));
  if (!IsValidAccessString(access.String))
    throw ERequestError(QStringLiteral("Invalid access string"));
  for (auto [name, target] :
       {std::pair{"AccessRead", &access.Read}, std::pair{"AccessWrite", &access.Write}}) {
    const QString value = AFields.Value(QString::fromLatin1(name));
    if (!value.isEmpty() && !TryStrToInt(value, *target))
      throw ERequestError(QStringLiteral("Invalid value of %1").arg(QString::fromLatin1(name)));
  }
  return access;
}

// A known entry of a listing request; most ids are numbers, kept as such.
struct TKnownEntry {
  qint64 Number = 0;     // 0: not an entry identifier of this server
  QString Text;          // the identifier as sent, unless it is the plain number
  QStringView Checksum;  // in the request's Data, which outlives the entry
  QString Id() const { return Text.isEmpty() ? QString::number(Number) : Text; }
};

// The first place from APos on that holds a control character (below U+0020),
// or ASize; four characters are tested at a time.
qsizetype FindControl(const char16_t* AData, qsizetype APos, qsizetype ASize) {
  for (; ASize - APos >= 4; APos += 4) {
    std::uint64_t word;
    std::memcpy(&word, AData + APos, sizeof word);
    // A character is a control character when no bit above its lowest five is
    // set: one of the four masked values is zero.
    const std::uint64_t high = word & 0xFFE0FFE0FFE0FFE0u;
    if ((high - 0x0001000100010001u) & ~high & 0x8000800080008000u) break;
  }
  while (APos < ASize && AData[APos] >= 0x20) ++APos;
  return APos;
}

// The Data of a listing: one "identifier|checksum" per line; repeated
// identifiers count once. Each line is read in one pass over its characters.
std::vector<TKnownEntry> ParseKnownEntries(const QString& AData) {
  std::vector<TKnownEntry> known;
  // Clients send their numbers mostly in ascending order: a number above all
  // before it is new without a look-up. The set of the numbers seen is only
  // made at the first one out of order.
  bool ascending = true;
  qint64 highest = 0;
  std::unordered_set<qint64> seenNumbers;
  QSet<QString> seenTexts;
  int number = 0;
  const char16_t* const data = reinterpret_cast<const char16_t*>(AData.constData());
  const qsizetype size = AData.size();
  qsizetype pos = 0;
  while (pos < size) {
    ++number;
    const qsizetype start = pos;
    // The line ends at its first control character: the line break (CR LF,
    // or LF alone), or a character no line may hold.
    pos = FindControl(data, pos, size);
    const qsizetype end = pos;
    if (pos < size && data[pos] == u'\r') ++pos;
    if (pos < size && data[pos] == u'\n') {
      ++pos;
    } else if (pos < size) {
      throw ERequestError(QStringLiteral("Invalid line %1 in Data").arg(number));
    }
    if (end == start) continue;
    const qsizetype bar = start + QStringView(data + start, end - start).indexOf(u'|');
    if (bar <= start) throw ERequestError(QStringLiteral("Invalid line %1 in Data").arg(number));
    TKnownEntry entry;
    const QStringView id(data + start, bar - start);
    entry.Number = ParseEntryId(id);
    // A number is written plainly when it has no leading zero; another text
    // (never such a number) is kept as it is.
    if (entry.Number && id.front() != u'0') {
      if (ascending && entry.Number > highest) {
        highest = entry.Number;
      } else {
        if (ascending) {
          ascending = false;
          for (const TKnownEntry& before : known)
            if (before.Text.isEmpty()) seenNumbers.insert(before.Number);
        }
        if (!seenNumbers.insert(entry.Number).second) continue;
      }
    } else {
      QString text = id.toString();
      if (seenTexts.contains(text)) continue;
      seenTexts.insert(text);
      entry.Text = std::move(text);
    }
    entry.Checksum = QStringView(data + bar + 1, end - bar - 1);
    known.push_back(std::move(entry));
    if (static_cast<int>(known.size()) > kMaxKnownEntries)
      throw ERequestError(QStringLiteral("Too many known entries"));
  }
  return known;
}

// Whether the client's checksum is the stored one (UTF-8), character for
// character; a stored checksum is plain ASCII but for a strange client.
bool SameChecksum(QStringView AKnown, QByteArrayView AStored) {
  if (IsAscii(AStored)) return AKnown == QLatin1StringView(AStored);
  return QAnyStringView::equal(AKnown, QUtf8StringView(AStored.data(), AStored.size()));
}

QString ChangedLine(const TStoredEntry& AEntry, int AContactCapabilities) {
  QString line = QStringLiteral("ID=") + QString::number(AEntry.Id) +
                 QStringLiteral("|SynchStatus=C|MD5Checksum=") + AEntry.Checksum;
  if (AEntry.Kind == ekContacts)
    line += QStringLiteral("|Capabilities=") + QString::number(AContactCapabilities);
  if (!AEntry.Fields.isEmpty()) line += QLatin1Char('|') + AEntry.Fields;
  return line;
}

}  // namespace

QString TFormFields::Value(const QString& AName) const {
  for (const auto& item : fItems)
    if (item.first == AName) return item.second;
  return {};
}

bool TFormFields::Has(const QString& AName) const {
  for (const auto& item : fItems)
    if (item.first == AName) return true;
  return false;
}

QString TSyncAnswer::Text() const {
  QString text;
  qsizetype size = 0;
  for (const QString& line : Lines) size += line.size() + 2;
  text.reserve(size);
  for (const QString& line : Lines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  return text;
}

TSyncService::TSyncService(TServerStore& AStore, TSyncOptions AOptions)
    : fStore(AStore), fOptions(std::move(AOptions)) {}

TSyncAnswer TSyncService::Handle(const TFormFields& AFields, const QString& AHost,
                                 TAnswerSpool* ASpool) {
  try {
    if (AFields.Has(QStringLiteral("Check"))) {
      if (AFields.Value(QStringLiteral("Check")) != QLatin1String("check"))
        return Nok(QStringLiteral("Unknown check request"));
      return Ok({QStringLiteral("Vandora reference server"), fOptions.SyncVersion});
    }
    if (AFields.Has(QStringLiteral("Resolve"))) return Resolve(AFields, AHost);
    if (AFields.Has(QStringLiteral("Action"))) return Action(AFields, ASpool);
    if (AFields.Has(QStringLiteral("Username"))) return Login(AFields);
    return Nok(QStringLiteral("Unknown request"));
  } catch (const ERequestError& e) {
    if (ASpool) ASpool->Clear();
    return Nok(e.Message());
  } catch (const std::exception& e) {
    if (ASpool) ASpool->Clear();
    std::fprintf(stderr, "vandora-server: request failed: %s\n", e.what());
    return Nok(QStringLiteral("Internal server error, please try again later"));
  }
}

QString TSyncService::HostForAnswer(const QString& AHost) const {
  if (!fOptions.ServerName.isEmpty()) return fOptions.ServerName;
  static const QRegularExpression hostPattern(
      QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$"));
  if (!AHost.isEmpty() && AHost.size() <= 255 && hostPattern.match(AHost).hasMatch()) return AHost;
  return fOptions.ListenAddress;
}

TSyncAnswer TSyncService::Resolve(const TFormFields& AFields, const QString& AHost) {
  const auto team = fStore.ResolveTeam(AFields.Value(QStringLiteral("Resolve")));
  if (!team)
    return Nok(
        Lang(AFields, QStringLiteral("Team not found"), QStringLiteral("Team nicht gefunden")));
  return Ok({HostForAnswer(AHost), team->Ident});
}

TSyncAnswer TSyncService::Login(const TFormFields& AFields) {
  const QString failed = Lang(AFields, QStringLiteral("Wrong team, user name or password"),
                              QStringLiteral("Team, Benutzername oder Passwort falsch"));
  const QString password = AFields.Value(QStringLiteral("Password"));
  const auto team = fStore.FindTeam(AFields.Value(QStringLiteral("VDID")));
  if (!team || password.isEmpty()) return Nok(failed);
  const auto user =
      fStore.CheckLogin(team->Id, AFields.Value(QStringLiteral("Username")), password);
  if (!user) return Nok(failed);
  const QString token = fStore.IssueToken(team->Id, user->Id);
  const QString filler = user->DisplayName.isEmpty() ? user->Name : user->DisplayName;
  return Ok({team->Ident, team->Name, filler, user->Name, token});
}

TSyncAnswer TSyncService::Action(const TFormFields& AFields, TAnswerSpool* ASpool) {
  const auto session = fStore.Authenticate(AFields.Value(QStringLiteral("VDID")),
                                           AFields.Value(QStringLiteral("AutoLogin")));
  if (!session) return Nok(QStringLiteral("Access denied: please log in to the team again"));
  TActionInfo info{};
  if (!LookUpAction(AFields.Value(QStringLiteral("Action")), info))
    return Nok(QStringLiteral("Unknown action"));
  if (AFields.Value(QStringLiteral("SyncVersion")) != fOptions.SyncVersion) {
    const QString text =
        QStringLiteral("This server needs a client of sync version %1").arg(fOptions.SyncVersion);
    if (info.Op == TActionInfo::opList) return {{QStringLiteral("NOKVER"), text}};
    return Nok(text);
  }
  const bool needsKind =
      info.Op != TActionInfo::opProfiles && info.Op != TActionInfo::opDefaultAccess;
  if (needsKind && session->Profile && !session->Profile->Allows(info.Kind))
    return Nok(
        QStringLiteral("The sync profile does not include %1").arg(EntryKindName(info.Kind)));
  switch (info.Op) {
    case TActionInfo::opProfiles:
      return Profiles(*session);
    case TActionInfo::opDefaultAccess:
      return DefaultAccess(*session);
    case TActionInfo::opList:
      return Listing(*session, info.Kind, AFields, ASpool);
    case TActionInfo::opInsert:
      return Insert(*session, info.Kind, AFields);
    case TActionInfo::opUpdate:
      return Update(*session, info.Kind, AFields);
    case TActionInfo::opDelete:
      return Delete(*session, info.Kind, AFields);
  }
  return Nok(QStringLiteral("Unknown action"));
}

TSyncAnswer TSyncService::Profiles(const TSession& ASession) {
  QStringList lines;
  for (const TProfile& profile : fStore.Profiles(ASession.Team.Id)) {
    TNameValueList entry;
    entry.SetValue(QStringLiteral("ID"), profile.Ident);
    entry.SetValue(
        QStringLiteral("AutoLogin"),
        fStore.IssueToken(ASession.Team.Id, ASession.User.Id, profile.Id, ASession.TokenId));
    entry.SetValue(QStringLiteral("Name"), profile.Name);
    entry.SetValue(QStringLiteral("Description"), profile.Description);
    entry.SetValue(QStringLiteral("Color"), profile.Color);
    entry.SetValue(QStringLiteral("SyncCalendar"), BoolToStr(profile.SyncCalendar, false));
    entry.SetValue(QStringLiteral("SyncContacts"), BoolToStr(profile.SyncContacts, false));
    entry.SetValue(QStringLiteral("SyncTasks"), BoolToStr(profile.SyncTasks, false));
    lines << BuildEntry(entry);
  }
  return Ok(lines);
}

TSyncAnswer TSyncService::DefaultAccess(const TSession& ASession) {
  const auto groups = fStore.Groups(ASession.Team.Id);
  TNameValueList list;
  QStringList derived;
  for (const TGroup& group : groups) {
    list.SetValue(group.Ident, group.Name);
    derived << group.Ident + QStringLiteral("=11");
  }
  QString access = ASession.Team.DefaultAccess;
  if (access.isEmpty()) access = derived.join(QLatin1Char(','));
  if (access.isEmpty()) return Nok(QStringLiteral("The team has no groups"));
  return Ok({BuildEntry(list), access});
}

TSyncAnswer TSyncService::Listing(const TSession& ASession, TEntryKind AKind,
                                  const TFormFields& AFields, TAnswerSpool* ASpool) {
  const QString data = AFields.Value(QStringLiteral("Data"));
  const std::vector<TKnownEntry> known = ParseKnownEntries(data);
  QString first, last;
  bool participantOnly = false;
  if (AKind == ekCalendar) {
    first = AFields.Value(QStringLiteral("DaysBefore"));
    last = AFields.Value(QStringLiteral("DaysAfter"));
    if ((!first.isEmpty() && !IsDayText(first)) || (!last.isEmpty() && !IsDayText(last)))
      throw ERequestError(QStringLiteral("Invalid calendar window"));
    const QString flag = AFields.Value(QStringLiteral("ParticipantOnly"));
    if (!flag.isEmpty() && flag != QLatin1String("0") && flag != QLatin1String("1"))
      throw ERequestError(QStringLiteral("Invalid value of ParticipantOnly"));
    participantOnly = flag == QLatin1String("1");
  }
  const QStringList userKeys = {ASession.User.EMail.trimmed().toLower(),
                                ASession.User.Name.trimmed().toLower(),
                                ASession.User.DisplayName.trimmed().toLower()};

  // The lines go to the spool, or are collected when there is none.
  QStringList lines;
  auto out = [&](QStringView ALine) {
    if (ASpool)
      ASpool->Line(ALine);
    else
      lines << ALine.toString();
  };
  auto outUtf8 = [&](QByteArrayView ALine) {
    if (ASpool)
      ASpool->Utf8Line(ALine);
    else
      lines << QString::fromUtf8(ALine);
  };
  // One pass over the ids and checksums of the live entries tells the state of
  // every entry the client knows and which ones it does not know; only those
  // that changed or are new to it are read whole. No listing is held whole in
  // memory, and the reader sees one state of the store throughout.
  const std::unique_ptr<TEntryReader> reader = fStore.ReadLiveEntries(ASession.Team.Id, AKind);
  enum TKnownState : unsigned char { ksGone, ksUnchanged, ksChanged };
  std::vector<TKnownState> states(known.size(), ksGone);
  // The known entry numbers in ascending order (a number written in two ways
  // stands twice), with their places in the client's order.
  std::vector<std::pair<qint64, size_t>> byNumber;
  byNumber.reserve(known.size());
  for (size_t i = 0; i < known.size(); ++i)
    if (known[i].Number) byNumber.emplace_back(known[i].Number, i);
  // Mostly in order already: the client keeps its entries as they came.
  if (!std::is_sorted(byNumber.begin(), byNumber.end()))
    std::sort(byNumber.begin(), byNumber.end());
  std::vector<qint64> unknown;  // ascending
  qint64 live = 0;
  auto next = byNumber.cbegin();
  reader->ForEachChecksum([&](qint64 AId, QByteArrayView AChecksum) {
    ++live;
    while (next != byNumber.cend() && next->first < AId) ++next;
    if (next == byNumber.cend() || next->first != AId) {
      unknown.push_back(AId);
      return;
    }
    for (auto it = next; it != byNumber.cend() && it->first == AId; ++it) {
      const QStringView checksum = known[it->second].Checksum;
      states[it->second] =
          !checksum.isEmpty() && SameChecksum(checksum, AChecksum) ? ksUnchanged : ksChanged;
    }
  });
  QByteArray unchangedLine;
  QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
  for (size_t i = 0; i < known.size(); ++i) {
    const TKnownEntry& k = known[i];
    std::optional<TStoredEntry> entry;
    if (states[i] == ksChanged) entry = reader->Find(k.Number);
    if (states[i] == ksGone || (states[i] == ksChanged && !entry)) {
      out(QStringLiteral("ID=") + EscapeField(k.Id()) + QStringLiteral("|SynchStatus=D"));
      continue;
    }
    // Unchanged: the client's checksum is the stored one, byte for byte.
    if (states[i] == ksUnchanged) {
      // Most lines of a listing: written as UTF-8 into one buffer that each
      // reuses. Both texts are valid (the identifier is digits, the checksum
      // the stored one), so the encoder writes what toUtf8 would.
      static constexpr std::string_view kIdName = "ID=", kUnchanged = "|SynchStatus=U|MD5Checksum=";
      unchangedLine.resize(kIdName.size() + utf8.requiredSpace(k.Text.size()) + 20 +
                           kUnchanged.size() + utf8.requiredSpace(k.Checksum.size()));
      char* to = std::copy(kIdName.begin(), kIdName.end(), unchangedLine.data());
      if (k.Text.isEmpty())
        to = std::to_chars(to, to + 20, k.Number).ptr;
      else
        to = utf8.appendToBuffer(to, k.Text);
      to = std::copy(kUnchanged.begin(), kUnchanged.end(), to);
      to = utf8.appendToBuffer(to, k.Checksum);
      outUtf8(QByteArrayView(unchangedLine.constData(), to - unchangedLine.constData()));
    } else {
      out(ChangedLine(*entry, fOptions.ContactCapabilities));
    }
  }
  // The entries new to the client, in the order of their ids: a few are looked
  // up one by one, many read in one pass.
  const auto visit = [&](const TStoredEntry& AEntry) {
    if (AKind == ekCalendar) {
      if (!first.isEmpty() && !AEntry.EndDay.isEmpty() && AEntry.EndDay < first) return;
      if (!last.isEmpty() && !AEntry.StartDay.isEmpty() && AEntry.StartDay > last) return;
      // The organiser is not among the participants; the creator takes part too.
      if (participantOnly && AEntry.CreatedBy != ASession.User.Id &&
          !IsParticipant(AEntry.Participants, userKeys))
        return;
    }
    out(ChangedLine(AEntry, fOptions.ContactCapabilities));
  };
  if (static_cast<qint64>(unknown.size()) * 8 <= live) {
    for (const qint64 id : unknown)
      if (const std::optional<TStoredEntry> entry = reader->Find(id)) visit(*entry);
  } else {
    reader->ForEach(visit, [&](qint64 AId) {
      return std::binary_search(unknown.cbegin(), unknown.cend(), AId);
    });
  }
  TSyncAnswer answer = Ok(lines);
  answer.Spooled = ASpool != nullptr;
  return answer;
}

TSyncAnswer TSyncService::Insert(const TSession& ASession, TEntryKind AKind,
                                 const TFormFields& AFields) {
  const TAccess access = ReadAccess(AFields);
  const TNameValueList fields = PrepareFields(AKind, AFields.Value(QStringLiteral("Data")));
  const TWriteResult result =
      fStore.InsertEntry(ASession.Team.Id, AKind, ASession.User.Id, fields, access);
  if (result.Status == wsDuplicate) return Ok({kDuplicate, kDuplicate});
  return Ok({QString::number(result.Id), result.Checksum});
}

TSyncAnswer TSyncService::Update(const TSession& ASession, TEntryKind AKind,
                                 const TFormFields& AFields) {
  const qint64 id = ParseEntryId(AFields.Value(QStringLiteral("DetailID")));
  if (!id) throw ERequestError(QStringLiteral("Invalid entry identifier"));
  const TAccess access = ReadAccess(AFields);
  const TNameValueList fields = PrepareFields(AKind, AFields.Value(QStringLiteral("Data")));
  const TWriteResult result = fStore.UpdateEntry(ASession.Team.Id, AKind, id, fields, access);
  if (result.Status != wsStored) return Nok(QStringLiteral("The entry does not exist"));
  return Ok({result.Checksum});
}

TSyncAnswer TSyncService::Delete(const TSession& ASession, TEntryKind AKind,
                                 const TFormFields& AFields) {
  const qint64 id = ParseEntryId(AFields.Value(QStringLiteral("DetailID")));
  if (!id) throw ERequestError(QStringLiteral("Invalid entry identifier"));
  const TWriteResult result = fStore.DeleteEntry(ASession.Team.Id, AKind, id);
  if (result.Status == wsNotFound) return Nok(QStringLiteral("The entry does not exist"));
  return Ok();
}
