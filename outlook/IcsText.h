#pragma once

// What the calendar files' readers share: texts of libical and the fields
// that events and tasks carry alike.

#include <QString>

#include <libical/ical.h>

#include <memory>

struct TIcsComponentDeleter {
  void operator()(icalcomponent* AComponent) const { icalcomponent_free(AComponent); }
};
using TIcsComponentPtr = std::unique_ptr<icalcomponent, TIcsComponentDeleter>;

// A text of libical (UTF-8; none for null).
QString IcsText(const char* AText);
// Outlook's texts break lines with CR LF; calendar files with LF.
QString IcsWithCrLf(const QString& AText);
// The component's categories (every CATEGORIES property, split at commas),
// joined as Outlook keeps them ("; ").
QString IcsCategories(icalcomponent* AComponent);
// Outlook's sensitivity of the component's CLASS: 2 private, 3 confidential,
// else 0.
int IcsSensitivity(icalcomponent* AComponent);
// The component's summary and UID, as errors name an event or a task.
QString IcsComponentName(icalcomponent* AComponent);
