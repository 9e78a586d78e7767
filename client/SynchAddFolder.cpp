/*
 * Drives the wizard that creates or edits one sync connection. Six pages on a stacked widget
 * collect their choices into the TSynchFolder held in Data: server kind, login, item type,
 * direction, folder with profile, and further settings. Pages where the user picks one choice
 * advance themselves through ButtonNextClick, which jumps over pages switched off in fPageEnabled.
 * Leaving the login, folder and settings pages first runs their checks through
 * PageControlSettingsChanging. Server requests run on a worker thread inside RunRequest, while
 * fBusy makes the slots ignore clicks. When a connection is edited, SetDialogData copies it and
 * switches off the pages whose choices cannot change.
 */
#include "SynchAddFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QThread>
#include <QToolButton>

#include "Artwork.h"
#include "CalveroError.h"
#include "ConnectionSetup.h"
#include "FolderPicker.h"
#include "Log.h"
#include "Settings.h"
#include "SynchAccessRights.h"
#include "SynchManager.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {

// Picks the English or the German text through GetLangText.
QString T(const char* AEnglish, const char* AGerman) {
  return GetLangText(QString::fromUtf8(AEnglish), QString::fromUtf8(AGerman));
}

// The long notes are English only for the language value 1; every other value gives German.
QString Note(const char* AEnglish, const char* AGerman) {
  return QString::fromUtf8(Settings().Language == 1 ? AEnglish : AGerman);
}

// The header picture of a page, drawn from its SVG at any scale.
class THeaderImage : public QWidget {
 public:
  explicit THeaderImage(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("ImageHeader"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The renderer loads the SVG from the resources on each paint; rendering into rect() scales it
    // to the header's size.
    QSvgRenderer renderer(QStringLiteral(":/art/header.svg"));
    renderer.render(&painter, rect());
  }
};

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* AWidget, const QString& AName) {
  AWidget->setObjectName(AName);
  return AWidget;
}

QLabel* NewLabel(QWidget* AParent, const QString& AName, const QString& AText, int ALeft, int ATop,
                 int AWidth, int AHeight = 17) {
  auto* label = Named(new QLabel(AText, AParent), AName);
  label->setGeometry(ALeft, ATop, AWidth, AHeight);
  return label;
}

QLabel* NewPicture(QWidget* AParent, const QString& AName, const QPixmap& APixmap, int ALeft,
                   int ATop) {
  auto* label = Named(new QLabel(AParent), AName);
  label->setPixmap(APixmap);
  label->setGeometry(ALeft, ATop, 16, 16);
  return label;
}

QCommandLinkButton* NewCommandLink(QWidget* AParent, const QString& AName, const QString& AText,
                                   const QString& ANote, const QString& APicture, int ATop,
                                   int AHeight) {
  auto* button = Named(new QCommandLinkButton(AText, ANote, AParent), AName);
  if (!APicture.isEmpty()) {
    button->setIcon(ArtIcon(APicture));
    button->setIconSize(QSize(32, 32));
  }
  // Every command link sits at x = 60 and is 494 pixels wide, which leaves 60 pixels on each side
  // of the 614-pixel page.
  button->setGeometry(60, ATop, 494, AHeight);
  return button;
}

// The height of every page; the strip below it, from 330 to 377, holds the separator line and the
// bottom buttons.
constexpr int kPageHeight = 330;

}  // namespace

TFormAddFolder::TFormAddFolder(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FormAddFolder"));
  FormCreate();
}

TFormAddFolder::~TFormAddFolder() = default;

// AKind 1, 2 or any other value chooses the suggested hosts that the server combo box offers;
// ChooseServerKind passes 1, 2 or 3.
QStringList TFormAddFolder::DefaultHosts(int AKind) {
  switch (AKind) {
    case 1:
      return {QStringLiteral("sync.vandora.net"), QStringLiteral("team.vandora.net"),
              QStringLiteral("vandora.intranet.local"), QStringLiteral("127.0.0.1:8080")};
    case 2:
      return {QStringLiteral("cloud.vandora.net")};
    default:
      return {QStringLiteral("sync.kestrana.net"), QStringLiteral("app.kestrana.net"),
              QStringLiteral("kestrana.intranet.local"), QStringLiteral("127.0.0.1:8443")};
  }
}

// Builds a page with its header picture and white title label. It stores the page both in the
// stacked widget at index APage and in Pages. Because the pages are created in TPage order, a
// page's index in the stack equals its TPage value, and the navigation code depends on that.
QWidget* TFormAddFolder::NewPage(TPage APage, QLabel*& ATitle, const QString& AName,
                                 const QString& AText) {
  auto* page = Named(new QWidget(), AName);
  page->setFixedSize(614, kPageHeight);
  auto* header = new THeaderImage(page);
  header->setGeometry(0, 0, 614, 69);
  // The title's name is LabelTitle plus AName without its first three letters, so TabLogin gives
  // LabelTitleLogin.
  ATitle = NewLabel(page, QStringLiteral("LabelTitle") + AName.mid(3), AText, 16, 0, 530, 69);
  QFont font = ATitle->font();
  font.setPixelSize(16);
  ATitle->setFont(font);
  ATitle->setWordWrap(true);
  QPalette palette = ATitle->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  ATitle->setPalette(palette);
  ATitle->raise();
  PageControlSettings->insertWidget(APage, page);
  Pages[APage] = page;
  return page;
}

