#pragma once

#include <QDate>
#include <QString>

class TServerStore;

// A demo team with one user, two groups, a profile for all three kinds and a
// few appointments (around AToday, among them a weekly series with one deleted
// and one changed occurrence), contacts and tasks. Returns the team identifier.
QString SeedDemo(TServerStore& AStore, const QString& ATeamName, const QString& AUserName,
                 const QString& APassword, const QString& AEMail, const QDate& AToday);
