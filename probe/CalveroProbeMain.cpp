/*
 * Builds the tester window's four check rows and drives the checks as a chain of queued steps.
 * FormCreate posts the first step, and HandleMessage dispatches each one. Each Check method passes
 * its work to RunOnWorker, whose completion callback shows the row and posts the next step. Work
 * on TProbeChecks runs on fWorkerThread through the plain fWorker object, while every widget
 * change happens back on the window's thread. An error ends the chain through StopWithError;
 * otherwise Finish ends it, and either way SequenceEnded is emitted.
 */
#include "CalveroProbeMain.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "AppFolder.h"
#include "CalveroError.h"
#include "Settings.h"

namespace {

// Windows colour values of the rows.
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);
const QColor Green(0x00, 0x80, 0x00);
const QColor LightRed(0xFF, 0x80, 0x80);
const QColor Red(0xFF, 0x00, 0x00);
const QColor SkyBlue(0xA6, 0xCA, 0xF0);

// Setting both Window and Base colours labels and frames, which paint Window, as well as line
// edits, which paint Base. autoFillBackground makes the widget paint this colour instead of
// showing its parent through.
void SetBackground(QWidget* AWidget, const QColor& AColor) {
  QPalette palette = AWidget->palette();
  palette.setColor(QPalette::Window, AColor);
  palette.setColor(QPalette::Base, AColor);
  AWidget->setPalette(palette);
  AWidget->setAutoFillBackground(true);
}

// Makes a raised, centred label with bold white text four points larger than the widget's default
// size, on a sky-blue ground that ShowRow later turns green or red.
QLabel* NewPanel(const QString& AName, QWidget* AParent) {
  auto* panel = new QLabel(AParent);
  panel->setObjectName(AName);
  panel->setAlignment(Qt::AlignCenter);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  QFont font = panel->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 4);
  panel->setFont(font);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  panel->setPalette(palette);
  SetBackground(panel, SkyBlue);
  return panel;
}

}  // namespace