void TFormAddFolder::FormCreate() {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // 614 × 377 is the 330-pixel page area plus 47 pixels for the line and the bottom buttons.
  setFixedSize(614, 377);
  // The small pictures are made at the device pixel ratio so they stay sharp on scaled screens.
  const qreal ratio = devicePixelRatioF();
  const QPixmap connectPicture = ArtPixmap(QStringLiteral("connect"), QSize(16, 16), ratio);
  const QPixmap helpPicture =
      style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(QSize(16, 16), ratio);

  PageControlSettings = Named(new QStackedWidget(this), QStringLiteral("PageControlSettings"));
  PageControlSettings->setGeometry(0, 0, 614, kPageHeight);

  // Server kind
  QWidget* page = NewPage(TabServer, LabelTitleServer, QStringLiteral("TabServer"),
                          T("Which server should be synchronized with Outlook?",
                            "Mit welchem Server möchten Sie synchronisieren?"));
  // The three 160-pixel server buttons sit at x = 43, 227 and 411, 184 pixels apart, which leaves
  // 43 pixels on the left and 614 - 571 = 43 on the right.
  auto serverButton = [&](const QString& AName, const QString& APicture, const QString& AHint,
                          int ALeft) {
    auto* button = Named(new QToolButton(page), AName);
    button->setIcon(ArtIcon(APicture));
    button->setIconSize(QSize(150, 150));
    button->setToolTip(AHint);
    button->setAutoRaise(false);
    button->setGeometry(ALeft, 110, 160, 160);
    return button;
  };
  ButtonVandoraClassic =
      serverButton(QStringLiteral("ButtonVandoraClassic"), QStringLiteral("server-classic"),
                   T("Classic vandora server", "Klassischer vandora Server"), 43);
  ButtonVandora = serverButton(QStringLiteral("ButtonVandora"), QStringLiteral("server-vandora"),
                               T("Current vandora server", "Aktueller vandora Server"), 227);
  ButtonKestranaServer =
      serverButton(QStringLiteral("ButtonKestranaServer"), QStringLiteral("server-kestrana"),
                   T("kestrana server", "kestrana Server"), 411);
  connect(ButtonVandoraClassic, &QToolButton::clicked, this,
          &TFormAddFolder::ButtonVandoraClassicClick);
  connect(ButtonVandora, &QToolButton::clicked, this, &TFormAddFolder::ButtonVandoraClick);
  connect(ButtonKestranaServer, &QToolButton::clicked, this, &TFormAddFolder::ButtonKestranaClick);

  // Login
  page = NewPage(TabLogin, LabelTitleLogin, QStringLiteral("TabLogin"),
                 T("Please enter the login information for your account",
                   "Bitte geben Sie die Login Daten für Ihren Zugang an"));
  LabelServer =
      NewLabel(page, QStringLiteral("LabelServer"), QStringLiteral("Server:"), 90, 103, 120);
  EditServer = Named(new QComboBox(page), QStringLiteral("EditServer"));
  EditServer->setEditable(true);
  // With NoInsert, hosts the user types are not added to the list of suggestions.
  EditServer->setInsertPolicy(QComboBox::NoInsert);
  EditServer->setGeometry(220, 99, 280, 24);
  ImageConnect = NewPicture(page, QStringLiteral("ImageConnect"), connectPicture, 508, 103);
  // ImageConnect is shown only while RunRequest runs the login check.
  ImageConnect->hide();
  LabelTeamID =
      NewLabel(page, QStringLiteral("LabelTeamID"), QStringLiteral("Team ID:"), 90, 137, 120);
  EditTeamID = Named(new QLineEdit(page), QStringLiteral("EditTeamID"));
  EditTeamID->setGeometry(220, 133, 280, 24);
  LabelName =
      NewLabel(page, QStringLiteral("LabelName"), T("Username:", "Benutzername:"), 90, 171, 120);
  EditUsername = Named(new QLineEdit(page), QStringLiteral("EditUsername"));
  EditUsername->setGeometry(220, 167, 280, 24);
  LabelPassword =
      NewLabel(page, QStringLiteral("LabelPassword"), T("Password:", "Kennwort:"), 90, 205, 120);
  EditPassword = Named(new QLineEdit(page), QStringLiteral("EditPassword"));
  EditPassword->setEchoMode(QLineEdit::Password);
  EditPassword->setGeometry(220, 201, 280, 24);
  CheckBoxSSL =
      Named(new QCheckBox(T("Encrypted SSL connection", "Verschlüsselte SSL Verbindung"), page),
            QStringLiteral("CheckBoxSSL"));
  CheckBoxSSL->setGeometry(220, 235, 300, 22);
  // The SSL box stays hidden until ButtonEditLoginClick shows it while an existing login is
  // edited.
  CheckBoxSSL->hide();
  ButtonEditLogin = Named(new QPushButton(T("Edit login", "Login bearbeiten"), page),
                          QStringLiteral("ButtonEditLogin"));
  // The edit-login button takes the place of the username line, which SetDialogData hides when a
  // connection is edited.
  ButtonEditLogin->setGeometry(220, 167, 160, 26);
  ButtonEditLogin->hide();
  // textEdited fires only when the user types, not on setText, so filling the fields in
  // SetDialogData does not reset LoginValid.
  connect(EditTeamID, &QLineEdit::textEdited, this, &TFormAddFolder::TeamLoginChange);
  connect(EditUsername, &QLineEdit::textEdited, this, &TFormAddFolder::TeamLoginChange);
  connect(EditPassword, &QLineEdit::textEdited, this, &TFormAddFolder::TeamLoginChange);
  connect(EditServer->lineEdit(), &QLineEdit::textEdited, this, &TFormAddFolder::TeamLoginChange);
  // activated covers picking one of the suggested hosts from the list.
  connect(EditServer, &QComboBox::activated, this, &TFormAddFolder::TeamLoginChange);
  connect(ButtonEditLogin, &QPushButton::clicked, this, &TFormAddFolder::ButtonEditLoginClick);

  // Item type
  page = NewPage(TabType, LabelTitleType, QStringLiteral("TabType"),
                 T("What you want to synchronize?", "Was möchten Sie synchronisieren?"));
  ButtonAppointments =
      NewCommandLink(page, QStringLiteral("ButtonAppointments"), T("Calendar", "Kalender"),
                     T("Synchronize your appointments", "Synchronisieren Sie Ihre Termine"),
                     QStringLiteral("calendar"), 84, 72);
  ButtonContacts =
      NewCommandLink(page, QStringLiteral("ButtonContacts"), T("Address book", "Adressbuch"),
                     T("Synchronize your contacts", "Synchronisieren Sie Ihre Kontakte"),
                     QStringLiteral("contact"), 164, 72);
  ButtonTasks =
      NewCommandLink(page, QStringLiteral("ButtonTasks"), T("Tasks", "Aufgaben"),
                     T("Synchronize your issues", "Synchronisieren Sie Ihre Offenen Punkte"),
                     QStringLiteral("task"), 244, 72);
  connect(ButtonAppointments, &QPushButton::clicked, this,
          &TFormAddFolder::ButtonAppointmentsClick);
  connect(ButtonContacts, &QPushButton::clicked, this, &TFormAddFolder::ButtonContactsClick);
  connect(ButtonTasks, &QPushButton::clicked, this, &TFormAddFolder::ButtonTasksClick);

  // Direction
  page = NewPage(TabMode, LabelTitleMode, QStringLiteral("TabMode"),
                 T("In which direction should the appointments or contacts be synchronized?",
                   "In welche Richtung sollen die Termine bzw. Kontakte synchronisiert werden?"));
  const QString twoWay = T("Two-way", "Beidseitig");
  const QString twoWayNote = Note(
      "Use this mode to share a complete Outlook folder with all other colleagues. Every existing "
      "item in the selected Outlook folder will be transferred to the server. All items on the "
      "server will be added to your Outlook. Every change will be synchronized between all "
      "colleagues.",
      "Verwenden Sie diesen Modus, wenn Sie einen kompletten Outlook Ordner mit anderen Kollegen "
      "teilen möchten. Alle existierenden Einträge in Ihrem Outlook Ordner werden zum Server "
      "übertragen. Alle Server Daten werden abgeholt. Änderungen werden zwischen allen Kollegen "
      "synchronisiert.");
  const QString oneWay = T("One-way to Outlook", "Einseitig nach Outlook");
  const QString oneWayNote = Note(
      "Appointments, contacts and tasks from the server are shown in an Outlook folder. "
      "Changes to Outlook items won't be synchronized.",
      "Termine, Kontakte und Aufgaben vom Server werden in einem Outlook Ordner angezeigt. "
      "Es werden keine Outlookdaten an den Server übertragen.");
  ButtonTwoWay = NewCommandLink(page, QStringLiteral("ButtonTwoWay"), twoWay, twoWayNote,
                                QStringLiteral("twoway"), 80, 120);
  ButtonOneWay = NewCommandLink(page, QStringLiteral("ButtonOneWay"), oneWay, oneWayNote,
                                QStringLiteral("oneway"), 204, 100);
  auto linkLabel = [&](const QString& AName, const QString& AText, int ATop) {
    QLabel* label = NewLabel(page, AName, AText, 60, ATop, 494, 22);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0x99));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    // This dialog's eventFilter turns a left click on either link label into the matching
    // direction choice.
    label->installEventFilter(this);
    return label;
  };
  auto descLabel = [&](const QString& AName, const QString& AText, int ATop, int AHeight) {
    QLabel* label = NewLabel(page, AName, AText, 60, ATop, 494, AHeight);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
  };
  LabelTwoWay = linkLabel(QStringLiteral("LabelTwoWay"), twoWay, 84);
  LabelTwoWayDesc = descLabel(QStringLiteral("LabelTwoWayDesc"), twoWayNote, 110, 90);
  LabelOneWay = linkLabel(QStringLiteral("LabelOneWay"), oneWay, 208);
  LabelOneWayDesc = descLabel(QStringLiteral("LabelOneWayDesc"), oneWayNote, 234, 70);
  // UseTaskDialogs chooses how the directions are shown: command links when it is true, otherwise
  // link labels with their descriptions. Both ways call the same slots.
  const bool links = UseTaskDialogs;
  ButtonTwoWay->setVisible(links);
  ButtonOneWay->setVisible(links);
  LabelTwoWay->setVisible(!links);
  LabelTwoWayDesc->setVisible(!links);
  LabelOneWay->setVisible(!links);
  LabelOneWayDesc->setVisible(!links);
  connect(ButtonTwoWay, &QPushButton::clicked, this, &TFormAddFolder::ButtonSynchType4Click);
  connect(ButtonOneWay, &QPushButton::clicked, this, &TFormAddFolder::ButtonSynchType1Click);

  // Outlook folder and sync profile
  page = NewPage(TabFolder, LabelTitleFolder, QStringLiteral("TabFolder"),
                 T("Which Outlook folder should be synchronized?",
                   "Welcher Outlook Ordner soll synchronisiert werden?"));
  DescriptionFolder = NewLabel(
      page, QStringLiteral("DescriptionFolder"),
      Note("Please select the Outlook folder you like to synchronize with the server. You may "
           "select an existing folder or create a new folder with Outlook and refresh the folder "
           "list.",
           "Wählen Sie bitte den Outlook Ordner, den Sie mit dem Server synchronisieren möchten. "
           "Sie können einen existierenden Ordner auswählen oder in Outlook einen neuen Ordner "
           "anlegen und die Auswahl dann aktualisieren."),
      30, 80, 554, 52);
  DescriptionFolder->setWordWrap(true);
  DescriptionFolder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelOutlook = NewLabel(page, QStringLiteral("LabelOutlook"),
                          T("Outlook Folder:", "Outlook Ordner:"), 30, 143, 120);
  EditFolder = Named(new QLineEdit(page), QStringLiteral("EditFolder"));
  // The field is read-only; the folder comes only from the picker in ButtonSelectFolderClick.
  EditFolder->setReadOnly(true);
  EditFolder->setGeometry(160, 139, 316, 24);
  ButtonSelectFolder =
      Named(new QPushButton(T("Select", "Auswählen"), page), QStringLiteral("ButtonSelectFolder"));
  ButtonSelectFolder->setGeometry(484, 138, 100, 26);
  DescriptionProfile = NewLabel(
      page, QStringLiteral("DescriptionProfile"),
      Note("Now select the kestrana synchronization profile. If you want to create a new profile "
           "or edit an existing one, you must login to kestrana and go to your \"Personal "
           "Settings\".",
           "Wählen Sie nun das Synchronisations-Profil von kestrana aus. Wenn Sie ein neues "
           "Profil anlegen möchten oder ein bestehendes bearbeiten wollen, loggen Sie sich bitte "
           "in kestrana ein und rufen Sie Ihre \"Persönlichen Einstellungen\" auf."),
      30, 188, 554, 52);
  DescriptionProfile->setWordWrap(true);
  DescriptionProfile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelProfile = NewLabel(page, QStringLiteral("LabelProfile"), T("Sync-Profile:", "Sync-Profil:"),
                          30, 252, 120);
  ComboBoxProfile = Named(new QComboBox(page), QStringLiteral("ComboBoxProfile"));
  ComboBoxProfile->setEditable(false);
  ComboBoxProfile->setGeometry(160, 248, 316, 24);
  ButtonRefreshProfile = Named(new QPushButton(T("Refresh", "Aktualisieren"), page),
                               QStringLiteral("ButtonRefreshProfile"));
  ButtonRefreshProfile->setGeometry(484, 247, 100, 26);
  connect(ButtonSelectFolder, &QPushButton::clicked, this,
          &TFormAddFolder::ButtonSelectFolderClick);
  connect(ButtonRefreshProfile, &QPushButton::clicked, this,
          &TFormAddFolder::ButtonRefreshProfilesClick);
  // Choosing a profile decides again whether Next may be enabled.
  connect(ComboBoxProfile, &QComboBox::activated, this, &TFormAddFolder::TabFolderEvalButtonNext);

  // Further settings
  page = NewPage(TabConfig, LabelTitleConfig, QStringLiteral("TabConfig"),
                 T("Additional Settings", "Weitere Einstellungen"));
  GroupBoxMarker =
      Named(new QGroupBox(T("Labeling", "Kennzeichnung"), page), QStringLiteral("GroupBoxMarker"));
  GroupBoxMarker->setGeometry(20, 78, 574, 114);
  CheckBoxUseMarker =
      Named(new QCheckBox(T("Mark entries in Outlook", "Einträge in Outlook kennzeichnen"),
                          GroupBoxMarker),
            QStringLiteral("CheckBoxUseMarker"));
  CheckBoxUseMarker->setGeometry(12, 24, 400, 22);
  LabelMarker = NewLabel(GroupBoxMarker, QStringLiteral("LabelMarker"), T("Marker:", "Markierung:"),
                         30, 56, 100);
  EditMarker = Named(new QLineEdit(GroupBoxMarker), QStringLiteral("EditMarker"));
  EditMarker->setGeometry(140, 52, 220, 24);
  ImageMarkHelp = NewPicture(GroupBoxMarker, QStringLiteral("ImageMarkHelp"), helpPicture, 368, 56);
  ImageMarkHelp->setToolTip(
      Note("Here you may enter an optional marker to be applied on every synchronized appointment"
           "\r\nand task in Outlook. The marker will be added in square brackets to the title.",
           "Hier können Sie eine optionale Markierung aller synchronisierten Termine und Aufgaben "
           "eingeben.\r\nDie Markierung wird vor den eigentlichen Titel in eckigen Klammern "
           "eingefügt."));
  LabelCategory = NewLabel(GroupBoxMarker, QStringLiteral("LabelCategory"),
                           T("Category:", "Kategorie:"), 30, 86, 100);
  EditCategory = Named(new QLineEdit(GroupBoxMarker), QStringLiteral("EditCategory"));
  EditCategory->setGeometry(140, 82, 220, 24);
  ImageCatHelp = NewPicture(GroupBoxMarker, QStringLiteral("ImageCatHelp"), helpPicture, 368, 86);
  ImageCatHelp->setToolTip(
      Note("Enter a new Outlook category here. Every item imported from the server will be "
           "automatically\r\nassigned to this category. If you want a new item to be synchronized "
           "you have to assign\r\nthis category manually.",
           "Geben Sie hier eine neue Outlook Kategorie ein. Alle vom Server importierten Daten "
           "werden\r\nbeim Synchronisieren automatisch dieser Kategorie zugeordnet. Wenn Sie "
           "möchten, dass ein neu\r\nangelegter Eintrag von Outlook synchronisiert werden soll, "
           "ordnen Sie ihm dieser Kategorie zu."));
  GroupBoxVarious = Named(new QGroupBox(T("Miscellaneous", "Sonstiges"), page),
                          QStringLiteral("GroupBoxVarious"));
  GroupBoxVarious->setGeometry(20, 200, 574, 122);
  CheckBoxAllowDelete = Named(new QCheckBox(T("Entries may be deleted in vandora.",
                                              "Einträge dürfen in vandora gelöscht werden"),
                                            GroupBoxVarious),
                              QStringLiteral("CheckBoxAllowDelete"));
  CheckBoxAllowDelete->setGeometry(12, 24, 540, 22);
  // Deleting starts out allowed; choosing the one-way direction unchecks and locks it.
  CheckBoxAllowDelete->setChecked(true);
  CheckBoxParticipantOnly = Named(new QCheckBox(T("Synchronize appointments only if I participate.",
                                                  "Nur Termine synchronisieren, an denen ich "
                                                  "teilnehme"),
                                                GroupBoxVarious),
                                  QStringLiteral("CheckBoxParticipantOnly"));
  CheckBoxParticipantOnly->setGeometry(12, 50, 540, 22);
  ButtonEditAccess =
      Named(new QPushButton(T("Edit Access Rights ", "Berechtigungen anpassen"), GroupBoxVarious),
            QStringLiteral("ButtonEditAccess"));
  ButtonEditAccess->setGeometry(12, 82, 200, 26);
  ImageConnect2 =
      NewPicture(GroupBoxVarious, QStringLiteral("ImageConnect2"), connectPicture, 222, 87);
  // ImageConnect2 is shown only while the access-rights request runs.
  ImageConnect2->hide();
  connect(CheckBoxUseMarker, &QCheckBox::clicked, this, &TFormAddFolder::CheckBoxUseMarkerClick);
  connect(ButtonEditAccess, &QPushButton::clicked, this, &TFormAddFolder::ButtonEditAccessClick);

  // The buttons below the pages.
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(0, kPageHeight, 614, 2);
  auto bottomButton = [&](const QString& AName, const QString& AText, int ALeft) {
    auto* button = Named(new QPushButton(AText, this), AName);
    // Next and OK share x = 424; PageControlSettingsChange never shows both at the same time.
    button->setGeometry(ALeft, 340, 88, 28);
    return button;
  };
  ButtonPrevious = bottomButton(QStringLiteral("ButtonPrevious"), T("Back", "Zurück"), 330);
  ButtonNext = bottomButton(QStringLiteral("ButtonNext"), T("Next", "Weiter"), 424);
  ButtonOk = bottomButton(QStringLiteral("ButtonOk"), QStringLiteral("OK"), 424);
  ButtonCancel = bottomButton(QStringLiteral("ButtonCancel"), T("Cancel", "Abbrechen"), 518);
  ButtonNext->setDefault(true);
  // The bottom buttons start hidden; the PageControlSettingsChange call at the end sets them for
  // the first page.
  ButtonPrevious->hide();
  ButtonNext->hide();
  ButtonOk->hide();
  connect(ButtonPrevious, &QPushButton::clicked, this, &TFormAddFolder::ButtonPreviousClick);
  connect(ButtonNext, &QPushButton::clicked, this, &TFormAddFolder::ButtonNextClick);
  connect(ButtonOk, &QPushButton::clicked, this, &TFormAddFolder::ButtonOkClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Data starts as an empty connection. ServerTypeAny hides the profile controls and shows the
  // miscellaneous box until a server kind is chosen.
  teamLoginError.clear();
  Data = std::make_unique<TSynchFolder>();
  ApplyServerTypeLayout(ServerTypeAny);
  PageControlSettings->setCurrentIndex(TabServer);
  PageControlSettingsChange();
}

