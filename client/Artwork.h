#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own pictures, drawn from the SVG files of the resource
// ":/art" (names without extension: "calvero", "synchronize", "add",
// "settings", "calendar", "contact", "task", "oneway", "twoway").
QIcon ArtIcon(const QString& AName);
// The picture at ASize device-independent pixels, sharp on a screen of
// ADevicePixelRatio.
QPixmap ArtPixmap(const QString& AName, const QSize& ASize, qreal ADevicePixelRatio);
