#pragma once

// The tester's window: four rows, one per check, each with a number panel, a
// result panel and an information panel of read-only labelled edits, coloured
// green when the check succeeded and red when it found a problem. The checks
// run once, one after the other, as queued steps with pauses between them;
// the Outlook and network work runs on a worker thread, so the window keeps
// painting and answering meanwhile.

#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ProbeChecks.h"
#include "ProbeRows.h"

class QFrame;
class QLabel;
class QLineEdit;

class TCalveroProbeMain : public QWidget {
  Q_OBJECT

 public:
  // The steps of the sequence, in the order they run.
  enum : int {
    WM_CHECK1 = 0x0401,
    WM_CHECK2 = 0x0402,
    WM_CHECK3 = 0x0403,
    WM_CHECK4 = 0x0404,
    WM_FINISH = 0x040A,
  };

  // AInstallFolder: where the client module is looked for (the tester's folder).
  // The checks start as soon as the event loop runs.
  explicit TCalveroProbeMain(const QString& AInstallFolder, QWidget* AParent = nullptr);
  ~TCalveroProbeMain() override;

  // With pauses off the steps follow each other at once (tests).
  void SetPauses(bool AOn) { fPauses = AOn; }
  // True from the start until the finish step ran or an error stopped the checks.
  bool IsRunning() const { return fRunning; }
  // What row ACheck (1 to 4) shows, as the terminal mode prints it.
  QString RowLine(int ACheck) const;

 signals:
  // The finish step ran, or an error stopped the checks (its message box is open).
  void SequenceEnded();

 private:
  struct TRowWidgets {
    QLabel* Check = nullptr;
    QLabel* Result = nullptr;
    QFrame* Info = nullptr;
    std::vector<QLabel*> Labels;
    std::vector<QLineEdit*> Edits;
  };

  void FormCreate();
  void BuildRow(int ACheck, int AColumns, const std::vector<QLineEdit**>& AEdits);
  void PostMessage(int AMessage, int ADelayMs = 0);
  void HandleMessage(int AMessage);
  void Check1();
  void Check2();
  void Check3();
  void Check4();
  void Finish();
  // Continues after a check: the next step after a pause when it succeeded,
  // the finish step after a short pause when it failed.
  void Continue(bool AOk, int ANext);
  void ShowRow(int ACheck, const TProbeRow& ARow);
  void StopWithError(const QString& AText);
  // Runs AWork on the worker thread, then ADone on this thread with the message
  // of the error that AWork raised (empty when none).
  void RunOnWorker(std::function<void()> AWork, std::function<void(const QString&)> ADone);
  int Pause(int AMilliseconds) const { return fPauses ? AMilliseconds : 0; }

  QLabel *PanelCheck1, *PanelResult1;
  QFrame* PanelInfo1;
  QLabel *PanelCheck3, *PanelResult3;
  QFrame* PanelInfo3;
  QLabel *PanelCheck4, *PanelResult4;
  QFrame* PanelInfo4;
  QLabel *PanelCheck5, *PanelResult5;
  QFrame* PanelInfo5;
  QLineEdit *EditInstalledVersionMain, *EditInstallPathMain, *EditCalcChecksumMain,
      *EditStoredChecksumMain;
  QLineEdit *EditOutlookStart, *EditOutlookFolder;
  QLineEdit *EditOutlookInsert, *EditOutlookUpdate, *EditOutlookRead, *EditOutlookDelete;
  QLineEdit *EditGoogleServer, *EditVandoraServer;

  TRowWidgets fRows[ProbeCheckCount];
  std::unique_ptr<TProbeChecks> fChecks;
  QThread fWorkerThread;
  QObject* fWorker = nullptr;
  bool fPauses = true;
  bool fRunning = true;
};
