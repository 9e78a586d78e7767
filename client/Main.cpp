/*
 * Builds and runs the client's main window. FormCreate places every widget by hand: the buttons,
 * the list of connections, the status bar, the notification icon with its menu and the listener
 * for show and end requests. It then hands these widgets to the sync manager, which fills them and
 * runs the synchronisations. Buttons, menu entries and the one-minute timer only forward to the
 * manager. The enabled state of BtnAddTeam serves as the sign that no run or removal is going on,
 * and Exit, closing and the end of the session all check it before the program may end. Each way
 * out goes through EndProgram, which emits ExitRequested and leaves the loop entered by Exec.
 */
#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Artwork.h"
#include "CheckPrevious.h"
#include "Log.h"
#include "Settings.h"
#include "StatusBar.h"
#include "SynchManager.h"
#include "SynchSettings.h"

namespace {

// The client area of the fixed-size window; every widget below is placed in absolute pixels inside
// it.
constexpr int ClientWidth = 482;
constexpr int ClientHeight = 308;
constexpr int StatusBarHeight = 20;
// The background colour 5723991 (0x575757).
const QColor BackgroundColor(0x57, 0x57, 0x57);

// Makes one 40x40 button of the top band at x = ALeft, y = 8. The three buttons sit at 8, 52 and
// 96, which puts 4 pixels between neighbours. The style sheet gives the button its own look in
// each state, including a grey look while it is disabled.
QToolButton* NewToolButton(QWidget* AParent, const QString& AName, const QString& AIcon, int ALeft,
                           const QString& AToolTip) {
  auto* button = new QToolButton(AParent);
  button->setObjectName(AName);
  button->setGeometry(ALeft, 8, 40, 40);
  button->setIcon(ArtIcon(AIcon));
  button->setIconSize(QSize(28, 28));
  button->setToolTip(AToolTip);
  // The tool tip stays for 30 seconds.
  button->setToolTipDuration(30000);
  // The button takes focus through Tab only; a mouse click does not move the focus onto it.
  button->setFocusPolicy(Qt::TabFocus);
  button->setStyleSheet(QStringLiteral(
      "QToolButton { background: #f2f2f2; border: 1px solid #3a3a3a; border-radius: 5px; }"
      "QToolButton:hover { background: #ffffff; border-color: #9ec5ee; }"
      "QToolButton:pressed { background: #d6d6d6; }"
      "QToolButton:focus { border-color: #9ec5ee; }"
      "QToolButton:disabled { background: #8c8c8c; border-color: #4a4a4a; }"));
  return button;
}

}  // namespace

TFormMainCalvero::TFormMainCalvero(TSynchManager& AManager) : QWidget(nullptr), fManager(AManager) {
  FormCreate();
}

TFormMainCalvero::~TFormMainCalvero() {
  // FormDestroy: the icon goes, the manager's Outlook session is logged off.
  if (TrayIcon) TrayIcon->hide();
  // The manager is unregistered before the logoff, so it no longer holds a pointer to the window
  // being destroyed.
  fManager.RegisterMainForm(nullptr);
  fManager.LogOffOutlook();
}

