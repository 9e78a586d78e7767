/*
 * Builds the two-tab settings dialog in code and moves values between it and the settings object.
 * FormCreate creates each widget once and names it after its member field. Each list entry stores
 * its numeric value as item data, which SelectValue and SelectedValue use to turn stored values
 * into list positions and back. The security radio buttons map protocol numbers through their
 * button-group ids. EditSettings fills a dialog from Settings(), runs it modally and, only on OK,
 * copies every field back and calls SaveSettings, while the proxy check box drives the enabled
 * state of the proxy fields through CheckProxyUsage.
 */
#include "SynchSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CalveroError.h"
#include "Settings.h"
#include "UserInterface.h"

namespace {

// Lists are not editable, so the current entry is one of the entries added with a data value, or
// none at all.
QComboBox* NewList(QWidget* AParent, const QString& AName) {
  auto* box = new QComboBox(AParent);
  box->setObjectName(AName);
  box->setEditable(false);
  return box;
}

QLabel* NewLabel(QWidget* AParent, const QString& AName, const QString& AText) {
  auto* label = new QLabel(AText, AParent);
  label->setObjectName(AName);
  return label;
}

QLineEdit* NewEdit(QWidget* AParent, const QString& AName) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(AName);
  return edit;
}

// A label that selects its radio button when clicked.
class TRadioLabel : public QLabel {
 public:
  // Word wrap lets long option texts break over several lines beside the radio button; plain text
  // keeps characters such as '<' from being read as rich-text markup.
  TRadioLabel(const QString& AText, QRadioButton* ARadio, QWidget* AParent)
      : QLabel(AText, AParent), fRadio(ARadio) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
  }

 protected:
  // A press with any mouse button on the label calls click(), which checks the radio and emits its
  // clicked signal as a press on the button itself would; the event is not passed on to QLabel.
  void mousePressEvent(QMouseEvent*) override { fRadio->click(); }

 private:
  QRadioButton* fRadio;
};

// A radio button whose text wraps when the dialog is narrow.
QRadioButton* AddRadio(QWidget* AParent, QVBoxLayout* ALayout, const QString& AText) {
  // The radio has no text of its own: the wrapping label beside it shows the text, and the
  // accessible name keeps that text available to screen readers.
  auto* radio = new QRadioButton(AParent);
  radio->setAccessibleName(AText);
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  // AlignTop keeps the button level with the label's first line when the label wraps; stretch
  // factor 1 gives all spare width to the label.
  row->addWidget(radio, 0, Qt::AlignTop);
  row->addWidget(new TRadioLabel(AText, radio, AParent), 1);
  ALayout->addLayout(row);
  return radio;
}

// Each form in the dialog lets its fields take the spare width and keeps label and field on one
// row, however narrow the tab is.
QFormLayout* NewForm(QWidget* AParent) {
  auto* form = new QFormLayout(AParent);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  return form;
}

}  // namespace

TFormSettings::TFormSettings(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FormSettings"));
  FormCreate();
}