bool TFormAddFolder::eventFilter(QObject* AObject, QEvent* AEvent) {
  // Clicks are ignored while a request runs, as they are for the buttons; returning true consumes
  // the click.
  if (AEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && !fBusy) {
    if (AObject == LabelTwoWay) {
      ButtonSynchType4Click();
      return true;
    }
    if (AObject == LabelOneWay) {
      ButtonSynchType1Click();
      return true;
    }
  }
  return QDialog::eventFilter(AObject, AEvent);
}

bool TFormAddFolder::SetDialogData(const TSynchFolder* AConfig) {
  // A null config means a new connection. The wizard stays on the server page with an empty Data,
  // and the SSL box follows the protocol in the settings.
  if (!AConfig) {
    setWindowTitle(T("Add connection", "Verbindung hinzufügen"));
    LoginValid = false;
    CheckBoxSSL->setChecked(Settings().Protocol == ProtocolHTTPS);
    return true;
  }
  // Editing starts on the login page. The server, type and folder pages are switched off, so Next
  // jumps over them and the connection keeps its server, team, item type and folder.
  PageControlSettings->setCurrentIndex(TabLogin);
  setWindowTitle(T("Edit connection", "Verbindung bearbeiten"));
  // Data becomes a copy, so changes made in the wizard leave *AConfig as it was.
  Data = std::make_unique<TSynchFolder>(*AConfig);
  fPageEnabled[TabServer] = fPageEnabled[TabType] = fPageEnabled[TabFolder] = false;
  EditServer->clear();
  EditServer->setEditText(Data->Server);
  EditServer->setEnabled(false);
  EditTeamID->setText(Data->TeamID);
  EditTeamID->setEnabled(false);
  EditUsername->clear();
  EditPassword->clear();
  // The stored login is not shown. Username and password hide behind ButtonEditLogin, and
  // LoginValid lets Next pass without a new check.
  for (QWidget* w : {static_cast<QWidget*>(EditUsername), static_cast<QWidget*>(EditPassword),
                     static_cast<QWidget*>(LabelName), static_cast<QWidget*>(LabelPassword)})
    w->hide();
  ButtonEditLogin->show();
  CheckBoxSSL->setChecked(Data->UseSSL);
  LoginValid = true;
  (Data->SynchType == SynchTypeOneWay ? ButtonOneWay : ButtonTwoWay)->setDefault(true);
  // The marker box starts checked when a marker or a category exists. With a category it cannot be
  // unchecked, and EditCategory is disabled below.
  CheckBoxUseMarker->setChecked(!Data->OutlookMarker.isEmpty() || !Data->Category.isEmpty());
  CheckBoxUseMarker->setEnabled(Data->Category.isEmpty());
  // This runs before the texts are filled, so its clearing of EditMarker cannot wipe the stored
  // marker.
  CheckBoxUseMarkerClick();
  EditMarker->setText(Data->OutlookMarker);
  EditCategory->setText(Data->Category);
  CheckBoxParticipantOnly->setChecked(Data->ParticipantOnly);
  CheckBoxAllowDelete->setChecked(Data->AllowDelete);
  // The category is never editable on an existing connection; this overrides whatever
  // CheckBoxUseMarkerClick just enabled.
  LabelCategory->setEnabled(false);
  EditCategory->setEnabled(false);
  CheckBoxParticipantOnly->setVisible(Data->FolderType == FolderTypeCalendar);
  EditFolder->setText(Data->FolderName);
  ApplyServerTypeLayout(Data->ServerType);
  PageControlSettingsChange();
  ButtonNext->show();
  // Next is enabled because the stored login counts as valid.
  ButtonNext->setEnabled(true);
  return true;
}