void TFormMainCalvero::FormCreate() {
  // Picks the English or the German text through GetLangText.
  auto T = [](const char* AEnglish, const char* AGerman) {
    return GetLangText(QString::fromUtf8(AEnglish), QString::fromUtf8(AGerman));
  };
  setObjectName(QStringLiteral("TFormMainCalvero"));
  setWindowTitle(QStringLiteral("Calvero ") + ProgramVersion);
  setWindowIcon(ArtIcon(QStringLiteral("calvero")));
  // A fixed, non-resizable window with minimise and close buttons but no maximise button.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(ClientWidth, ClientHeight);
  // Centred on the screen's working area.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  // The window's font: the user-interface font at the size of the rows' design (11 pixels).
  QFont font = QApplication::font();
  font.setPixelSize(11);
  setFont(font);

  BtnSynch = NewToolButton(this, QStringLiteral("BtnSynch"), QStringLiteral("synchronize"), 8,
                           T("Synchronize", "Synchronisieren"));
  BtnAddTeam = NewToolButton(this, QStringLiteral("BtnAddTeam"), QStringLiteral("add"), 52,
                             T("Add connection", "Verbindung hinzufügen"));
  BtnSettings = NewToolButton(this, QStringLiteral("BtnSettings"), QStringLiteral("settings"), 96,
                              T("Settings", "Einstellungen"));
  BtnAddTeam->setFocus();
  connect(BtnSynch, &QToolButton::clicked, this, &TFormMainCalvero::BtnSynchClick);
  connect(BtnAddTeam, &QToolButton::clicked, this, &TFormMainCalvero::BtnAddTeamClick);
  connect(BtnSettings, &QToolButton::clicked, this, &TFormMainCalvero::BtnSettingsClick);

  PanelTeamList = new QWidget(this);
  PanelTeamList->setObjectName(QStringLiteral("PanelTeamList"));
  // The panel fills the space between the button band and the status bar, with 8-pixel margins:
  // 482 - 16 = 466 wide and 308 - 56 - 20 - 8 = 224 high.
  PanelTeamList->setGeometry(8, 56, ClientWidth - 16, ClientHeight - 56 - StatusBarHeight - 8);
  PanelTeamList->setAutoFillBackground(true);
  QPalette white = PanelTeamList->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  PanelTeamList->setPalette(white);
  QFont bold = font;
  bold.setBold(true);
  PanelTeamList->setFont(bold);
  auto* panelLayout = new QVBoxLayout(PanelTeamList);
  panelLayout->setContentsMargins(4, 4, 0, 0);
  ScrollBoxTeamList = new QScrollArea(PanelTeamList);
  ScrollBoxTeamList->setObjectName(QStringLiteral("ScrollBoxTeamList"));
  ScrollBoxTeamList->setFrameShape(QFrame::NoFrame);
  ScrollBoxTeamList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Because the scroll area resizes its widget and the horizontal bar is off, the rows follow the
  // viewport's width and only vertical scrolling happens.
  ScrollBoxTeamList->setWidgetResizable(true);
  ScrollBoxTeamList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The rows container starts empty; filling it is left to the manager, which receives the scroll
  // area through RegisterTeamPanel below.
  auto* rows = new QWidget();
  rows->setObjectName(QStringLiteral("TeamList"));
  rows->setAutoFillBackground(true);
  rows->setPalette(white);
  ScrollBoxTeamList->setWidget(rows);
  ScrollBoxTeamList->viewport()->setAutoFillBackground(true);
  ScrollBoxTeamList->viewport()->setPalette(white);
  panelLayout->addWidget(ScrollBoxTeamList);

  StatusBar = new TStatusBar(this);
  StatusBar->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
  // Each panel starts with its own name as its text until the manager writes to the bar.
  StatusBar->SetPanelText(0, QStringLiteral("AutoMode"));
  StatusBar->SetPanelText(1, QStringLiteral("LastSynch"));
  StatusBar->SetPanelText(2, QStringLiteral("Result"));

  PopupMenuTray = new QMenu(this);
  PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
  MnuSynch = PopupMenuTray->addAction(T("Synchronize", "Synchronisieren"), this,
                                      &TFormMainCalvero::MnuSynchClick);
  MnuSettings = PopupMenuTray->addAction(T("Settings", "Einstellungen"), this,
                                         &TFormMainCalvero::MnuSettingsClick);
  MnuExit = PopupMenuTray->addAction(T("Exit", "Beenden"), this, &TFormMainCalvero::MnuExitClick);

  ShutdownRequested = false;
  // UseTaskDialogs is read by the connection wizard: when it is true, the wizard shows its
  // direction choices as command-link buttons instead of link labels.
  UseTaskDialogs = true;

  // Without a notification area TrayIcon stays null, and HasTrayIcon then keeps the window visible
  // and makes closing it end the program.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon = new QSystemTrayIcon(ArtIcon(QStringLiteral("calvero")), this);
    TrayIcon->setToolTip(QStringLiteral("Calvero 4"));
    TrayIcon->setContextMenu(PopupMenuTray);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason AReason) {
              // Only a plain click toggles the window; the context menu comes through
              // setContextMenu.
              if (AReason == QSystemTrayIcon::Trigger) TrayIconClicked();
            });
    TrayIcon->show();
  }

  fShowListener = new TShowRequestListener(this);
  // When listening fails, the program still runs, but show and end requests from a second copy or
  // the launcher do not reach it.
  if (!fShowListener->Listen(MainWindowClassName))
    WriteLog(QStringLiteral("The show request of a second copy cannot be received"));
  connect(fShowListener, &TShowRequestListener::ShowRequested, this,
          &TFormMainCalvero::ShowRequest);
  connect(fShowListener, &TShowRequestListener::EndRequested, this, &TFormMainCalvero::EndRequest);
  connect(fShowListener, &TShowRequestListener::EndWithdrawn, this,
          &TFormMainCalvero::EndRequestWithdrawn);
  // commitDataRequest arrives when the desktop session is ending; CommitDataRequest may cancel
  // that.
  connect(qApp, &QGuiApplication::commitDataRequest, this, &TFormMainCalvero::CommitDataRequest);
  // A TerminateRequested signal from the manager ends the program the same way Exit does.
  connect(&fManager, &TSynchManager::TerminateRequested, this, &TFormMainCalvero::EndProgram);

  // Registration comes after every widget exists, because the manager receives pointers to them;
  // Show then lets it fill them.
  fManager.RegisterMainForm(this);
  fManager.RegisterTeamPanel(ScrollBoxTeamList);
  fManager.RegisterButtons(BtnSynch, BtnAddTeam, BtnSettings);
  fManager.RegisterStatusBar(StatusBar);
  fManager.Show();

  SynchTimer = new QTimer(this);
  SynchTimer->setObjectName(QStringLiteral("SynchTimer"));
  // The manager's OnTimer is called every 60000 ms, which is one minute.
  SynchTimer->setInterval(60000);
  connect(SynchTimer, &QTimer::timeout, this, &TFormMainCalvero::SynchTimerTimer);
  SynchTimer->start();

  // Without connections (or without a notification area to live in) the
  // window shows at once; otherwise only the icon does.
  if (!fManager.HasFolders() || !HasTrayIcon()) ShowWindow();
}

