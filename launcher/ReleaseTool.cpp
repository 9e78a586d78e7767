// calvero-release: the distributor's tool for release folders.
//   calvero-release version-file --module FILE --version TEXT [--notes FILE] --out FILE
//     writes the version file of a module: version, MD5, separator, English
//     notes, separator, German notes. The notes file holds the English notes,
//     a line "---" and the German notes.
//   calvero-release pack --stub FILE --out FILE FILE...
//     writes a setup program: the stub "calvero-setup" with the files appended.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <cstdio>

#include "CalveroError.h"
#include "SetupPackage.h"
#include "TextFile.h"
#include "VersionFile.h"

namespace {
// In the notes file, the first line equal to this switches from English to German notes. Any later
// equal line stays in the German notes as text.
const QString NotesSeparator = QStringLiteral("---");
// Separates the version file's header from the English notes, and those from the German notes. No
// notes line may therefore equal it.
const QString VersionFileSeparator = QStringLiteral("--------");

struct TArguments {
  QMap<QString, QString> Options;
  QStringList Files;
};

// Every argument starting with -- must name an option from AOptions and takes the next argument as
// its value; all others are files. A repeated option keeps its last value. Example: "--out a x y"
// gives out=a and files x, y.
TArguments Parse(const QStringList& AArgs, const QStringList& AOptions) {
  TArguments parsed;
  for (qsizetype i = 0; i < AArgs.size(); ++i) {
    const QString& arg = AArgs[i];
    if (arg.startsWith(QStringLiteral("--"))) {
      const QString name = arg.mid(2);
      if (!AOptions.contains(name) || i + 1 >= AArgs.size())
        throw ECalveroError(QStringLiteral("unknown option or missing value: ") + arg);
      parsed.Options[name] = AArgs[++i];
    } else {
      parsed.Files << arg;
    }
  }
  return parsed;
}

QString Required(const TArguments& AArgs, const QString& AName) {
  const QString value = AArgs.Options.value(AName);
  // An option given with an empty value counts as missing.
  if (value.isEmpty()) throw ECalveroError(QStringLiteral("--%1 is required").arg(AName));
  return value;
}

void WriteModuleVersionFile(const TArguments& AArgs) {
  const QString module = Required(AArgs, QStringLiteral("module"));
  const QString version = Required(AArgs, QStringLiteral("version"));
  // An empty checksum is taken to mean the module could not be read.
  const QString checksum = FileMD5(module);
  if (checksum.isEmpty()) throw ECalveroError(QStringLiteral("Cannot read ") + module);
  if (version.contains(QLatin1Char('\n')) || version.contains(QLatin1Char('\r')))
    throw ECalveroError(QStringLiteral("The version must be one line"));
  QStringList english, german;
  const QString notes = AArgs.Options.value(QStringLiteral("notes"));
  if (!notes.isEmpty()) {
    bool inGerman = false;
    for (const QString& line : ReadTextLines(notes, TTextEncoding::Utf8)) {
      if (!inGerman && line == NotesSeparator) {
        inGerman = true;
        continue;
      }
      if (line == VersionFileSeparator)
        throw ECalveroError(QStringLiteral("A line of the notes equals the separator ") +
                            VersionFileSeparator);
      (inGerman ? german : english) << line;
    }
  }
  WriteTextLines(Required(AArgs, QStringLiteral("out")),
                 QStringList{version, checksum, VersionFileSeparator} + english +
                     QStringList{VersionFileSeparator} + german,
                 TTextEncoding::Utf8,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
}

void Pack(const TArguments& AArgs) {
  QList<TSetupFile> files;
  for (const QString& path : AArgs.Files) {
    const QFileInfo info(path);
    if (!info.isFile()) throw ECalveroError(QStringLiteral("Not a file: ") + path);
    // Executable sources get execute bits for everyone in the package; other files are stored as
    // 0644.
    const bool executable = info.isExecutable();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
      permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // Only the base name is packed. Two sources with the same name in different folders are
    // therefore refused as duplicates by WriteSetupPackage.
    files << TSetupFile{info.fileName(), info.absoluteFilePath(), permissions};
  }
  if (files.isEmpty()) throw ECalveroError(QStringLiteral("No files to pack"));
  WriteSetupPackage(Required(AArgs, QStringLiteral("stub")), files,
                    Required(AArgs, QStringLiteral("out")));
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // The first argument picks the command; Parse sees only the arguments after it, and version-file
  // ignores any positional ones.
  const QStringList args = app.arguments().mid(1);
  try {
    if (args.value(0) == QStringLiteral("version-file")) {
      WriteModuleVersionFile(
          Parse(args.mid(1), {QStringLiteral("module"), QStringLiteral("version"),
                              QStringLiteral("notes"), QStringLiteral("out")}));
    } else if (args.value(0) == QStringLiteral("pack")) {
      Pack(Parse(args.mid(1), {QStringLiteral("stub"), QStringLiteral("out")}));
    } else {
      std::fputs(
          "usage: calvero-release version-file --module FILE --version TEXT [--notes FILE] "
          "--out FILE\n"
          "       calvero-release pack --stub FILE --out FILE FILE...\n",
          stderr);
      // Exit codes: 2 for usage, 1 for an error raised by a command, 0 otherwise.
      return 2;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calvero-release: %s\n", qPrintable(ErrorMessage(e)));
    return 1;
  }
}