void TFormSettings::FormCreate() {
  // Each text is given in English and German, and GetLangText returns the wording that is shown.
  auto T = [](const char* AEnglish, const char* AGerman) {
    return GetLangText(QString::fromUtf8(AEnglish), QString::fromUtf8(AGerman));
  };
  setWindowTitle(T("Settings", "Einstellungen"));
  // The size is fixed, so the user cannot resize the window and the layouts below must fit into
  // 293 by 342 pixels.
  setFixedSize(293, 342);
  // The program's window font (11 pixels), as the main window has it.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  // Stretch 1 gives the tab widget all the height above the OK/Cancel bar.
  PCSettings = new QTabWidget(this);
  PCSettings->setObjectName(QStringLiteral("PCSettings"));
  layout->addWidget(PCSettings, 1);

  // General
  TSGeneral = new QWidget();
  TSGeneral->setObjectName(QStringLiteral("TSGeneral"));
  // The page is created without a parent; addTab reparents it to the tab widget, which then owns
  // it, and the Connection page below is handled the same way.
  PCSettings->addTab(TSGeneral, T("General", "Allgemein"));
  auto* general = new QVBoxLayout(TSGeneral);
  auto* groupCommon = new QGroupBox(T("Common Settings", "Allgemeines"), TSGeneral);
  groupCommon->setObjectName(QStringLiteral("GroupBoxCommon"));
  auto* common = NewForm(groupCommon);
  ComboBoxLanguage = NewList(groupCommon, QStringLiteral("ComboBoxLanguage"));
  // Item data is the stored setting: English 1, German 2. SetLanguage(2) finds data 2 and selects
  // German, and any other number selects nothing.
  ComboBoxLanguage->addItem(T("English", "Englisch"), 1);
  ComboBoxLanguage->addItem(T("German", "Deutsch"), 2);
  common->addRow(NewLabel(groupCommon, QStringLiteral("LabelLanguage"), T("Language:", "Sprache:")),
                 ComboBoxLanguage);
  ComboBoxAutoMode = NewList(groupCommon, QStringLiteral("ComboBoxAutoMode"));
  // Values run from 0 for manual to 4 for every 15 minutes. Reading goes through item data, not
  // the list index, so reordering entries keeps values intact.
  ComboBoxAutoMode->addItem(T("Manually", "Manuell"), 0);
  ComboBoxAutoMode->addItem(T("Every day", "Täglich"), 1);
  ComboBoxAutoMode->addItem(T("Every hour", "Stündlich"), 2);
  ComboBoxAutoMode->addItem(T("Every 30 min.", "Alle 30 Minuten"), 3);
  ComboBoxAutoMode->addItem(T("Every 15 min.", "Alle 15 Minuten"), 4);
  common->addRow(
      NewLabel(groupCommon, QStringLiteral("LabelAutoMode"), T("Synchronize:", "Synchronisation:")),
      ComboBoxAutoMode);
  EditServer = NewEdit(groupCommon, QStringLiteral("EditServer"));
  common->addRow(NewLabel(groupCommon, QStringLiteral("LabelServer"), T("Server:", "Server:")),
                 EditServer);
  ComboBoxDuplicates = NewList(groupCommon, QStringLiteral("ComboBoxDuplicates"));
  // Duplicate handling values: 0 asks, 1 skips, 2 overrides Outlook.
  ComboBoxDuplicates->addItem(T("Ask", "Nachfragen"), 0);
  ComboBoxDuplicates->addItem(T("Skip", "Überspringen"), 1);
  ComboBoxDuplicates->addItem(T("Override Outlook", "Outlook überschreiben"), 2);
  common->addRow(NewLabel(groupCommon, QStringLiteral("LabelDuplicates"),
                          T("On duplicates:", "Bei Duplikaten:")),
                 ComboBoxDuplicates);
  general->addWidget(groupCommon);

  auto* groupCalendar = new QGroupBox(T("Calendar", "Kalender"), TSGeneral);
  groupCalendar->setObjectName(QStringLiteral("GroupBoxCalendar"));
  auto* calendar = NewForm(groupCalendar);
  ComboBoxDaysBefore = NewList(groupCalendar, QStringLiteral("ComboBoxDaysBefore"));
  ComboBoxDaysAfter = NewList(groupCalendar, QStringLiteral("ComboBoxDaysAfter"));
  // Both lists get the same six entries with the day count as data. A stored count of 45 matches
  // no entry and leaves the list empty, and the getter then returns -1.
  for (int days : {30, 60, 90, 120, 240, 360}) {
    const QString text = QString::number(days) + T(" days", " Tage");
    ComboBoxDaysBefore->addItem(text, days);
    ComboBoxDaysAfter->addItem(text, days);
  }
  calendar->addRow(NewLabel(groupCalendar, QStringLiteral("LabelDaysBefore"),
                            T("Previous days:", "Vorherige Tage:")),
                   ComboBoxDaysBefore);
  calendar->addRow(
      NewLabel(groupCalendar, QStringLiteral("LabelDaysAfter"), T("Next days:", "Nächste Tage:")),
      ComboBoxDaysAfter);
  general->addWidget(groupCalendar);
  general->addStretch(1);
  // The fields of both groups start in one column.
  int labelWidth = 0;
  // findChildren searches recursively, so the labels of both group boxes are measured. The widest
  // size hint, say 95 pixels, becomes every label's minimum width, which lines up the two forms'
  // field columns.
  for (QLabel* label : TSGeneral->findChildren<QLabel*>())
    labelWidth = qMax(labelWidth, label->sizeHint().width());
  for (QLabel* label : TSGeneral->findChildren<QLabel*>()) label->setMinimumWidth(labelWidth);

  // Connection
  TSConnection = new QWidget();
  TSConnection->setObjectName(QStringLiteral("TSConnection"));
  PCSettings->addTab(TSConnection, T("Connection", "Verbindung"));
  auto* connection = new QVBoxLayout(TSConnection);
  RadioGroupSecurity = new QGroupBox(T("Security", "Sicherheit"), TSConnection);
  RadioGroupSecurity->setObjectName(QStringLiteral("RadioGroupSecurity"));
  auto* security = new QVBoxLayout(RadioGroupSecurity);
  // The group is a plain QObject child of the dialog and is deleted with it. Button ids 0 and 1
  // are the protocol values minus one (see SetProtocol).
  SecurityButtons = new QButtonGroup(this);
  SecurityButtons->addButton(AddRadio(RadioGroupSecurity, security,
                                      T("Encrypted SSL connection (recommended)",
                                        "Verschlüsselte SSL Verbindung (empfohlen)")),
                             0);
  SecurityButtons->addButton(
      AddRadio(RadioGroupSecurity, security,
               T("Standard connection (faster)", "Standard-Verbindung (schneller)")),
      1);
  connection->addWidget(RadioGroupSecurity);

  auto* groupConnection =
      new QGroupBox(T("Internet Connection", "Internet Verbindung"), TSConnection);
  groupConnection->setObjectName(QStringLiteral("GroupBoxConnection"));
  auto* proxy = NewForm(groupConnection);
  CheckBoxUseProxy =
      new QCheckBox(T("Connect using a proxy server", "Proxy Server verwenden"), groupConnection);
  CheckBoxUseProxy->setObjectName(QStringLiteral("CheckBoxUseProxy"));
  // A row with a single widget spans both columns of the form.
  proxy->addRow(CheckBoxUseProxy);
  LabelProxyAddress =
      NewLabel(groupConnection, QStringLiteral("LabelProxyAddress"), T("Address:", "Adresse:"));
  EditProxyAddress = NewEdit(groupConnection, QStringLiteral("EditProxyAddress"));
  proxy->addRow(LabelProxyAddress, EditProxyAddress);
  LabelProxyPort = NewLabel(groupConnection, QStringLiteral("LabelProxyPort"), T("Port:", "Port:"));
  EditProxyPort = NewEdit(groupConnection, QStringLiteral("EditProxyPort"));
  EditProxyPort->setFixedWidth(60);
  proxy->addRow(LabelProxyPort, EditProxyPort);
  LabelProxyUser =
      NewLabel(groupConnection, QStringLiteral("LabelProxyUser"), T("Username:", "Anmeldename:"));
  EditProxyUser = NewEdit(groupConnection, QStringLiteral("EditProxyUser"));
  proxy->addRow(LabelProxyUser, EditProxyUser);
  LabelProxyPassword =
      NewLabel(groupConnection, QStringLiteral("LabelProxyPassword"), T("Password:", "Kennwort:"));
  EditProxyPassword = NewEdit(groupConnection, QStringLiteral("EditProxyPassword"));
  // Password echo only hides the typed characters; EditSettings reads and writes the text itself
  // unchanged.
  EditProxyPassword->setEchoMode(QLineEdit::Password);
  proxy->addRow(LabelProxyPassword, EditProxyPassword);
  connection->addWidget(groupConnection);
  connection->addStretch(1);
  // clicked comes only from user interaction, not from setChecked, so SetProxyUsage has to call
  // CheckProxyUsage itself.
  connect(CheckBoxUseProxy, &QCheckBox::clicked, this, &TFormSettings::CheckBoxUseProxyClick);

  auto* buttons = new QDialogButtonBox(this);
  ButtonOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  // As the default button, OK is pressed by Enter unless a focused button takes the key.
  ButtonOk->setDefault(true);
  ButtonCancel = buttons->addButton(T("Cancel", "Abbrechen"), QDialogButtonBox::RejectRole);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  // accept and reject end exec with Accepted or Rejected, and EditSettings copies values back only
  // on Accepted.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The dialog opens on the General tab.
  PCSettings->setCurrentIndex(0);
  // The box is unchecked at this point, so the proxy fields start disabled until SetProxyUsage
  // turns the box on.
  CheckProxyUsage();
}