bool TFormMainCalvero::HasTrayIcon() const {
  return TrayIcon != nullptr;
}

void TFormMainCalvero::ShowWindow() {
  // Only the minimised bit is cleared, so another state such as maximised is kept before the
  // window is shown.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TFormMainCalvero::HideToTray() {
  hide();
  // The icon is shown again, so the hidden window stays reachable from the notification area.
  if (TrayIcon) TrayIcon->show();
}

void TFormMainCalvero::ShowRequest() {
  // A window that is already visible is neither raised nor activated.
  if (!isVisible()) ShowWindow();
}

void TFormMainCalvero::EndRequest() {
  // This uses the same test as the end of the session: during a run, ShutdownRequested stays set
  // and the program waits, and EndRequestWithdrawn clears the flag again.
  if (QueryEndSession()) EndSession();
}

void TFormMainCalvero::EndRequestWithdrawn() {
  ShutdownRequested = false;
}

void TFormMainCalvero::TrayIconClicked() {
  if (isVisible())
    hide();
  else
    ShowWindow();
}

void TFormMainCalvero::SetBlockReason(const QString& AReason) {
  // The notification icon's tip tells why the end of the session waits.
  if (TrayIcon)
    TrayIcon->setToolTip(AReason.isEmpty() ? QStringLiteral("Calvero 4")
                                           : QStringLiteral("Calvero 4\n") + AReason);
}

void TFormMainCalvero::BtnSynchClick() {
  fManager.StartSynch(true);
}

void TFormMainCalvero::BtnAddTeamClick() {
  fManager.EditFolder(QString());
}

void TFormMainCalvero::BtnSettingsClick() {
  // The status bar is rebuilt only when EditSettings reports true.
  if (EditSettings(this)) fManager.UpdateStatusBar();
}

void TFormMainCalvero::MnuSynchClick() {
  // The menu entries follow the enabled state of the buttons: while a button is disabled, its menu
  // entry beeps instead of acting.
  if (BtnSynch->isEnabled())
    BtnSynchClick();
  else
    DefaultBeep();
}

void TFormMainCalvero::MnuSettingsClick() {
  if (BtnSettings->isEnabled())
    BtnSettingsClick();
  else
    DefaultBeep();
}

void TFormMainCalvero::MnuExitClick() {
  // Not while a run or a removal is going on.
  if (!BtnAddTeam->isEnabled()) {
    DefaultBeep();
    return;
  }
  // The icon is hidden and pending events are processed before the loop ends, so the notification
  // area can drop the icon.
  if (TrayIcon) TrayIcon->hide();
  QCoreApplication::processEvents();
  EndProgram();
}

