#pragma once

// What each row of the tester shows for a check's result: the texts of its
// edits, which of them show a problem, and the row's verdict. Built in the
// user's language (GetLangText) when a result is shown; the window paints it
// and the terminal mode prints it as one line.

#include <QString>
#include <QStringList>
#include <vector>

#include "ProbeChecks.h"

struct TProbeEdit {
  QString Text;
  bool Ok = false;
};

struct TProbeRow {
  bool Shown = false;  // false while the check has not run (or was skipped)
  bool Ok = false;
  std::vector<TProbeEdit> Edits;  // in the order of EditLabels
};

// Number of checks, and the labels of each check's edits (check 1 to 4).
inline constexpr int ProbeCheckCount = 4;
QStringList EditLabels(int ACheck);

// "Ok" or "Problem".
QString ResultText(bool AOk);

TProbeRow InstallationRow(const TProbeChecks& AChecks);
TProbeRow OutlookLogonRow(int ACode, const QString& AFolderName);
TProbeRow OutlookAccessRow(int ACode);
TProbeRow InternetRow(bool AInternetOk, int AServerCode, const QString& AServer);

// One line: the check's number, its result and "label: text" of every edit,
// separated by " | "; a check that did not run gives its number and "Skipped".
QString FormatRowLine(int ACheck, const QString& AResult, const QStringList& ALabels,
                      const QStringList& ATexts);
QString FormatRowLine(int ACheck, const TProbeRow& ARow);