// findData returns -1 when no entry carries AValue, and setCurrentIndex(-1) clears the selection
// rather than keeping the previous one.
void TFormSettings::SelectValue(QComboBox* ABox, int AValue) {
  ABox->setCurrentIndex(ABox->findData(AValue));
}

// Returns -1 when nothing is selected, otherwise the current entry's item data, e.g. 90 for the
// "90 days" entry.
int TFormSettings::SelectedValue(const QComboBox* ABox) {
  return ABox->currentIndex() < 0 ? -1 : ABox->currentData().toInt();
}

void TFormSettings::SetLanguage(int ALanguage) {
  SelectValue(ComboBoxLanguage, ALanguage);
}
int TFormSettings::GetLanguage() const {
  return SelectedValue(ComboBoxLanguage);
}
void TFormSettings::SetAutoMode(int AMode) {
  SelectValue(ComboBoxAutoMode, AMode);
}
int TFormSettings::GetAutoMode() const {
  return SelectedValue(ComboBoxAutoMode);
}
void TFormSettings::SetDuplicates(int ADuplicates) {
  SelectValue(ComboBoxDuplicates, ADuplicates);
}
int TFormSettings::GetDuplicates() const {
  return SelectedValue(ComboBoxDuplicates);
}
void TFormSettings::SetCalendarDaysBefore(int ADays) {
  SelectValue(ComboBoxDaysBefore, ADays);
}
int TFormSettings::GetCalendarDaysBefore() const {
  return SelectedValue(ComboBoxDaysBefore);
}
void TFormSettings::SetCalendarDaysAfter(int ADays) {
  SelectValue(ComboBoxDaysAfter, ADays);
}
int TFormSettings::GetCalendarDaysAfter() const {
  return SelectedValue(ComboBoxDaysAfter);
}
void TFormSettings::SetServer(const QString& AServer) {
  EditServer->setText(AServer);
}
QString TFormSettings::GetServer() const {
  return EditServer->text();
}