void TFormAddFolder::SetConfigList(const std::vector<TSynchConfigUsage>& AUsages) {
  // TabConfigValidate checks the chosen category against ConfigList.
  ConfigList = AUsages;
}

int TFormAddFolder::CurrentPage() const {
  return PageControlSettings->currentIndex();
}

void TFormAddFolder::ApplyServerTypeLayout(int AServerType) {
  // Profiles belong only to ServerTypeKestrana; every other server type shows the miscellaneous
  // box (delete, participant-only, access rights) instead.
  const bool kestrana = AServerType == ServerTypeKestrana;
  DescriptionProfile->setVisible(kestrana);
  LabelProfile->setVisible(kestrana);
  ComboBoxProfile->setVisible(kestrana);
  ButtonRefreshProfile->setVisible(kestrana);
  GroupBoxVarious->setVisible(!kestrana);
}

bool TFormAddFolder::LoginFieldsFilled() const {
  // currentText holds the host that was typed or picked; all four values must be non-empty.
  return !EditTeamID->text().isEmpty() && !EditServer->currentText().isEmpty() &&
         !EditUsername->text().isEmpty() && !EditPassword->text().isEmpty();
}

// Page changes

bool TFormAddFolder::PageControlSettingsChanging() {
  bool allow = true;
  // ButtonPreviousClick sets IgnoreValid so that going back skips the checks. It is reset after
  // every test, so it covers one page change only.
  if (!IgnoreValid) {
    switch (CurrentPage()) {
      case TabLogin:
        allow = TabLoginValidate();
        break;
      case TabFolder:
        allow = TabFolderValidate();
        break;
      case TabConfig:
        // Leaving the settings page is always refused here; the OK button checks that page through
        // TabConfigValidate instead.
        allow = false;
        break;
      default:
        break;
    }
  }
  IgnoreValid = false;
  return allow;
}