// The widgets are built first so that BuildRow and FormCreate can fill them, then the worker
// thread starts. FormCreate comes last because it posts the first step, which only runs once the
// event loop turns.
TCalveroProbeMain::TCalveroProbeMain(const QString& AInstallFolder, QWidget* AParent)
    : QWidget(AParent), fChecks(std::make_unique<TProbeChecks>(AInstallFolder)) {
  setObjectName(QStringLiteral("CalveroProbeMain"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(677, 433);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  // Panels of each check; the names follow the window's original layout.
  const char* names[][3] = {{"PanelCheck1", "PanelResult1", "PanelInfo1"},
                            {"PanelCheck3", "PanelResult3", "PanelInfo3"},
                            {"PanelCheck4", "PanelResult4", "PanelInfo4"},
                            {"PanelCheck5", "PanelResult5", "PanelInfo5"}};
  // Row index i shows the number i + 1 but takes its object names from names[i], so the second
  // row, numbered 2, carries the names ending in 3.
  for (int i = 0; i < ProbeCheckCount; ++i) {
    TRowWidgets& row = fRows[i];
    auto* line = new QHBoxLayout();
    line->setSpacing(4);
    row.Check = NewPanel(QString::fromLatin1(names[i][0]), this);
    row.Check->setText(QString::number(i + 1));
    row.Check->setFixedWidth(44);
    row.Result = NewPanel(QString::fromLatin1(names[i][1]), this);
    row.Result->setFixedWidth(96);
    // The result panel starts in the window's own background colour rather than sky blue, so it
    // looks blank until ShowRow colours it.
    SetBackground(row.Result, palette().color(QPalette::Window));
    row.Info = new QFrame(this);
    row.Info->setObjectName(QString::fromLatin1(names[i][2]));
    row.Info->setFrameShape(QFrame::Panel);
    row.Info->setFrameShadow(QFrame::Raised);
    row.Info->setAutoFillBackground(true);
    line->addWidget(row.Check);
    line->addWidget(row.Result);
    line->addWidget(row.Info, 1);
    // Stretch factors 3, 2, 3, 2 give the first and third rows, whose four edits fill two grid
    // lines each, more height than the rows with two edits.
    layout->addLayout(line, i == 0 || i == 2 ? 3 : 2);
  }
  PanelCheck1 = fRows[0].Check, PanelResult1 = fRows[0].Result, PanelInfo1 = fRows[0].Info;
  PanelCheck3 = fRows[1].Check, PanelResult3 = fRows[1].Result, PanelInfo3 = fRows[1].Info;
  PanelCheck4 = fRows[2].Check, PanelResult4 = fRows[2].Result, PanelInfo4 = fRows[2].Info;
  PanelCheck5 = fRows[3].Check, PanelResult5 = fRows[3].Result, PanelInfo5 = fRows[3].Info;
  // BuildRow writes each new edit through the given pointer, so after these calls the named edit
  // members point at the edits of rows 1 to 4 in the order listed.
  BuildRow(1, 2,
           {&EditInstalledVersionMain, &EditInstallPathMain, &EditCalcChecksumMain,
            &EditStoredChecksumMain});
  BuildRow(2, 2, {&EditOutlookStart, &EditOutlookFolder});
  BuildRow(3, 2, {&EditOutlookInsert, &EditOutlookUpdate, &EditOutlookRead, &EditOutlookDelete});
  BuildRow(4, 2, {&EditGoogleServer, &EditVandoraServer});
  // Names are handed out in the order BuildRow appended the edits, row by row, so this list must
  // match the four BuildRow calls: 4 + 2 + 4 + 2 = 12 entries, with n running across rows.
  const char* editNames[] = {
      "EditInstalledVersionMain", "EditInstallPathMain", "EditCalcChecksumMain",
      "EditStoredChecksumMain",   "EditOutlookStart",    "EditOutlookFolder",
      "EditOutlookInsert",        "EditOutlookUpdate",   "EditOutlookRead",
      "EditOutlookDelete",        "EditGoogleServer",    "EditVandoraServer"};
  int n = 0;
  for (const TRowWidgets& row : fRows) {
    for (QLineEdit* edit : row.Edits) edit->setObjectName(QString::fromLatin1(editNames[n++]));
  }

  // fWorker gets no parent because Qt cannot move an object that has a parent to another thread.
  // Its thread affinity is what makes the queued lambdas in RunOnWorker run on fWorkerThread.
  fWorker = new QObject();
  fWorker->moveToThread(&fWorkerThread);
  fWorkerThread.setObjectName(QStringLiteral("ProbeChecks"));
  fWorkerThread.start();

  FormCreate();
}

// The queued lambda runs on the worker after any work already queued there. It releases the
// session objects on that thread and quits the thread's loop. wait() blocks until the thread has
// stopped, and only then is fWorker deleted. fChecks itself is destroyed after this body, when its
// own Release runs on the window's thread.
TCalveroProbeMain::~TCalveroProbeMain() {
  // The Outlook objects go on the thread that made them; the thread ends after that.
  TProbeChecks* checks = fChecks.get();
  QMetaObject::invokeMethod(
      fWorker,
      [checks] {
        checks->Release();
        QThread::currentThread()->quit();
      },
      Qt::QueuedConnection);
  fWorkerThread.wait();
  delete fWorker;
}

void TCalveroProbeMain::BuildRow(int ACheck, int AColumns, const std::vector<QLineEdit**>& AEdits) {
  TRowWidgets& row = fRows[ACheck - 1];
  auto* grid = new QGridLayout(row.Info);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(0);
  for (int i = 0; i < static_cast<int>(AEdits.size()); ++i) {
    auto* label = new QLabel(row.Info);
    auto* edit = new QLineEdit(row.Info);
    edit->setReadOnly(true);
    // ClickFocus keeps the read-only edits out of the tab order while still letting a click put
    // the cursor in one to select text.
    edit->setFocusPolicy(Qt::ClickFocus);
    label->setBuddy(edit);
    const int r = (i / AColumns) * 2;
    const int c = i % AColumns;
    grid->addWidget(label, r, c, Qt::AlignBottom);
    grid->addWidget(edit, r + 1, c, Qt::AlignTop);
    *AEdits[i] = edit;
    row.Labels.push_back(label);
    row.Edits.push_back(edit);
  }
  // Equal stretch makes the columns share the panel width evenly.
  for (int c = 0; c < AColumns; ++c) grid->setColumnStretch(c, 1);
}

// Settings are loaded before the title and labels are set. Every label and edit starts hidden, and
// ShowRow reveals only those it fills, so a row stays empty until its check has run.
void TCalveroProbeMain::FormCreate() {
  InitAppFolder();
  LoadSettings();
  setWindowTitle(
      GetLangText(QStringLiteral("Calvero Tesing Tool"), QStringLiteral("Calvero Test Programm")));
  for (int i = 0; i < ProbeCheckCount; ++i) {
    const QStringList labels = EditLabels(i + 1);
    TRowWidgets& row = fRows[i];
    for (size_t e = 0; e < row.Edits.size(); ++e) {
      // QStringList::value gives an empty text when EditLabels returns fewer labels than the row
      // has edits.
      row.Labels[e]->setText(labels.value(static_cast<int>(e)));
      row.Labels[e]->hide();
      row.Edits[e]->hide();
    }
  }
  // The first step is posted rather than called, so it runs from the event loop after construction
  // has finished.
  PostMessage(WM_CHECK1);
}

void TCalveroProbeMain::PostMessage(int AMessage, int ADelayMs) {
  // Even a zero delay queues the step, so no step runs inside the callback of the step before it.
  // The timer is bound to this, so it is dropped if the window is destroyed first.
  QTimer::singleShot(ADelayMs, this, [this, AMessage] { HandleMessage(AMessage); });
}

void TCalveroProbeMain::HandleMessage(int AMessage) {
  update();
  switch (AMessage) {
    case WM_CHECK1:
      // The window shows itself before the first check starts.
      QTimer::singleShot(Pause(1000), this, [this] { Check1(); });
      break;
    case WM_CHECK2:
      Check2();
      break;
    case WM_CHECK3:
      Check3();
      break;
    case WM_CHECK4:
      Check4();
      break;
    case WM_FINISH:
      Finish();
      break;
  }
}

void TCalveroProbeMain::RunOnWorker(std::function<void()> AWork,
                                    std::function<void(const QString&)> ADone) {
  // Both hops are queued: AWork runs in the worker thread's event loop, and ADone is queued back
  // to this object's thread. The worker handles one queued call at a time, so work posted in order
  // also runs there in order. When ErrorMessage gives an empty text, the error class name is
  // reported instead.
  QMetaObject::invokeMethod(
      fWorker,
      [this, AWork = std::move(AWork), ADone = std::move(ADone)] {
        QString error;
        try {
          AWork();
        } catch (const std::exception& e) {
          error = ErrorMessage(e);
          if (error.isEmpty()) error = ErrorClassName(e);
        }
        QMetaObject::invokeMethod(
            this, [ADone, error] { ADone(error); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void TCalveroProbeMain::Check1() {
  // The app folder and settings are reloaded before every installation check, not just once in
  // FormCreate.
  InitAppFolder();
  LoadSettings();
  TProbeChecks* checks = fChecks.get();
  RunOnWorker([checks] { checks->CheckInstallation(); },
              [this](const QString& AError) {
                if (!AError.isEmpty()) return StopWithError(AError);
                // The row is built from fChecks on the window's thread after the worker has
                // finished writing its fields.
                ShowRow(1, InstallationRow(*fChecks));
                // Check 1 always continues with check 2.
                PostMessage(WM_CHECK2, Pause(1000));
              });
}

void TCalveroProbeMain::Check2() {
  TProbeChecks* checks = fChecks.get();
  // The worker fills folderName and the later callback reads it; shared ownership keeps it alive
  // between the two lambdas. It stays empty unless the logon returned olcOk.
  auto folderName = std::make_shared<QString>();
  RunOnWorker(
      [checks, folderName] {
        checks->OutlookState = checks->CheckOutlookLogon();
        if (checks->OutlookState == olcOk) *folderName = checks->TestFolderName();
      },
      [this, folderName](const QString& AError) {
        if (!AError.isEmpty()) return StopWithError(AError);
        const TProbeRow row = OutlookLogonRow(fChecks->OutlookState, *folderName);
        ShowRow(2, row);
        // A failed logon skips checks 3 and 4 and goes straight to the finish step, so their rows
        // stay blank.
        Continue(row.Ok, WM_CHECK3);
      });
}

void TCalveroProbeMain::Check3() {
  TProbeChecks* checks = fChecks.get();
  RunOnWorker([checks] { checks->CheckOutlookAccess(); },
              [this](const QString& AError) {
                // The row names the stage even when an Outlook error stopped it.
                const TProbeRow row = OutlookAccessRow(fChecks->OutlookState);
                // OutlookState holds the stage CheckOutlookAccess had reached, because it is set
                // before each stage and is kept when an exception leaves the call.
                ShowRow(3, row);
                if (!AError.isEmpty()) return StopWithError(AError);
                Continue(row.Ok, WM_CHECK4);
              });
}

void TCalveroProbeMain::Check4() {
  TProbeChecks* checks = fChecks.get();
  struct TResult {
    bool Internet = false;
    int Server = 2;
  };
  // Like folderName in Check2, the result is shared so that it outlives the worker lambda until
  // the callback has read it.
  auto result = std::make_shared<TResult>();
  RunOnWorker(
      [checks, result] {
        result->Internet = checks->CheckInternet();
        result->Server = checks->CheckServer();
      },
      [this, result](const QString& AError) {
        if (!AError.isEmpty()) return StopWithError(AError);
        ShowRow(4, InternetRow(result->Internet, result->Server, Settings().Server));
        // Check 4 always goes on to the finish step, whatever its row shows.
        PostMessage(WM_FINISH);
      });
}

void TCalveroProbeMain::Finish() {
  TProbeChecks* checks = fChecks.get();
  // The logoff runs on the worker like the other session work; the window is brought back and the
  // end is reported only after it returns.
  RunOnWorker([checks] { checks->Finish(); },
              [this](const QString& AError) {
                if (!AError.isEmpty()) return StopWithError(AError);
                // Outlook may have come to the front during the checks.
                showNormal();
                raise();
                activateWindow();
                setFocus();
                fRunning = false;
                emit SequenceEnded();
              });
}

// With pauses on, a success waits 1000 ms before the next check and a failure waits 100 ms before
// the finish step; with pauses off, both waits are 0.
void TCalveroProbeMain::Continue(bool AOk, int ANext) {
  if (AOk) {
    PostMessage(ANext, Pause(1000));
  } else {
    PostMessage(WM_FINISH, Pause(100));
  }
}

// ACheck is 1-based. Only the first min(widget edits, row edits) edits are filled and shown, and
// each one is coloured by its own Ok flag. A single row can therefore mix green and red edits
// while its panels follow the row's overall Ok.
void TCalveroProbeMain::ShowRow(int ACheck, const TProbeRow& ARow) {
  TRowWidgets& row = fRows[ACheck - 1];
  SetBackground(row.Check, ARow.Ok ? Green : Red);
  SetBackground(row.Result, ARow.Ok ? Green : Red);
  row.Result->setText(ResultText(ARow.Ok));
  SetBackground(row.Info, ARow.Ok ? MoneyGreen : LightRed);
  for (size_t i = 0; i < row.Edits.size() && i < ARow.Edits.size(); ++i) {
    QLineEdit* edit = row.Edits[i];
    edit->setText(ARow.Edits[i].Text);
    edit->setToolTip(ARow.Edits[i].Text);  // long paths do not fit
    // setText leaves the cursor at the end, so it is moved back to show the start of a long text.
    edit->setCursorPosition(0);
    SetBackground(edit, ARow.Edits[i].Ok ? MoneyGreen : LightRed);
    row.Labels[i]->show();
    edit->show();
  }
  update();
}

// open() shows the box window-modally and returns at once, so SequenceEnded is emitted while the
// box is still up. WA_DeleteOnClose frees the box when it is dismissed.
void TCalveroProbeMain::StopWithError(const QString& AText) {
  fRunning = false;
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("CalveroProbe"), AText,
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ErrorBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  emit SequenceEnded();
}

// The line is read back from what the widgets show, including edits still empty or hidden, so it
// works both before and after the check ran. labels and texts stay aligned by index for
// FormatRowLine.
QString TCalveroProbeMain::RowLine(int ACheck) const {
  const TRowWidgets& row = fRows[ACheck - 1];
  QStringList labels, texts;
  for (size_t i = 0; i < row.Edits.size(); ++i) {
    labels << row.Labels[i]->text();
    texts << row.Edits[i]->text();
  }
  return FormatRowLine(ACheck, row.Result->text(), labels, texts);
}
