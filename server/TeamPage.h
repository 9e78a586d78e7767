#pragma once

#include <QString>

#include "ServerStore.h"

struct TTeamPage {
  int Status = 200;
  QString Html;
};

// The page that the client opens in the browser ("Enter team"): the team's
// name and what it holds, only for a token of that team.
TTeamPage BuildTeamPage(TServerStore& AStore, const QString& ATeamIdent, const QString& AToken);