void TFormAddFolder::PageControlSettingsChange() {
  switch (CurrentPage()) {
    case TabServer:
      ButtonOk->hide();
      ButtonNext->hide();
      ButtonPrevious->hide();
      break;
    case TabLogin:
      ButtonOk->hide();
      ButtonNext->show();
      // Next works when all four fields are filled, or when a login has already been checked, as
      // when editing with the fields hidden.
      ButtonNext->setEnabled(LoginFieldsFilled() || LoginValid);
      ButtonNext->setDefault(true);
      // Back appears only while the server page is on, so not when a connection is edited.
      ButtonPrevious->setVisible(fPageEnabled[TabServer]);
      break;
    case TabType:
      // The tasks button is hidden for ServerTypeVandora.
      ButtonTasks->setVisible(Data->ServerType != ServerTypeVandora);
      ButtonOk->hide();
      ButtonNext->hide();
      ButtonPrevious->show();
      break;
    case TabMode:
      ButtonOk->hide();
      ButtonNext->hide();
      ButtonPrevious->show();
      break;
    case TabFolder:
      ButtonOk->hide();
      ButtonNext->show();
      ButtonNext->setDefault(true);
      TabFolderEvalButtonNext();
      ButtonPrevious->show();
      break;
    case TabConfig:
      ButtonOk->show();
      ButtonOk->setEnabled(true);
      ButtonOk->setDefault(true);
      ButtonNext->hide();
      ButtonPrevious->show();
      break;
  }
}

