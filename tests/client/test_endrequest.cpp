// The launcher's request that the client end before an update, over the
// single-instance channel, while a run is going on: the run is finished
// first, and a request that the launcher withdraws keeps the client.
#include <QSignalSpy>
#include <QToolButton>

#include "../engine/EngineHarness.h"
#include "CheckPrevious.h"
#include "ClientFixture.h"
#include "ConnectionSetup.h"
#include "Main.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchManager.h"

namespace {

const QString kPassword = QStringLiteral("pw-Demo-4711");

class EndRequest : public ClientTest {
 protected:
  void SetUp() override {
    TTempStore::Loader();
    const QString team =
        fServer.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"), kPassword);
    // Every answer takes a while, so that the run lasts.
    fServer.Start({QStringLiteral("--delay-ms"), QStringLiteral("300")});
    IRDOSessionPtr session = fStore.NewSession();
    IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
    InitAppFolder();
    LoadSettings();
    Settings().AutoMode = 0;
    TLoginInput input;
    input.Server = fServer.Host();
    input.ServerType = ServerTypeVandora;
    input.Team = team;
    input.UserName = QStringLiteral("alice");
    input.Password = kPassword;
    const TLoginResult login = CheckLogin(input);
    ASSERT_TRUE(login.Success) << login.Error.toStdString();
    TCalendarConnection c;
    c.Server = login.Server;
    c.ServerType = login.ServerType;
    c.TeamID = login.TeamID;
    c.TeamName = login.TeamName;
    c.AutoLogin = login.AutoLogin;
    c.UserName = login.UserName;
    c.Category = QStringLiteral("Demo Team");
    SaveCalendarConnection(calendar.get(), c);

    fManager = std::make_unique<TSynchManager>();
    fManager->LogOnOutlook();
    fForm = std::make_unique<TFormMainCalvero>(*fManager);
  }

  void TearDown() override {
    if (fManager) WaitFor([&] { return fManager->RunningThreads() == 0; });
    fForm.reset();
    fManager.reset();
  }

  TTempStore fStore;
  TServerProcess fServer;
  std::unique_ptr<TSynchManager> fManager;
  std::unique_ptr<TFormMainCalvero> fForm;
};

TEST_F(EndRequest, TheRunFinishesFirstAndAWithdrawnRequestKeepsTheClient) {
  for (const bool withdrawn : {false, true}) {
    SCOPED_TRACE(withdrawn ? "withdrawn" : "held");
    QSignalSpy exits(fForm.get(), &TFormMainCalvero::ExitRequested);
    QSignalSpy finished(fManager.get(), &TSynchManagerCore::RunFinished);
    fForm->BtnSynch->click();
    ASSERT_TRUE(fManager->BlockReasonCreated()) << "no run";
    auto request = std::make_unique<TEndRequest>(MainWindowClassName);
    ASSERT_TRUE(request->Send());
    // The request arrives while the run goes on: nothing ends yet.
    ASSERT_TRUE(WaitFor([&] { return fForm->IsShutdownRequested(); }, 10000));
    EXPECT_TRUE(fManager->BlockReasonCreated());
    EXPECT_EQ(exits.count(), 0);
    if (withdrawn) {
      // The launcher gave up waiting.
      request.reset();
      ASSERT_TRUE(WaitFor([&] { return !fForm->IsShutdownRequested(); }, 10000));
    }
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; })) << "the run did not end";
    EXPECT_EQ(WaitFor([&] { return exits.count() > 0; }, 2000), !withdrawn);
  }
}

}  // namespace
