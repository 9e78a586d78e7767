#include "AppFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <vector>

#include "CalveroError.h"

namespace {
// The home folder of the user's account, as the user database names it.
QString AccountHomeFolder() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return {};
  return QFile::decodeName(found->pw_dir);
}

// The user's profile folder: $HOME, or the account's home folder when HOME is
// unset or empty (a missing HOME must not turn into the file-system root).
QString ProfileFolder() {
  const QString home = qEnvironmentVariable("HOME");
  return home.isEmpty() ? AccountHomeFolder() : home;
}

bool IsExistingFolder(const QString& APath) {
  return !APath.isEmpty() && QDir::isAbsolutePath(APath) && QFileInfo(APath).isDir();
}

QString ResolveAppFolder() {
  QString overridden = qEnvironmentVariable("CALVERO_APPFOLDER");
  if (!overridden.isEmpty()) {
    QString path = QDir::cleanPath(QDir(overridden).absolutePath());
    return path + QLatin1Char('/');
  }
  QString base = ProfileFolder();
  if (!IsExistingFolder(base)) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without any existing folder the path stays under the profile folder, so
    // that nothing lands in the working directory; InitAppFolder reports it.
    if (IsExistingFolder(documents) || !QDir::isAbsolutePath(base)) base = documents;
  }
  return QDir(QDir::cleanPath(base)).filePath(QStringLiteral(".Calvero")) + QLatin1Char('/');
}
}  // namespace

QString AppFolder() {
  return ResolveAppFolder();
}

void InitAppFolder() {
  const QString folder = ResolveAppFolder();
  const QFileInfo info(folder.chopped(1));
  if (info.isDir()) return;
  // One level only, as the folder lives directly in the profile.
  // Created private at once (no moment with the umask's permissions).
  QDir parent(info.absolutePath());
  if (!parent.exists() ||
      !parent.mkdir(info.fileName(),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw EInOutError(QStringLiteral("Cannot create the application folder \"%1\": %2")
                          .arg(folder, parent.exists()
                                           ? QStringLiteral("it cannot be made there")
                                           : QStringLiteral("neither the home folder nor the "
                                                            "documents folder exists")));
}