void TFormMainCalvero::SynchTimerTimer() {
  // The timer is stopped during OnTimer, so a nested event loop inside it cannot deliver another
  // timeout and re-enter it; the next minute counts from the moment OnTimer returns.
  SynchTimer->stop();
  fManager.OnTimer();
  SynchTimer->start();
}

bool TFormMainCalvero::QueryEndSession() {
  // The flag is set even when the end is refused, so IsShutdownRequested reports that the program
  // must end once the run has finished.
  ShutdownRequested = true;
  if (BtnAddTeam->isEnabled()) return true;
  // The window is shown so the user sees that the end of the session is waiting; SetBlockReason
  // adds the reason to the icon's tip.
  ShowWindow();
  return false;
}

void TFormMainCalvero::CommitDataRequest(QSessionManager& ASession) {
  if (!QueryEndSession()) ASession.cancel();
}

void TFormMainCalvero::EndSession() {
  EndProgram();
}

int TFormMainCalvero::Exec() {
  // EndProgram reads this flag, because QCoreApplication::exit does nothing while no event loop is
  // running.
  fInEventLoop = true;
  const int result = QApplication::exec();
  fInEventLoop = false;
  return result;
}

void TFormMainCalvero::EndProgram() {
  if (TrayIcon) TrayIcon->hide();
  // The signal is emitted before the loop exits, so its receivers run while the window and the
  // loop still exist.
  emit ExitRequested();
  // Not QCoreApplication::quit: that asks every window to close first, and
  // this window only hides when the user closes it.
  if (fInEventLoop) QCoreApplication::exit(0);
}

void TFormMainCalvero::closeEvent(QCloseEvent* AEvent) {
  // The user's close (title bar, window menu, keys) only hides the window
  // while a notification area exists.
  if (AEvent->spontaneous() && HasTrayIcon()) {
    AEvent->ignore();
    HideToTray();
    return;
  }
  // Otherwise closing ends the program (without a notification area, or when
  // the desktop session closes every window), but not in the middle of a run
  // or a removal.
  if (!BtnAddTeam->isEnabled()) {
    AEvent->ignore();
    DefaultBeep();
    return;
  }
  AEvent->accept();
  EndProgram();
}

void TFormMainCalvero::changeEvent(QEvent* AEvent) {
  QWidget::changeEvent(AEvent);
  // With a notification area, minimising becomes hiding. The change is deferred through a
  // zero-length timer, so the current state change has finished before the state is set back.
  if (AEvent->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      HasTrayIcon()) {
    QTimer::singleShot(0, this, [this] {
      // The minimised bit is cleared before hiding, so the hidden window keeps a normal state.
      setWindowState(windowState() & ~Qt::WindowMinimized);
      HideToTray();
    });
  }
}

void TFormMainCalvero::paintEvent(QPaintEvent*) {
  // Our own background: the dark grey of the design with a lighter band
  // behind the buttons and the program's mark at its right end.
  QPainter painter(this);
  painter.fillRect(rect(), BackgroundColor);
  // A vertical gradient over the 56-pixel top band, from a lighter grey at y = 0 to the background
  // colour at y = 56, where the team panel begins.
  QLinearGradient band(0, 0, 0, 56);
  band.setColorAt(0, QColor(0x70, 0x70, 0x70));
  band.setColorAt(1, BackgroundColor);
  painter.fillRect(QRect(0, 0, width(), 56), band);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 32x32 mark sits 8 pixels from the right edge: at the width of 482 it covers x = 442 to
  // 473.
  const QRect mark(width() - 8 - 32, 12, 32, 32);
  // The pixmap is drawn at the device pixel ratio so it stays sharp on scaled screens.
  painter.drawPixmap(mark, ArtPixmap(QStringLiteral("calvero"), mark.size(), devicePixelRatioF()));
  QFont title = font();
  title.setPixelSize(18);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor(0xf0, 0xf0, 0xf0));
  // The title box runs from x = 150 to 8 pixels left of the mark, 442 - 8 - 150 = 284 pixels wide,
  // and is right-aligned so the word ends next to the mark.
  painter.drawText(QRect(150, 8, mark.left() - 8 - 150, 40), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Calvero"));
}
