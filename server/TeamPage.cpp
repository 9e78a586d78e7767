/*
 * Builds the HTML page for one team. The team ident and token are checked through the store's
 * Authenticate; if that fails, the answer is 403 with a fixed page. Otherwise the answer is 200
 * with the team's name and ident, the signed-in user, and the count of live entries for each of
 * the three kinds.
 */
#include "TeamPage.h"

namespace {

// The title is HTML-escaped here, but the body goes in as given, so each caller escapes the parts
// of its body.
QString Page(const QString& ATitle, const QString& ABody) {
  return QStringLiteral(
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
             "<body>\n%2</body></html>\n")
      .arg(ATitle.toHtmlEscaped(), ABody);
}

}  // namespace

TTeamPage BuildTeamPage(TServerStore& AStore, const QString& ATeamIdent, const QString& AToken) {
  const auto session = AStore.Authenticate(ATeamIdent, AToken);
  if (!session)
    return {403, Page(QStringLiteral("Access denied"),
                      QStringLiteral("<h1>Access denied</h1>\n<p>Please log in to the team "
                                     "again.</p>\n"))};
  const TTeam& team = session->Team;
  QString body = QStringLiteral("<h1>%1</h1>\n<p>Team %2, signed in as %3.</p>\n<ul>\n")
                     .arg(team.Name.toHtmlEscaped(), team.Ident.toHtmlEscaped(),
                          session->User.Name.toHtmlEscaped());
  for (TEntryKind kind : {ekCalendar, ekContacts, ekTasks})
    body += QStringLiteral("<li>%1: %2</li>\n")
                .arg(EntryKindName(kind))
                .arg(AStore.CountLiveEntries(team.Id, kind));
  body += QStringLiteral("</ul>\n");
  return {200, Page(team.Name, body)};
}
