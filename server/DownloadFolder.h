#pragma once

#include <QString>
#include <optional>

// The files below "/vd/download/": only plain names of regular files that lie
// inside the folder (no sub-folders, no hidden files, no links leading out).
class TDownloadFolder {
 public:
  explicit TDownloadFolder(const QString& AFolder);
  // The full path of the file, or nothing when the name is not served.
  std::optional<QString> Locate(const QString& AName) const;
  // The content type of a file name.
  static QString ContentType(const QString& AName);

 private:
  QString fFolder;  // canonical, empty when not configured
};