// Protocol numbers start at 1 and button ids at 0, so protocol 1 checks the SSL button (id 0) and
// protocol 2 checks the standard one (id 1).
void TFormSettings::SetProtocol(int AProtocol) {
  if (QAbstractButton* button = SecurityButtons->button(AProtocol - 1)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = SecurityButtons->checkedButton()) {
    // No item carries the value: none is selected.
    SecurityButtons->setExclusive(false);
    checked->setChecked(false);
    // The uncheck above works only while the group is not exclusive, because an exclusive group
    // keeps its checked button checked. Exclusivity returns at once, so the user still picks one
    // of the two options.
    SecurityButtons->setExclusive(true);
  }
}

// Reverses SetProtocol: id 0 gives 1, id 1 gives 2, and no checked button (checkedId -1) gives -1,
// so a protocol of 3 set earlier reads back as -1.
int TFormSettings::GetProtocol() const {
  const int id = SecurityButtons->checkedId();
  return id < 0 ? -1 : id + 1;
}

void TFormSettings::SetProxyUsage(bool AUsage) {
  CheckBoxUseProxy->setChecked(AUsage);
  CheckProxyUsage();
}

bool TFormSettings::GetProxyUsage() const {
  return CheckBoxUseProxy->isChecked();
}

void TFormSettings::CheckProxyUsage() {
  const bool on = CheckBoxUseProxy->isChecked();
  // The check box itself stays enabled so the user can switch the proxy on again.
  for (QWidget* w : std::initializer_list<QWidget*>{
           LabelProxyAddress, LabelProxyPort, LabelProxyUser, LabelProxyPassword, EditProxyAddress,
           EditProxyPort, EditProxyUser, EditProxyPassword})
    w->setEnabled(on);
}

// Slot for the box's clicked signal; the new state is read from the box, so the signal's argument
// is not needed.
void TFormSettings::CheckBoxUseProxyClick() {
  CheckProxyUsage();
}

bool EditSettings(QWidget* AOwner) {
  TSettings& s = Settings();
  // The dialog lives on the stack, and it and all its widgets are destroyed when EditSettings
  // returns.
  TFormSettings dialog(AOwner);
  // All setters run before exec, so the dialog opens showing the stored values; SetProxyUsage also
  // sets the proxy fields' enabled state.
  dialog.SetLanguage(s.Language);
  dialog.SetAutoMode(s.AutoMode);
  dialog.SetServer(s.Server);
  dialog.SetDuplicates(s.Duplicates);
  dialog.SetProtocol(s.Protocol);
  dialog.SetCalendarDaysBefore(s.CalendarDaysBefore);
  dialog.SetCalendarDaysAfter(s.CalendarDaysAfter);
  dialog.SetProxyUsage(s.ProxyUsage);
  // The proxy texts have no accessors and go straight into the public edit fields.
  dialog.EditProxyAddress->setText(s.ProxyAddress);
  dialog.EditProxyPort->setText(s.ProxyPort);
  dialog.EditProxyUser->setText(s.ProxyUser);
  dialog.EditProxyPassword->setText(s.ProxyPassword);
  // Cancel, Esc or the close box returns false and leaves the settings object untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  s.Language = dialog.GetLanguage();
  s.AutoMode = dialog.GetAutoMode();
  s.Server = dialog.GetServer();
  s.Protocol = dialog.GetProtocol();
  s.CalendarDaysBefore = dialog.GetCalendarDaysBefore();
  s.CalendarDaysAfter = dialog.GetCalendarDaysAfter();
  s.ProxyUsage = dialog.GetProxyUsage();
  s.ProxyAddress = dialog.EditProxyAddress->text();
  s.ProxyPort = dialog.EditProxyPort->text();
  s.ProxyUser = dialog.EditProxyUser->text();
  s.ProxyPassword = dialog.EditProxyPassword->text();
  s.Duplicates = dialog.GetDuplicates();
  // A failed save is only reported: the new values stay in the settings object and the function
  // still returns true.
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
  }
  return true;
}