void TFormAddFolder::ChangePage(int APage) {
  // Out-of-range pages and the current page are ignored; a refused check keeps the current page.
  if (APage < 0 || APage >= PageCount || APage == CurrentPage()) return;
  if (!PageControlSettingsChanging()) return;
  PageControlSettings->setCurrentIndex(APage);
  PageControlSettingsChange();
}

void TFormAddFolder::ButtonNextClick() {
  if (fBusy) return;
  const int next = CurrentPage() + 1;
  if (next >= PageCount) return;
  // An enabled next page is entered normally. A page that is switched off is jumped over: the
  // current page is still checked and the page after it is shown. For example, when editing,
  // TabType is off, so from TabLogin the login is checked and TabMode opens.
  if (fPageEnabled[next]) {
    ChangePage(next);
    return;
  }
  if (!PageControlSettingsChanging()) return;
  if (next + 1 < PageCount) {
    PageControlSettings->setCurrentIndex(next + 1);
    PageControlSettingsChange();
  }
}

void TFormAddFolder::ButtonPreviousClick() {
  if (fBusy) return;
  const int prev = CurrentPage() - 1;
  if (prev < 0) return;
  // Going back skips the checks. If the page before is switched off, the stack first moves onto it
  // without the change handler, so ChangePage then steps one page further back. From TabMode while
  // editing, TabType is passed and TabLogin is shown.
  IgnoreValid = true;
  if (!fPageEnabled[prev]) PageControlSettings->setCurrentIndex(prev);
  ChangePage(CurrentPage() - 1);
  // The flag is reset here too, because ChangePage may return before PageControlSettingsChanging
  // has run.
  IgnoreValid = false;
}

// Server kind

void TFormAddFolder::ChooseServerKind(int AKind, int AServerType, const QString& ALabel) {
  // Sets the server type and the team label, swaps in the host suggestions for AKind and moves on
  // at once; the server page has no check to pass.
  Data->ServerType = AServerType;
  LabelTeamID->setText(ALabel);
  EditServer->clear();
  EditServer->addItems(DefaultHosts(AKind));
  // With index -1 and an empty edit text, the suggestions are offered but none is preselected.
  EditServer->setCurrentIndex(-1);
  EditServer->clearEditText();
  LabelServer->show();
  EditServer->show();
  ButtonNextClick();
}

void TFormAddFolder::ButtonVandoraClassicClick() {
  ChooseServerKind(1, ServerTypeVandora, QStringLiteral("Team-ID:"));
}

void TFormAddFolder::ButtonVandoraClick() {
  ChooseServerKind(2, ServerTypeKestrana, T("Customer:", "Mandant:"));
}

void TFormAddFolder::ButtonKestranaClick() {
  ChooseServerKind(3, ServerTypeKestrana, T("Customer:", "Mandant:"));
}

// Login

void TFormAddFolder::TeamLoginChange() {
  // Any typing invalidates a login that was already checked, so leaving the page checks it again.
  LoginValid = false;
  ButtonNext->setEnabled(LoginFieldsFilled());
}

void TFormAddFolder::ButtonEditLoginClick() {
  ButtonEditLogin->hide();
  for (QWidget* w : {static_cast<QWidget*>(LabelName), static_cast<QWidget*>(EditUsername),
                     static_cast<QWidget*>(LabelPassword), static_cast<QWidget*>(EditPassword),
                     static_cast<QWidget*>(CheckBoxSSL)})
    w->show();
  // Next waits until the user has filled in the new login, which TeamLoginChange then detects.
  ButtonNext->setEnabled(false);
  LoginValid = false;
}

