#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class TEndRequest;

// The launcher's window "Calvero Online Update". It stays invisible unless it
// has something to show: the update offer, an error, or (in update mode) the
// note that no update exists. Its work is a chain of queued steps, posted to
// itself like window messages.
class TStartupMain : public QWidget {
  Q_OBJECT
 public:
  // The steps, by their message numbers.
  enum : int {
    WM_VerifyModule = 0x0401,
    WM_CheckUpdate = 0x0402,
    WM_StartClient = 0x0403,
    WM_StartSetup = 0x0404,
    WM_NoUpdate = 0x0405,
  };

  // AProgramFolder holds the module "Calvero4_x64.dat" and its version file
  // (the launcher's own folder); AReleaseKey is the public key that a
  // downloaded setup program's signature must verify against.
  TStartupMain(const QString& AProgramFolder, const QByteArray& AReleaseKey,
               QWidget* AParent = nullptr);
  ~TStartupMain() override;

  void FormCreate();
  void PostStep(int AMessage);

  bool VerifyModule(const QString& AModuleFile, const QString& AVersionFile);
  void ShowError(const QString& ATitle, const QString& AText);
  void BtnUpdateClick();
  void BtnExitClick();

  // True while the version check or a download runs in the background, or
  // while the launcher waits for a running client to end.
  bool IsBusy() const { return fWorker != nullptr || fEndWait != nullptr; }

  // Before a setup program runs, a running client is asked to end and given
  // this long (60 seconds unless set otherwise).
  void SetClientEndWaitLimit(int AMilliseconds) { fClientEndWaitLimit = AMilliseconds; }

  QPushButton* BtnUpdate;
  QPushButton* BtnExit;
  QProgressBar* ProgressBar;
  QWidget* PanelUpdate;
  QLabel* LabelUpdatesFound;
  QLabel* LabelInstalled;
  QLineEdit* EditInstalled;
  QLabel* LabelAvailable;
  QLineEdit* EditAvailable;
  QPlainTextEdit* MemoFeatures;
  QLabel* LabelFeatures;
  // Shown in the offer when the user cannot change the installation.
  QLabel* LabelNoAccess;
  QWidget* PanelError;
  QLabel* LabelError;
  QLineEdit* EditChecksum;

 signals:
  // A step has been handled (for those who watch the launcher at work).
  void StepHandled(int AMessage);
  // The window has been closed; the launcher ends.
  void Closed();

 protected:
  bool event(QEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  // Return presses the default button "Update", Escape the cancel button.
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  void HandleStep(int AMessage);
  void VerifyInstalledModule();  // $0401
  void CheckForUpdate();         // $0402
  void StartClient();            // $0403
  void StartSetup();             // $0404
  void ShowNoUpdate();           // $0405
  bool IsWantedOffer(const QString& AVersion, const QString& AChecksum) const;
  void OfferUpdate(const QString& AVersion, const QString& AChecksum, const QString& ANotes);
  void DownloadFinished(bool ASuccess);
  // A running client is asked to end; the setup runs once it has ended.
  void EndClientThenSetup();
  void WaitForClientEnd();
  void StopWaitingForClient();
  bool StartProgram(const QString& AProgram, const QStringList& AArguments);
  void ShowInFront();
  void PostClose();
  void FormDestroy();
  // Runs AWork on a thread of its own and ADone on this window's thread after it.
  void RunInBackground(std::function<void()> AWork, std::function<void()> ADone);

  QString fProgramFolder;
  QByteArray fReleaseKey;
  QString mainExecFilename;
  bool fModuleFound = false;
  bool fModuleValid = false;
  QThread* fWorker = nullptr;
  // The offer that the user sees: what the setup program must install.
  QString fOfferVersion;
  QString fOfferChecksum;
  // Waiting for a running client to end.
  int fClientEndWaitLimit = 60000;
  std::unique_ptr<TEndRequest> fEndRequest;
  QTimer* fEndWait = nullptr;
  QElapsedTimer fEndWaitClock;
};
