// What each outcome of the Outlook access check shows, in both languages.

#include <gtest/gtest.h>

#include "../common/TestAppFolder.h"
#include "ProbeRows.h"

namespace {

struct TAccessCase {
  int Code;
  QStringList English;
  QStringList German;
  int FirstProblem;  // index of the first edit that shows the problem (4: none)
};

// Access codes 0 to 5 each give a row with four edits, checked in both languages.
TEST(ProbeRows, EachStageOfTheAccessCheckHasItsTextsAndColours) {
  const TAccessCase cases[] = {
      {0, {"Ok", "Ok", "Ok", "Ok"}, {"Ok", "Ok", "Ok", "Ok"}, 4},
      {1, {"Gets blocked!", "", "", ""}, {"Wird blockiert!", "", "", ""}, 0},
      {2,
       {"Ok", "Direkt access gets blocked!", "", ""},
       {"Ok", "Direkter Zugriff wird blockiert!", "", ""},
       1},
      {3, {"Ok", "DLL gets blocked!", "", ""}, {"Ok", "DLL wird blockiert!", "", ""}, 1},
      {4, {"Ok", "Ok", "Gets blocked!", ""}, {"Ok", "Ok", "Wird blockiert!", ""}, 2},
      {5, {"Ok", "Ok", "Ok", "Gets blocked!"}, {"Ok", "Ok", "Ok", "Wird blockiert!"}, 3},
  };
  TTestAppFolder app;
  for (const TAccessCase& c : cases) {
    for (int language : {1, 2}) {
      // The language is set before the row is built, since the row's texts follow the language at
      // that point.
      Settings().Language = language;
      const TProbeRow row = OutlookAccessRow(c.Code);
      SCOPED_TRACE(testing::Message() << "code " << c.Code << ", language " << language);
      EXPECT_TRUE(row.Shown);
      // Only code 0 gives an Ok row; every other code marks the row as a problem.
      EXPECT_EQ(row.Ok, c.Code == 0);
      ASSERT_EQ(row.Edits.size(), 4u);
      const QStringList& texts = language == 1 ? c.English : c.German;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row.Edits[i].Text, texts[i]) << "edit " << i;
        // For code 4, for example, edits 0 and 1 are Ok, edit 2 shows the block and edit 3 stays
        // empty and not Ok.
        EXPECT_EQ(row.Edits[i].Ok, i < c.FirstProblem) << "edit " << i;
      }
    }
  }
}

TEST(ProbeRows, LinesNameEveryEditAndTheSkippedChecks) {
  TTestAppFolder app;
  Settings().Language = 2;
  // A row line is the check number, the verdict, then each label and text joined by " | ".
  EXPECT_EQ(FormatRowLine(4, InternetRow(false, 2, QStringLiteral("example.org:81"))),
            QStringLiteral("4 Problem | Internet Verbindung: Internetverbindung gescheitert! | "
                           "Server: Verbindung zu example.org:81 gescheitert!"));
  // A default row formats as the skipped line in the current language.
  EXPECT_EQ(FormatRowLine(3, TProbeRow()), QStringLiteral("3 Übersprungen"));
  Settings().Language = 1;
  // olcFolderFailed shows the blocked-access text and leaves the testing folder empty.
  EXPECT_EQ(FormatRowLine(2, OutlookLogonRow(olcFolderFailed, QString())),
            QStringLiteral("2 Problem | Outlook Installation: Outlook access is blocked | "
                           "Testing Folder: "));
}

}  // namespace
