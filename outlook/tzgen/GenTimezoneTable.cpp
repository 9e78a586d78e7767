// Writes outlook/TimezoneTable.cpp, the two fixed tables of TTimezoneConverter.
//
// The forward table (Olson name -> Windows key name) holds every fixed entry
// below exactly as given, and adds the other Olson names of the areas Africa,
// America, Antarctica, Arctic, Asia, Atlantic, Australia, Indian and Pacific
// that the system's zone list knows, each with the Windows key name of the same
// zone from the CLDR mapping that QTimeZone carries. Europe has only its fixed
// entries. A name that CLDR knows only under an older spelling is resolved
// through the link lines of the tz database ("L target link" in tzdata.zi).
// Windows names that the forward table never carries (see ExcludedForward).
// The reverse table (Windows key name -> Olson name) is fixed in full, except
// that an entry whose Olson zone does not keep the offsets and daylight-saving
// rules of its Windows zone is replaced by the zone CLDR names for that Windows
// zone and territory "001"; such an entry would send appointments an hour or
// more off to servers that apply the zone.
//
// The table is generated once at development time and committed; the program
// never depends on the zone data of the machine it runs on.
//
// Usage: gen-tztable [output file] [tzdata.zi]

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>

namespace {

struct TPair {
  const char* Key;
  const char* Value;
};

// Entries of the forward table that are fixed as they stand, whatever the
// zone data says today.
const TPair FixedForward[] = {
    {"Europe/Samara", "Caucasus Standard Time"},
    {"Europe/Andorra", "Central Europe Standard Time"},
    {"Europe/Belgrade", "Central Europe Standard Time"},
    {"Europe/Ljubljana", "Central Europe Standard Time"},
    {"Europe/Podgorica", "Central Europe Standard Time"},
    {"Europe/Sarajevo", "Central Europe Standard Time"},
    {"Europe/Skopje", "Central Europe Standard Time"},
    {"Europe/Zagreb", "Central Europe Standard Time"},
    {"Europe/Bratislava", "Central European Standard Time"},
    {"Europe/Brussels", "Central European Standard Time"},
    {"Europe/Budapest", "Central European Standard Time"},
    {"Europe/Copenhagen", "Central European Standard Time"},
    {"Europe/Gibraltar", "Central European Standard Time"},
    {"Europe/Luxembourg", "Central European Standard Time"},
    {"Europe/Madrid", "Central European Standard Time"},
    {"Europe/Malta", "Central European Standard Time"},
    {"Europe/Monaco", "Central European Standard Time"},
    {"Europe/Oslo", "Central European Standard Time"},
    {"Europe/Paris", "Central European Standard Time"},
    {"Europe/Prague", "Central European Standard Time"},
    {"Europe/Tirane", "Central European Standard Time"},
    {"Europe/Vienna", "Central European Standard Time"},
    {"Europe/Warsaw", "Central European Standard Time"},
    {"Europe/Zurich", "Central European Standard Time"},
    {"Europe/Athens", "E. Europe Standard Time"},
    {"Europe/Bucharest", "E. Europe Standard Time"},
    {"Europe/Chisinau", "E. Europe Standard Time"},
    {"Europe/Helsinki", "E. Europe Standard Time"},
    {"Europe/Istanbul", "E. Europe Standard Time"},
    {"Europe/Kaliningrad", "E. Europe Standard Time"},
    {"Europe/Kiev", "E. Europe Standard Time"},
    {"Europe/Mariehamn", "E. Europe Standard Time"},
    {"Europe/Minsk", "E. Europe Standard Time"},
    {"Europe/Riga", "E. Europe Standard Time"},
    {"Europe/Simferopol", "E. Europe Standard Time"},
    {"Europe/Sofia", "E. Europe Standard Time"},
    {"Europe/Tallinn", "E. Europe Standard Time"},
    {"Europe/Uzhgorod", "E. Europe Standard Time"},
    {"Europe/Vilnius", "E. Europe Standard Time"},
    {"Europe/Zaporozhye", "E. Europe Standard Time"},
    {"Europe/Dublin", "GMT Standard Time"},
    {"Europe/Guernsey", "GMT Standard Time"},
    {"Europe/Isle_of_Man", "GMT Standard Time"},
    {"Europe/Jersey", "GMT Standard Time"},
    {"Europe/London", "GMT Standard Time"},
    {"Europe/Moscow", "Russian Standard Time"},
    {"Europe/Volgograd", "Russian Standard Time"},
    {"Europe/Amsterdam", "W. Europe Standard Time"},
    {"Europe/Berlin", "W. Europe Standard Time"},
    {"Europe/Lisbon", "W. Europe Standard Time"},
    {"Europe/Rome", "W. Europe Standard Time"},
    {"Europe/San_Marino", "W. Europe Standard Time"},
    {"Europe/Stockholm", "W. Europe Standard Time"},
    {"Europe/Vaduz", "W. Europe Standard Time"},
    {"Europe/Vatican", "W. Europe Standard Time"},
    {"America/New_York", "Eastern Standard Time"},
    {"America/Toronto", "Eastern Standard Time"},
    {"America/Chicago", "Central Standard Time"},
    {"America/Denver", "Mountain Standard Time"},
    {"America/Phoenix", "US Mountain Standard Time"},
    {"America/Los_Angeles", "Pacific Standard Time"},
    {"America/Mexico_City", "Central Standard Time (Mexico)"},
    {"America/Sao_Paulo", "E. South America Standard Time"},
    {"Asia/Kolkata", "India Standard Time"},
    {"Asia/Shanghai", "China Standard Time"},
    {"Asia/Singapore", "Malay Peninsula Standard Time"},
    {"Asia/Dubai", "Arabian Standard Time"},
    {"Asia/Jerusalem", "Middle East Standard Time"},
    {"Australia/Sydney", "AUS Eastern Standard Time"},
    {"Australia/Perth", "W. Australia Standard Time"},
    {"Africa/Casablanca", "Greenwich Standard Time"},
    {"Africa/Tripoli", "South Africa Standard Time"},
    {"Africa/Windhoek", "W. Central Africa Standard Time"},
    {"America/Adak", "Hawaiian Standard Time"},
    {"Pacific/Easter", "Central Standard Time (Mexico)"},
    {"Pacific/Efate", "Central Pacific Standard Time"},
    {"America/Metlakatla", ""},
    {"Antarctica/Macquarie", ""},
};

// The reverse table, complete and in its order.
const TPair FixedReverse[] = {
    {"Afghanistan Standard Time", "Asia/Kabul"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Arabic Standard Time", "Asia/Baghdad"},
    {"Arab Standard Time", "Asia/Kuwait"},
    {"Argentina Standard Time", "America/Argentina/Buenos_Aires"},
    {"Atlantic Standard Time", "America/Anguilla"},
    {"AUS Central Standard Time", "Australia/Darwin"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Azerbaijan Standard Time", "Asia/Baku"},
    {"Azores Standard Time", "America/Scoresbysund"},
    {"Bahia Standard Time", "America/Bahia"},
    {"Bangladesh Standard Time", "Asia/Dhaka"},
    {"Canada Central Standard Time", "America/Winnipeg"},
    {"Cape Verde Standard Time", "Atlantic/Cape_Verde"},
    {"Caucasus Standard Time", "Asia/Yerevan"},
    {"Cen. Australia Standard Time", "Australia/Adelaide"},
    {"Central America Standard Time", "America/Regina"},
    {"Central Asia Standard Time", "Asia/Almaty"},
    {"Central Brazilian Standard Time", "America/Manaus"},
    {"Central European Standard Time", "CET"},
    {"Central Europe Standard Time", "CET"},
    {"Central Pacific Standard Time", "Pacific/Norfolk"},
    {"Central Standard Time", "America/Regina"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Dateline Standard Time", "Etc/GMT+12"},
    {"E. Africa Standard Time", "Africa/Mogadishu"},
    {"Eastern Standard Time", "America/Atikokan"},
    {"E. Australia Standard Time", "Australia/Brisbane"},
    {"E. Europe Standard Time", "Europe/Helsinki"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"Ekaterinburg Standard Time", "Asia/Oral"},
    {"E. South America Standard Time", "America/Araguaina"},
    {"Fiji Standard Time", "Pacific/Fiji"},
    {"FLE Standard Time", "Europe/Helsinki"},
    {"Georgian Standard Time", "Asia/Tbilisi"},
    {"GMT Standard Time", "UTC"},
    {"Greenland Standard Time", "America/Godthab"},
    {"Greenwich Standard Time", "UTC"},
    {"GTB Standard Time", "Europe/Athens"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"India Standard Time", "Asia/Kolkata"},
    {"Iran Standard Time", "Asia/Tehran"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Jordan Standard Time", "Asia/Amman"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Kamchatka Standard Time", "Asia/Kamchatka"},
    {"Korea Standard Time", "Asia/Dili"},
    {"Magadan Standard Time", "Asia/Magadan"},
    {"Mauritius Standard Time", "Indian/Mauritius"},
    {"Mid-Atlantic Standard Time", "America/Noronha"},
    {"Middle East Standard Time", "Asia/Beirut"},
    {"Montevideo Standard Time", "America/Montevideo"},
    {"Morocco Standard Time", "Africa/Casablanca"},
    {"Mountain Standard Time", "America/Denver"},
    {"Mountain Standard Time (Mexico)", "America/Chihuahua"},
    {"Myanmar Standard Time", "Asia/Rangoon"},
    {"Namibia Standard Time", "Africa/Windhoek"},
    {"N. Central Asia Standard Time", "Asia/Novosibirsk"},
    {"Nepal Standard Time", "Asia/Kathmandu"},
    {"Newfoundland Standard Time", "America/Caracas"},
    {"New Zealand Standard Time", "Antarctica/McMurdo"},
    {"North Asia East Standard Time", "Asia/Brunei"},
    {"North Asia Standard Time", "Asia/Krasnoyarsk"},
    {"Pacific SA Standard Time", "Atlantic/Stanley"},
    {"Pacific Standard Time", "America/Dawson"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"Paraguay Standard Time", ""},
    {"Romance Standard Time", "Europe/Brussels"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"SA Eastern Standard Time", "America/Cayenne"},
    {"Samoa Standard Time", "Pacific/Midway"},
    {"SA Pacific Standard Time", "America/Bogota"},
    {"SA Western Standard Time", "America/Cuiaba"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"South Africa Standard Time", "Africa/Blantyre"},
    {"Sri Lanka Standard Time", "Asia/Colombo"},
    {"Syria Standard Time", "Asia/Damascus"},
    {"Taipei Standard Time", "Asia/Taipei"},
    // "Australia/Currie" is no zone of its own in the tz database any more.
    {"Tasmania Standard Time", "Australia/Hobart"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"Tonga Standard Time", "Pacific/Tongatapu"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Ulaanbaatar Standard Time", "Asia/Ulaanbaatar"},
    {"US Eastern Standard Time", "America/New_York"},
    {"US Mountain Standard Time", "America/Denver"},
    {"UTC", "UTC"},
    {"UTC-02", "America/Noronha"},
    {"UTC-11", "Pacific/Midway"},
    {"UTC+12", "Pacific/Auckland"},
    {"Venezuela Standard Time", "America/Caracas"},
    {"Vladivostok Standard Time", "Asia/Vladivostok"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"W. Central Africa Standard Time", "Africa/Bangui"},
    {"West Asia Standard Time", "Asia/Karachi"},
    {"West Pacific Standard Time", "Pacific/Guam"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Yakutsk Standard Time", "Asia/Yakutsk"},
};

// Windows names that are no value of the forward table: the reverse table alone
// knows them. A generated name whose CLDR zone is one of these takes the value
// of a fixed entry of its territory that keeps the same offsets.
const char* const ExcludedForward[] = {"Romance Standard Time"};

// Areas whose further names come from the zone data (Europe is fixed).
const char* const GeneratedAreas[] = {"Africa",   "America",   "Antarctica", "Arctic", "Asia",
                                      "Atlantic", "Australia", "Indian",     "Pacific"};

bool IsExcludedForward(const QString& AWindowsName) {
  for (const char* name : ExcludedForward)
    if (AWindowsName == QLatin1String(name)) return true;
  return false;
}

// Every name that the tz database links to or from AName.
QStringList Aliases(const QString& AName, const QMultiMap<QString, QString>& ALinks) {
  QStringList result = ALinks.values(AName);
  for (auto it = ALinks.cbegin(); it != ALinks.cend(); ++it)
    if (it.value() == AName && !result.contains(it.key())) result.append(it.key());
  return result;
}

// True when both zones keep the same offset from UTC at every sample of the
// years around the time of generation.
bool SameOffsets(const QTimeZone& AZone, const QTimeZone& AOther) {
  const QDateTime from(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
  for (int hours = 0; hours < 3 * 366 * 24; hours += 6) {
    const QDateTime at = from.addSecs(qint64(hours) * 3600);
    if (AZone.offsetFromUtc(at) != AOther.offsetFromUtc(at)) return false;
  }
  return true;
}

// The Windows key name of AName: CLDR's entry for the name itself, else for one
// of its link names, else the Windows zone of the same territory that keeps the
// same offsets (CLDR lists zones by territory). Empty when none of these holds.
QString WindowsIdOf(const QString& AName, const QMultiMap<QString, QString>& ALinks,
                    const QList<QByteArray>& AWindowsIds) {
  QByteArray id = QTimeZone::ianaIdToWindowsId(AName.toLatin1());
  if (!id.isEmpty()) return QString::fromLatin1(id);
  for (const QString& alias : Aliases(AName, ALinks)) {
    id = QTimeZone::ianaIdToWindowsId(alias.toLatin1());
    if (!id.isEmpty()) return QString::fromLatin1(id);
  }
  const QTimeZone zone(AName.toLatin1());
  if (!zone.isValid() || zone.territory() == QLocale::AnyTerritory) return {};
  QStringList matches;
  for (const QByteArray& windowsId : AWindowsIds)
    for (const QByteArray& ianaId : QTimeZone::windowsIdToIanaIds(windowsId, zone.territory()))
      if (SameOffsets(zone, QTimeZone(ianaId)) && !matches.contains(QString::fromLatin1(windowsId)))
        matches.append(QString::fromLatin1(windowsId));
  if (matches.size() != 1) return {};
  return matches.first();
}

// The value of the fixed forward entries of AName's territory whose zones keep
// the same offsets; empty when they give none or more than one.
QString FixedValueOfSameZone(const QString& AName) {
  const QTimeZone zone(AName.toLatin1());
  QStringList matches;
  for (const TPair& p : FixedForward) {
    const QTimeZone fixed(p.Key);
    const QString value = QString::fromLatin1(p.Value);
    if (value.isEmpty() || fixed.territory() != zone.territory() || !SameOffsets(zone, fixed))
      continue;
    if (!matches.contains(value)) matches.append(value);
  }
  return matches.size() == 1 ? matches.first() : QString();
}

// The Olson name of a reverse entry: as given, unless its zone keeps other
// offsets than CLDR's zone of the Windows name for territory "001". An empty
// value (no zone) and a Windows name that CLDR does not know stay as given.
QString ReverseValue(const TPair& AEntry) {
  const QString olson = QString::fromLatin1(AEntry.Value);
  const QByteArray cldr = QTimeZone::windowsIdToDefaultIanaId(AEntry.Key);
  if (olson.isEmpty() || cldr.isEmpty()) return olson;
  const QTimeZone zone(olson.toLatin1());
  if (zone.isValid() && SameOffsets(zone, QTimeZone(cldr))) return olson;
  return QString::fromLatin1(cldr);
}

QString Quoted(const QString& AText) {
  return QLatin1Char('"') + AText + QLatin1Char('"');
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString outName = args.size() > 1 ? args.at(1) : QStringLiteral("TimezoneTable.cpp");
  const QString ziName =
      args.size() > 2 ? args.at(2) : QStringLiteral("/usr/share/zoneinfo/tzdata.zi");

  // Link lines of the tz database: link name -> target, both ways usable.
  QMultiMap<QString, QString> links;
  QString tzVersion;
  QFile zi(ziName);
  if (!zi.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(ziName));
    return 1;
  }
  while (!zi.atEnd()) {
    const QString line = QString::fromUtf8(zi.readLine()).trimmed();
    if (line.startsWith(QLatin1String("# version "))) tzVersion = line.mid(10);
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 3 && parts.at(0) == QLatin1String("L"))
      links.insert(parts.at(2), parts.at(1));
  }

  QMap<QString, QString> forward;  // sorted by Olson name
  for (const TPair& p : FixedForward) {
    if (forward.contains(QString::fromLatin1(p.Key))) {
      std::fprintf(stderr, "duplicate fixed entry %s\n", p.Key);
      return 1;
    }
    forward.insert(QString::fromLatin1(p.Key), QString::fromLatin1(p.Value));
  }

  // Every Windows key name that CLDR knows.
  QList<QByteArray> windowsIds;
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
    const QByteArray windowsId = QTimeZone::ianaIdToWindowsId(id);
    if (!windowsId.isEmpty() && !windowsIds.contains(windowsId)) windowsIds.append(windowsId);
  }
  std::sort(windowsIds.begin(), windowsIds.end());

  QStringList skipped;
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
    const QString name = QString::fromLatin1(id);
    const QString area = name.section(QLatin1Char('/'), 0, 0);
    bool generated = false;
    for (const char* a : GeneratedAreas) generated = generated || area == QLatin1String(a);
    if (!generated || !name.contains(QLatin1Char('/')) || forward.contains(name)) continue;
    QString windowsId = WindowsIdOf(name, links, windowsIds);
    if (IsExcludedForward(windowsId)) windowsId = FixedValueOfSameZone(name);
    if (windowsId.isEmpty()) {
      skipped.append(name);
      continue;
    }
    forward.insert(name, windowsId);
  }

  QFile out(outName);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(outName));
    return 1;
  }
  QTextStream s(&out);
  s << "// Generated by outlook/tzgen/GenTimezoneTable.cpp from the CLDR Windows zone\n"
       "// mapping of Qt "
    << QT_VERSION_STR << " and the tz database " << tzVersion
    << ". Do not edit by hand;\n"
       "// change the generator and run it again.\n\n"
       "#include \"TimezoneTable.h\"\n\n"
       "const TTimezoneTableEntry TimezoneForwardTable[] = {\n";
  QMap<QString, int> perArea;
  QSet<QString> windowsNames;
  for (auto it = forward.cbegin(); it != forward.cend(); ++it) {
    s << "    {" << Quoted(it.key()) << ", " << Quoted(it.value()) << "},\n";
    perArea[it.key().section(QLatin1Char('/'), 0, 0)]++;
    if (!it.value().isEmpty()) windowsNames.insert(it.value());
  }
  s << "};\nconst int TimezoneForwardCount = static_cast<int>(std::size(TimezoneForwardTable));\n\n"
       "const TTimezoneTableEntry TimezoneReverseTable[] = {\n";
  QStringList replaced;
  for (const TPair& p : FixedReverse) {
    const QString olson = ReverseValue(p);
    if (olson != QLatin1String(p.Value))
      replaced.append(QStringLiteral("%1: %2 -> %3").arg(p.Key, p.Value, olson));
    s << "    {" << Quoted(QString::fromLatin1(p.Key)) << ", " << Quoted(olson) << "},\n";
  }
  s << "};\nconst int TimezoneReverseCount = static_cast<int>(std::size(TimezoneReverseTable));\n";

  std::fprintf(stderr, "forward %d entries, %d distinct Windows names; reverse %d entries\n",
               static_cast<int>(forward.size()), static_cast<int>(windowsNames.size()),
               static_cast<int>(std::size(FixedReverse)));
  for (auto it = perArea.cbegin(); it != perArea.cend(); ++it)
    std::fprintf(stderr, "  %s: %d\n", qPrintable(it.key()), it.value());
  for (const QString& line : replaced)
    std::fprintf(stderr, "reverse entry replaced by CLDR's zone: %s\n", qPrintable(line));
  if (!skipped.isEmpty())
    std::fprintf(stderr, "without a Windows name (left out): %s\n",
                 qPrintable(skipped.join(QLatin1Char(' '))));
  return 0;
}