// Runs AWork on a new thread and waits in a local event loop, so the dialog keeps painting while
// navigation is blocked. During the wait, fBusy stops the slots and the page stack and bottom
// buttons are disabled; their previous enabled states are restored afterwards. Returns true when
// the work finished and false when the dialog was closed first. fAborted records that second case,
// so callers can skip their error message.
bool TFormAddFolder::RunRequest(const std::function<void()>& AWork, QLabel* APicture) {
  fBusy = true;
  const bool next = ButtonNext->isEnabled(), previous = ButtonPrevious->isEnabled(),
             ok = ButtonOk->isEnabled();
  ButtonNext->setEnabled(false);
  ButtonPrevious->setEnabled(false);
  ButtonOk->setEnabled(false);
  PageControlSettings->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (APicture) APicture->show();

  // The thread owns what the work captured; when the dialog is closed before
  // the answer arrives, the answer is dropped with the thread.
  QThread* thread = QThread::create(AWork);
  // The thread deletes itself once it has finished, whether or not the loop is still waiting for
  // it.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  bool done = false;
  QEventLoop loop;
  // done tells finished work apart from a wait that ended because the dialog closed.
  connect(thread, &QThread::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  // Closing the dialog ends the wait without waiting for the thread.
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  thread->start();
  loop.exec();

  if (APicture) APicture->hide();
  QApplication::restoreOverrideCursor();
  PageControlSettings->setEnabled(true);
  ButtonNext->setEnabled(next);
  ButtonPrevious->setEnabled(previous);
  ButtonOk->setEnabled(ok);
  fBusy = false;
  fAborted = !done;
  return done;
}

bool TFormAddFolder::TabLoginValidate() {
  // A login already checked, such as the stored one when editing, passes without a new request.
  if (LoginValid) return true;
  QString server = EditServer->currentText();
  bool useSSL = CheckBoxSSL->isChecked();
  // ApplyServerScheme may adjust both the server text and the SSL flag; the results are written
  // back to the fields before the check.
  ApplyServerScheme(server, useSSL);
  CheckBoxSSL->setChecked(useSSL);
  EditServer->setEditText(server);

  TLoginInput input;
  input.Server = server;
  input.ServerType = Data->ServerType;
  input.UseSSL = useSSL;
  input.Team = EditTeamID->text();
  input.UserName = EditUsername->text();
  input.Password = EditPassword->text();
  // RefreshProfile is true only while the folder page is switched off, as when editing, and the
  // stored profile's ID goes along with it.
  input.RefreshProfile = !fPageEnabled[TabFolder];
  input.ProfileID = Data->KsProfile->ID;
  RegisterLogSecret(input.Password);
  auto result = std::make_shared<TLoginResult>();
  // input is copied into the lambda and result is shared, so the thread keeps both alive on its
  // own; an abandoned request returns false and the page stays.
  if (!RunRequest([input, result] { *result = CheckLogin(input); }, ImageConnect)) return false;

  // The layout follows the server type reported in the answer, not the kind that was clicked.
  ApplyServerTypeLayout(result->ServerType);
  // The profiles are taken over even when the login failed.
  if (result->ServerType == ServerTypeKestrana) {
    AllKestranaProfiles = result->Profiles;
    ComboBoxProfileApplyConstraints();
  }
  if (result->Success) {
    RegisterLogSecret(result->AutoLogin);
    ApplyLogin(*Data, *result, useSSL);
    LoginValid = true;
    return true;
  }
  LoginValid = false;
  teamLoginError = result->Error;
  // The error stays in teamLoginError and is shown, and the page is kept.
  ShowInfo(T("Login failed: ", "Anmeldung gescheitert: ") + teamLoginError);
  return false;
}

bool TFormAddFolder::LoadProfiles(const QString& AServer, int AServerType, bool AUseSSL,
                                  const QString& ATeamID, const QString& AAutoLogin) {
  // The lists are cleared first, so a failed or abandoned request leaves no profiles rather than
  // old ones.
  AllKestranaProfiles.clear();
  ComboBoxProfile->clear();
  fShownProfiles.clear();
  struct TAnswer {
    bool Success = false;
    std::vector<TKestranaProfile> Profiles;
    QString Error;
  };
  auto answer = std::make_shared<TAnswer>();
  if (!RunRequest(
          [=] {
            answer->Success = ::LoadProfiles(AServer, AServerType, AUseSSL, ATeamID, AAutoLogin,
                                             answer->Profiles, answer->Error);
          },
          nullptr))
    return false;
  // teamLoginError keeps the error for the caller's message, which ButtonRefreshProfilesClick
  // shows.
  teamLoginError = answer->Error;
  if (!answer->Success) return false;
  AllKestranaProfiles = answer->Profiles;
  ComboBoxProfileApplyConstraints();
  return true;
}

// Item type and direction

void TFormAddFolder::ChooseFolderType(int AFolderType, QCommandLinkButton* AButton) {
  // The folder field is cleared only when the item type actually changes.
  if (AFolderType != Data->FolderType) EditFolder->clear();
  ApplyFolderType(*Data, AFolderType);
  AButton->setDefault(true);
  // Runs again so the marker field follows the new type, since contacts get no marker.
  CheckBoxUseMarkerClick();
  CheckBoxParticipantOnly->setVisible(AFolderType == FolderTypeCalendar);
  // The profile list is filtered again for the new item type.
  ComboBoxProfileApplyConstraints();
  ButtonNextClick();
}

void TFormAddFolder::ButtonAppointmentsClick() {
  ChooseFolderType(FolderTypeCalendar, ButtonAppointments);
}

void TFormAddFolder::ButtonContactsClick() {
  ChooseFolderType(FolderTypeContacts, ButtonContacts);
}

void TFormAddFolder::ButtonTasksClick() {
  ChooseFolderType(FolderTypeTasks, ButtonTasks);
}

void TFormAddFolder::ButtonSynchType4Click() {
  ButtonTwoWay->setDefault(true);
  ApplySynchType(*Data, SynchTypeTwoWay);
  // Two-way enables access rights and deleting. One-way disables both and unchecks deleting, so a
  // one-way connection never keeps the delete permission from an earlier choice.
  ButtonEditAccess->setEnabled(true);
  CheckBoxAllowDelete->setEnabled(true);
  ButtonNextClick();
}

void TFormAddFolder::ButtonSynchType1Click() {
  ButtonOneWay->setDefault(true);
  ApplySynchType(*Data, SynchTypeOneWay);
  ButtonEditAccess->setEnabled(false);
  CheckBoxAllowDelete->setEnabled(false);
  CheckBoxAllowDelete->setChecked(false);
  ButtonNextClick();
}

// Outlook folder and profile

void TFormAddFolder::ButtonSelectFolderClick() {
  if (fBusy) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TSynchManager* manager = GetSynchManager();
  // With no manager or no session, the method ends with a message and the folder stays as it was.
  IRDOSessionPtr session = manager ? manager->GetOutlookSession() : IRDOSessionPtr();
  if (!session) {
    // The cursor is restored before the message, so the message box does not show the wait cursor.
    QApplication::restoreOverrideCursor();
    ShowInfo(T("Sorry: access to Outlook data failed!",
               "Der Zugriff auf Outlook ist leider gescheitert!"));
    return;
  }
  try {
    IRDOFolderPtr initial;
    // The current folder preselects the picker only when both its IDs are known.
    if (!Data->FolderID.isEmpty() && !Data->StoreID.isEmpty()) {
      try {
        initial = session->GetFolderFromID(Data->FolderID, Data->StoreID);
      } catch (const std::exception&) {
        // The folder went away meanwhile: the picker opens without a selection.
      }
    }
    // The wait cursor is off while the picker is open and comes back while the chosen folder is
    // read.
    QApplication::restoreOverrideCursor();
    IRDOFolderPtr folder =
        PickFolder(session.get(), initial.get(), T("Select a folder", "Einen Ordner auswählen"),
                   Data->FolderType);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (folder) {
      IRDOStorePtr store = folder->Store();
      // Entry and store IDs and names go into Data. The field shows parent: folder, or : folder
      // for a folder that has no parent.
      ApplyFolder(*Data, folder->EntryID(), store->EntryID(), folder->Name(), store->Name());
      IRDOFolderPtr parent = folder->Parent();
      EditFolder->setText((parent ? parent->Name() : QString()) + QStringLiteral(": ") +
                          folder->Name());
    }
  } catch (const std::exception& e) {
    // A failure while reading the folder or its store only shows its message.
    ShowInfo(ErrorMessage(e));
  }
  // Next is decided again in every case, after success or failure.
  TabFolderEvalButtonNext();
  QApplication::restoreOverrideCursor();
}

void TFormAddFolder::ButtonRefreshProfilesClick() {
  if (fBusy) return;
  if (!LoadProfiles(Data->Server, Data->ServerType, Data->UseSSL, Data->TeamID, Data->AutoLogin)) {
    // No message is shown when the request was abandoned because the dialog closed.
    if (!fAborted)
      ShowInfo(T("An error occurred: ", "Ein Fehler ist aufgetreten: ") + teamLoginError);
    return;
  }
  TabFolderEvalButtonNext();
}

void TFormAddFolder::ComboBoxProfileApplyConstraints() {
  // While the box is hidden, as for server types without profiles, the list is left untouched.
  if (ComboBoxProfile->isHidden()) return;
  ComboBoxProfile->clear();
  fShownProfiles = ProfilesForFolderType(AllKestranaProfiles, Data->FolderType);
  for (const auto& profile : fShownProfiles) ComboBoxProfile->addItem(profile.Name);
  // Nothing is preselected, so the user must pick a profile before TabFolderEvalButtonNext enables
  // Next.
  ComboBoxProfile->setCurrentIndex(-1);
}

void TFormAddFolder::TabFolderEvalButtonNext() {
  // Next needs both folder IDs and, while the profile box is shown, a chosen profile.
  ButtonNext->setEnabled(!Data->FolderID.isEmpty() && !Data->StoreID.isEmpty() &&
                         (ComboBoxProfile->isHidden() || ComboBoxProfile->currentIndex() >= 0));
}

bool TFormAddFolder::TabFolderValidate() {
  if (!ComboBoxProfile->isHidden() && ComboBoxProfile->count() == 0) return true;
  if (Data->FolderID.isEmpty() || Data->StoreID.isEmpty()) return false;
  if (ComboBoxProfile->isHidden()) return true;
  const int index = ComboBoxProfile->currentIndex();
  // The combo index points into fShownProfiles, the filtered list in the same order; an index
  // outside it is refused.
  if (index < 0 || index >= static_cast<int>(fShownProfiles.size())) return false;
  // The chosen profile is written into Data only when the page is left.
  ApplyProfile(*Data, fShownProfiles[index]);
  return true;
}

// Further settings

void TFormAddFolder::CheckBoxUseMarkerClick() {
  // When the box is unchecked, the marker text is erased and all four fields are disabled.
  if (!CheckBoxUseMarker->isChecked()) {
    EditMarker->clear();
    LabelMarker->setEnabled(false);
    EditMarker->setEnabled(false);
    LabelCategory->setEnabled(false);
    EditCategory->setEnabled(false);
    return;
  }
  // Contacts get no marker, and the category is editable only while Data has no ConfigID.
  const bool marker = Data->FolderType != FolderTypeContacts;
  LabelMarker->setEnabled(marker);
  EditMarker->setEnabled(marker);
  const bool category = Data->ConfigID.isEmpty();
  LabelCategory->setEnabled(category);
  EditCategory->setEnabled(category);
}

void TFormAddFolder::ButtonEditAccessClick() {
  if (fBusy) return;
  struct TAnswer {
    bool Success = false;
    std::unique_ptr<TNameValueList> Groups;
    QString DefaultAccess;
    QString Error;
  };
  auto answer = std::make_shared<TAnswer>();
  // The values are copied out of Data before the request, so the worker thread reads only its own
  // copies.
  const QString server = Data->Server, teamID = Data->TeamID, autoLogin = Data->AutoLogin;
  const int serverType = Data->ServerType;
  const bool useSSL = Data->UseSSL;
  if (!RunRequest(
          [=] {
            answer->Success =
                GetDefaultAccess(server, serverType, useSSL, teamID, autoLogin, answer->Groups,
                                 answer->DefaultAccess, answer->Error);
          },
          ImageConnect2))
    return;
  // Rights already set on the connection take precedence over the server's default.
  const QString start = Data->AccessString.isEmpty() ? answer->DefaultAccess : Data->AccessString;
  if (!answer->Success) {
    ShowInfo(T("Error: ", "Fehler: ") + answer->Error);
    return;
  }
  // The group list stays owned by answer, which outlives the dialog in this scope.
  TFormAccess form(this, answer->Groups.get(), start);
  // Only OK replaces the access string; Cancel keeps the previous one.
  if (form.exec() == QDialog::Accepted) Data->AccessString = form.GetUserAccess();
}

bool TFormAddFolder::TabConfigValidate() {
  // The trimmed texts are written back, so the fields show exactly what is saved.
  EditMarker->setText(EditMarker->text().trimmed());
  EditCategory->setText(EditCategory->text().trimmed());
  bool shared = false;
  // The two results are separate: shared colours the category label red, while used refuses the
  // page with a message.
  const bool used =
      CategoryInUse(ConfigList, Data->ConfigID, Data->FolderID, EditCategory->text(), &shared);
  QPalette palette = LabelCategory->palette();
  palette.setColor(QPalette::WindowText,
                   shared ? QColor(Qt::red) : QApplication::palette().color(QPalette::WindowText));
  LabelCategory->setPalette(palette);
  if (used) {
    ShowInfo(CategoryInUseText(EditCategory->text()));
    return false;
  }
  // The texts and check boxes go into Data only after the category has passed the check.
  ApplySettings(*Data, EditCategory->text(), EditMarker->text(),
                CheckBoxParticipantOnly->isChecked(), CheckBoxAllowDelete->isChecked());
  return true;
}

void TFormAddFolder::ButtonOkClick() {
  if (fBusy) return;
  // The wizard closes only when the settings page passes its check; otherwise the dialog stays
  // open on that page.
  if (TabConfigValidate()) accept();
}
