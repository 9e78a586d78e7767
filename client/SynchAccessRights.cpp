/*
 * Implements the access-rights dialog. The incoming access string is parsed into a name=value
 * list. Each group in the group list gets a combo box, set from that group's two-character rights
 * value. GetUserAccess reads the boxes back into a string in the same format. The boxes are found
 * again by an object name built from the group identifier, so no separate list of boxes is kept.
 */
#include "SynchAccessRights.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Settings.h"

namespace {

// The framework's delimited-text writer: an entry holding a blank, a comma or
// a double quote is quoted, with inner double quotes doubled.
QString DelimitedEntry(const QString& AEntry) {
  // For example, ab stays ab, a b becomes "a b", and x"y becomes "x""y".
  if (!AEntry.contains(QLatin1Char(' ')) && !AEntry.contains(QLatin1Char(',')) &&
      !AEntry.contains(QLatin1Char('"')))
    return AEntry;
  QString quoted = AEntry;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The access string as a name=value list: only "," separates entries, and an
// entry in double quotes may hold commas.
std::unique_ptr<TNameValueList> ParseAccess(const QString& AText) {
  auto list = std::make_unique<TNameValueList>();
  QStringList entries;
  QString current;
  bool quoted = false;
  // Scans one character at a time. Inside quotes, a doubled quote adds one quote; any other quote
  // toggles quoting; a comma outside quotes ends the entry. For example, a=10,"b,c=11" gives the
  // entries a=10 and b,c=11.
  for (int i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == QLatin1Char('"')) {
      if (quoted && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('"')) {
        current += c;
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == QLatin1Char(',') && !quoted) {
      entries << current;
      current.clear();
    } else {
      current += c;
    }
  }
  // Empty text gives no entries at all, but a trailing comma, as in a=10, gives a last entry that
  // is empty.
  if (!current.isEmpty() || !entries.isEmpty()) entries << current;
  for (const QString& entry : entries) {
    // The entry is split at its first =, so a value may contain =; an entry without = gets an
    // empty value.
    const int eq = entry.indexOf(QLatin1Char('='));
    if (eq < 0)
      list->Append(entry, QString());
    else
      list->Append(entry.left(eq), entry.mid(eq + 1));
  }
  return list;
}

}  // namespace

TFormAccess::TFormAccess(QWidget* AOwner, const TNameValueList* AGroupNames,
                         const QString& AAccessString)
    : QDialog(AOwner), fGroupNames(AGroupNames), fAccess(ParseAccess(AAccessString)) {
  auto T = [](const char* AEnglish, const char* AGerman) {
    return GetLangText(QString::fromUtf8(AEnglish), QString::fromUtf8(AGerman));
  };
  setObjectName(QStringLiteral("FormAccess"));
  setWindowTitle(T("Edit Access Rights ", "Berechtigungen anpassen"));
  setFixedSize(317, 335);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  TabControlGroups = new QTabWidget(this);
  TabControlGroups->setObjectName(QStringLiteral("TabControlGroups"));
  layout->addWidget(TabControlGroups, 1);
  auto* tab = new QWidget();
  TabControlGroups->addTab(tab, T("Access Rights", "Berechtigungen"));
  auto* tabLayout = new QVBoxLayout(tab);
  tabLayout->setContentsMargins(6, 6, 6, 6);
  LabelTitle = new QLabel(T("What access rights should be given to new entries in vandora?",
                            "Welche Berechtigungen sollen neue Einträge in vandora erhalten?"),
                          tab);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  LabelTitle->setWordWrap(true);
  tabLayout->addWidget(LabelTitle);

  ScrollBoxGroups = new QScrollArea(tab);
  ScrollBoxGroups->setObjectName(QStringLiteral("ScrollBoxGroups"));
  ScrollBoxGroups->setFrameShape(QFrame::NoFrame);
  ScrollBoxGroups->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBoxGroups->setFocusPolicy(Qt::StrongFocus);
  tabLayout->addWidget(ScrollBoxGroups, 1);
  auto* lines = new QWidget();
  // A null group list gives a dialog with no lines.
  const int count = fGroupNames ? fGroupNames->Count() : 0;
  for (int i = 0; i < count; ++i) {
    const auto& group = fGroupNames->At(i);
    auto* label = new QLabel(group.Value + QLatin1Char(':'), lines);
    label->setToolTip(group.Value);
    // The lines are 27 pixels apart: group i has its label at y = 27i + 13 and its combo box at y
    // = 27i + 10, so for i = 2 they are at 67 and 64.
    label->setGeometry(10, i * 27 + 13, 94, 17);
    auto* box = new QComboBox(lines);
    // The object name carries the group identifier, and GetUserAccess finds the box by that name.
    box->setObjectName(QStringLiteral("ComboBoxGroup") + group.Name);
    box->setEditable(false);
    box->addItem(T("No Rights", "Keine Rechte"));
    box->addItem(T("View", "Betrachten"));
    box->addItem(T("View and Change", "Betrachten und Ändern"));
    const QString rights = fAccess->Value(group.Name);
    // Only 00 maps to No Rights and only 10 maps to View; any other value, including an empty one,
    // shows View and Change.
    box->setCurrentIndex(rights == QLatin1String("00") ? 0 : rights == QLatin1String("10") ? 1 : 2);
    box->setGeometry(108, i * 27 + 10, 172, 23);
  }
  // The minimum height is count × 27 + 16 so the area can scroll down to the last line; for 5
  // groups that is 151 pixels.
  lines->setMinimumSize(280, count * 27 + 16);
  ScrollBoxGroups->setWidget(lines);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ButtonOk = new QPushButton(QStringLiteral("OK"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton(T("Cancel", "Abbrechen"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);
  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormAccess::~TFormAccess() = default;

void TFormAccess::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  // The scroll area takes the focus on every show, rather than the first combo box.
  ScrollBoxGroups->setFocus();
}

QString TFormAccess::GetUserAccess() const {
  QStringList entries;
  const int count = fGroupNames ? fGroupNames->Count() : 0;
  for (int i = 0; i < count; ++i) {
    const QString id = fGroupNames->At(i).Name;
    const auto* box = findChild<QComboBox*>(QStringLiteral("ComboBoxGroup") + id);
    if (!box) continue;
    // Indexes 0, 1 and 2 map back to 00, 10 and 11, the reverse of the mapping in the constructor.
    static const char* const kRights[] = {"=00", "=10", "=11"};
    const int index = box->currentIndex();
    // An index of -1, meaning no current item, skips the group.
    if (index < 0 || index > 2) continue;
    // DelimitedEntry quotes an identifier that holds a blank, a comma or a quote, so ParseAccess
    // reads it back as one entry.
    entries << DelimitedEntry(id + QLatin1String(kRights[index]));
  }
  return entries.join(QLatin1Char(','));
}
