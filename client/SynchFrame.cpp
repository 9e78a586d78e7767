/*
 * Builds and updates one connection's row in the main window: pictures, elided labels, a progress
 * bar with its phase text laid over it, a result label and a context menu. The constructor places
 * every child at fixed pixel positions and then hides all but a "..." result; the setters called
 * later show the parts that apply. The bar and the result label share almost the same area, so
 * SetProgressText and SetProgress switch between the two, and SetResults and SetError bring the
 * result label back. The menu actions only pass the row's ConfigID on to the synch manager, when
 * one exists.
 */
#include "SynchFrame.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>

#include "Artwork.h"
#include "RunTexts.h"
#include "Settings.h"
#include "SynchManager.h"

namespace {

// A label whose text ends in "..." where it does not fit; text() keeps the whole text.
class TElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Paints the text itself instead of calling QLabel's painting, so only plain single-line text is
  // drawn; any pixmap set on such a label would not appear.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    // The text is cut to the contents width with a trailing ellipsis at paint time only, so text()
    // and the tool tips set from the same string keep the full value.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // The pen comes from the widget's foreground role, so the grey palette that NewLabel gives the
    // small labels takes effect here.
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
  }
};

// Centred, text-less holder for a picture; its pixmap is set later by DrawPictures.
QLabel* NewPicture(QWidget* AParent, const QString& AName, const QRect& AGeometry) {
  auto* label = new QLabel(AParent);
  label->setObjectName(AName);
  label->setGeometry(AGeometry);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// ASmall selects the grey caption style of the store and server lines; otherwise the label is
// vertically centred in its 16-pixel box.
QLabel* NewLabel(QWidget* AParent, const QString& AName, const QRect& AGeometry, bool ASmall) {
  auto* label = new TElidedLabel(AParent);
  label->setObjectName(AName);
  label->setGeometry(AGeometry);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  if (ASmall) {
    // Small grey text above the name.
    font.setBold(false);
    // pixelSize() is -1 when the font is sized in points, which gives 9; a pixel size of 12 gives
    // 10, and one of 9 gives 7, which qMax raises to 8.
    font.setPixelSize(qMax(8, font.pixelSize() > 0 ? font.pixelSize() - 2 : 9));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  } else {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  label->setFont(font);
  return label;
}

}  // namespace

TTeamFrame::TTeamFrame(QWidget* AOwner) : QFrame(AOwner) {
  // The top of 1 is only provisional: SetIndex moves the row to its place in the list.
  setGeometry(1, 1, 450, 32);
  setFrameShape(QFrame::NoFrame);

  ImageCalendar = NewPicture(this, QStringLiteral("ImageCalendar"), QRect(0, -2, 32, 32));
  ImageContact = NewPicture(this, QStringLiteral("ImageContact"), QRect(0, -2, 32, 32));
  ImageTask = NewPicture(this, QStringLiteral("ImageTask"), QRect(0, -2, 32, 32));
  LabelStoreName = NewLabel(this, QStringLiteral("LabelStoreName"), QRect(35, -1, 120, 16), true);
  LabelFolderName = NewLabel(this, QStringLiteral("LabelFolderName"), QRect(35, 8, 120, 16), false);
  ImageMode1 = NewPicture(this, QStringLiteral("ImageMode1"), QRect(160, 8, 16, 16));
  ImageMode4 = NewPicture(this, QStringLiteral("ImageMode4"), QRect(160, 8, 16, 16));
  LabelTeamServer =
      NewLabel(this, QStringLiteral("LabelTeamServer"), QRect(185, -1, 126, 16), true);
  LabelTeamName = NewLabel(this, QStringLiteral("LabelTeamName"), QRect(185, 8, 126, 16), false);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(329, 6, 113, 18);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  // A child of the bar, so its geometry is relative to the bar: 5 pixels in from each side of the
  // 113-pixel bar leaves 103 pixels. The translucent background lets the bar show through, and
  // mouse events pass through to the bar.
  ProgressText = new TElidedLabel(ProgressBar);
  ProgressText->setObjectName(QStringLiteral("ProgressText"));
  ProgressText->setTextFormat(Qt::PlainText);
  ProgressText->setAttribute(Qt::WA_TranslucentBackground);
  ProgressText->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont progressFont = ProgressText->font();
  progressFont.setBold(false);
  ProgressText->setFont(progressFont);
  ProgressText->setGeometry(5, 1, 113 - 10, 16);

  TextResult = NewLabel(this, QStringLiteral("TextResult"), QRect(330, 8, 112, 16), false);
  QFont resultFont = TextResult->font();
  resultFont.setBold(false);
  TextResult->setFont(resultFont);

  // findChildren is recursive, so this also reaches ProgressText inside the bar; the popup menu is
  // created afterwards and keeps its default duration.
  for (QWidget* w : findChildren<QWidget*>()) w->setToolTipDuration(30000);

  // Creation state: no pictures, no names, "..." as result, the bar hidden.
  for (QLabel* picture : {ImageCalendar, ImageContact, ImageTask, ImageMode1, ImageMode4})
    picture->hide();
  for (QLabel* label : {LabelStoreName, LabelFolderName, LabelTeamServer, LabelTeamName}) {
    label->clear();
    label->hide();
  }
  TextResult->setText(QStringLiteral("..."));
  TextResult->show();
  ProgressBar->setValue(0);
  ProgressBar->hide();
  ProgressText->raise();
  // Pixmaps are loaded now even for hidden pictures, so the later setVisible calls in
  // SetFolderType and SetSynchType need no loading.
  DrawPictures();

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  MnuSync = PopupMenu->addAction(
      GetLangText(QStringLiteral("Synchronize"), QStringLiteral("Synchronisieren")), this,
      &TTeamFrame::MnuSyncClick);
  MnuSyncDry = PopupMenu->addAction(GetLangText(QStringLiteral("Synchronize (dry run)"),
                                                QStringLiteral("Synchronisieren (Testlauf)")),
                                    this, &TTeamFrame::MnuSyncDryClick);
  MnuEnterTeam = PopupMenu->addAction(
      GetLangText(QStringLiteral("Enter team"), QStringLiteral("Team betreten")), this,
      &TTeamFrame::MnuEnterTeamClick);
  MnuEdit = PopupMenu->addAction(
      GetLangText(QStringLiteral("Edit connection"), QStringLiteral("Verbindung bearbeiten")), this,
      &TTeamFrame::MnuEditClick);
  MnuRemove = PopupMenu->addAction(
      GetLangText(QStringLiteral("Remove connection"), QStringLiteral("Verbindung entfernen")),
      this, &TTeamFrame::MnuRemoveClick);
  // While the menu is open the row learns nothing of the mouse: when it
  // closes, the store and server labels follow where the mouse is now.
  connect(PopupMenu, &QMenu::aboutToHide, this,
          [this] { SetHover(rect().contains(mapFromGlobal(QCursor::pos()))); });
}

// Every picture is rendered for the widget's current device pixel ratio; it is called again when
// the row moves to another screen.
void TTeamFrame::DrawPictures() {
  const qreal ratio = devicePixelRatioF();
  ImageCalendar->setPixmap(ArtPixmap(QStringLiteral("calendar"), QSize(32, 32), ratio));
  ImageContact->setPixmap(ArtPixmap(QStringLiteral("contact"), QSize(32, 32), ratio));
  ImageTask->setPixmap(ArtPixmap(QStringLiteral("task"), QSize(32, 32), ratio));
  ImageMode1->setPixmap(ArtPixmap(QStringLiteral("oneway"), QSize(16, 16), ratio));
  ImageMode4->setPixmap(ArtPixmap(QStringLiteral("twoway"), QSize(16, 16), ratio));
}

void TTeamFrame::changeEvent(QEvent* AEvent) {
  QFrame::changeEvent(AEvent);
  // ScreenChangeInternal is sent when the window moves to another screen, whose pixel ratio may
  // differ.
  if (AEvent->type() == QEvent::ScreenChangeInternal) DrawPictures();
}

void TTeamFrame::SetIndex(int AIndex) {
  Index = AIndex;
  setObjectName(QStringLiteral("TF") + QString::number(AIndex));
  // Index 3, for example, gives the name "TF3" and a top of 81; rows are 32 high at a 27-pixel
  // pitch, so neighbours overlap by 5 pixels.
  move(1, AIndex * 27);
}

void TTeamFrame::SetServerType(int AServerType) {
  // Entering a team is offered for every server kind except Kestrana.
  MnuEnterTeam->setVisible(AServerType != ServerTypeKestrana);
}

void TTeamFrame::SetFolderType(int AFolderType) {
  ImageContact->setVisible(AFolderType == FolderTypeContacts);
  ImageCalendar->setVisible(AFolderType == FolderTypeCalendar);
  // Any type other than contacts or calendar, including an unknown value, shows the task picture.
  ImageTask->setVisible(AFolderType != FolderTypeContacts && AFolderType != FolderTypeCalendar);
}

void TTeamFrame::SetSynchType(int ASynchType) {
  // Both are hidden first, so a synch type that is neither one-way nor two-way shows no direction
  // picture.
  ImageMode1->hide();
  ImageMode4->hide();
  if (ASynchType == SynchTypeOneWay) ImageMode1->show();
  if (ASynchType == SynchTypeTwoWay) ImageMode4->show();
}

void TTeamFrame::SetFolderName(const QString& AFolderName) {
  // The tool tip carries the full name, which the label may shorten.
  LabelFolderName->setText(AFolderName);
  LabelFolderName->setToolTip(AFolderName);
  LabelFolderName->show();
}

void TTeamFrame::SetTeamName(const QString& ATeamName) {
  LabelTeamName->setText(ATeamName);
  LabelTeamName->setToolTip(ATeamName);
  LabelTeamName->show();
}

void TTeamFrame::SetStoreName(const QString& AStoreName) {
  // Only the text changes: visibility of the store and server labels is left to SetHover.
  LabelStoreName->setText(AStoreName);
}

void TTeamFrame::SetTeamServer(const QString& ATeamServer) {
  LabelTeamServer->setText(ATeamServer);
}

void TTeamFrame::SetProgressText(const QString& AText) {
  // Each new phase starts with an empty bar, and the bar takes the result label's place.
  ProgressBar->setValue(0);
  ProgressText->setText(AText);
  if (ProgressBar->isHidden()) ProgressBar->show();
  if (!TextResult->isHidden()) TextResult->hide();
}

void TTeamFrame::SetProgress(int AProgress) {
  // Any value above 100 ends the run display: 101, for instance, hides the bar and shows the
  // result label again. Negative values are drawn as 0, and 100 shows a full bar.
  if (AProgress > 100) {
    ProgressBar->hide();
    TextResult->show();
    ProgressBar->setValue(0);
  } else {
    TextResult->hide();
    ProgressBar->show();
    ProgressBar->setValue(qMax(0, AProgress));
  }
}

void TTeamFrame::SetResults(int AOLAdded, int AOLChanged, int AOLDeleted, int AOLDuplicated,
                            int AVDAdded, int AVDChanged, int AVDDeleted) {
  // Fills the aggregate in parameter order, so the parameters must line up with the leading
  // members of TSynchResults; any further members take their defaults.
  SetResults(TSynchResults{AOLAdded, AOLChanged, AOLDeleted, AOLDuplicated, AVDAdded, AVDChanged,
                           AVDDeleted});
}

void TTeamFrame::SetResults(const TSynchResults& AResults) {
  // The tool tip text comes with CRLF line ends, which are turned into plain newlines. The bar is
  // not hidden here; SetProgress above 100 does that.
  TextResult->setToolTip(ResultToolTip(AResults).replace(CRLF, QStringLiteral("\n")));
  TextResult->show();
  TextResult->setText(ResultText(AResults));
}

void TTeamFrame::SetError(const QString& AErrorMessage) {
  TextResult->show();
  // The label always reads "Cancelled!"; the actual message is only in the tool tip.
  TextResult->setText(GetLangText(QStringLiteral("Cancelled!"), QStringLiteral("Abgebrochen!")));
  TextResult->setToolTip(AErrorMessage);
}

void TTeamFrame::SetHover(bool AHover) {
  // Only the caption lines above the names follow the mouse; the folder and team names stay shown.
  LabelStoreName->setVisible(AHover);
  LabelTeamServer->setVisible(AHover);
}

void TTeamFrame::enterEvent(QEnterEvent* AEvent) {
  QFrame::enterEvent(AEvent);
  SetHover(true);
}

void TTeamFrame::leaveEvent(QEvent* AEvent) {
  QFrame::leaveEvent(AEvent);
  SetHover(false);
}

void TTeamFrame::contextMenuEvent(QContextMenuEvent* AEvent) {
  PopupMenu->popup(AEvent->globalPos());
}

void TTeamFrame::MnuSyncClick() {
  // Each menu action forwards only this row's ConfigID; with no manager registered the click does
  // nothing.
  if (ISynchManager* manager = GetSynchManager()) manager->StartSynch(ConfigID, false);
}

void TTeamFrame::MnuSyncDryClick() {
  if (ISynchManager* manager = GetSynchManager()) manager->StartSynch(ConfigID, true);
}

void TTeamFrame::MnuEnterTeamClick() {
  if (ISynchManager* manager = GetSynchManager()) manager->EnterTeam(ConfigID);
}

void TTeamFrame::MnuEditClick() {
  if (ISynchManager* manager = GetSynchManager()) manager->EditFolder(ConfigID);
}

void TTeamFrame::MnuRemoveClick() {
  if (ISynchManager* manager = GetSynchManager()) manager->RemoveFolder(ConfigID);
}
