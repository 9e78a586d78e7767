#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "SynchFolder.h"

class QCheckBox;
class QComboBox;
class QCommandLinkButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The connection wizard: server kind, login, item type, direction, Outlook
// folder (and sync profile) and further settings of a new or an existing
// connection, on a working copy of its data. Server requests run on a thread
// of their own while the dialog keeps repainting; Cancel ends it at any time.
class TFormAddFolder : public QDialog {
  Q_OBJECT
 public:
  enum TPage { TabServer, TabLogin, TabType, TabMode, TabFolder, TabConfig, PageCount };

  explicit TFormAddFolder(QWidget* AOwner);
  ~TFormAddFolder() override;

  // Prepares the dialog for a new connection (nullptr) or for editing AConfig.
  bool SetDialogData(const TSynchFolder* AConfig);
  void SetConfigList(const std::vector<TSynchConfigUsage>& AUsages);
  // The working copy (owned by the dialog).
  TSynchFolder* GetDialogData() const { return Data.get(); }

  bool TabLoginValidate();
  bool TabFolderValidate();
  bool TabConfigValidate();
  void ComboBoxProfileApplyConstraints();

  // The page shown and whether a page takes part (edit mode skips some).
  int CurrentPage() const;
  bool PageEnabled(int APage) const { return fPageEnabled[APage]; }
  // A server request is under way.
  bool Busy() const { return fBusy; }
  // The default host names of a server kind button (1 classic, 2 current, 3 Kestrana).
  static QStringList DefaultHosts(int AKind);

  QStackedWidget* PageControlSettings = nullptr;
  QWidget* Pages[PageCount] = {};
  QLabel* LabelTitleServer = nullptr;
  QToolButton* ButtonVandoraClassic = nullptr;
  QToolButton* ButtonVandora = nullptr;
  QToolButton* ButtonKestranaServer = nullptr;
  QLabel* LabelTitleLogin = nullptr;
  QLabel* LabelServer = nullptr;
  QComboBox* EditServer = nullptr;
  QLabel* LabelTeamID = nullptr;
  QLineEdit* EditTeamID = nullptr;
  QLabel* LabelName = nullptr;
  QLineEdit* EditUsername = nullptr;
  QLabel* LabelPassword = nullptr;
  QLineEdit* EditPassword = nullptr;
  QCheckBox* CheckBoxSSL = nullptr;
  QPushButton* ButtonEditLogin = nullptr;
  QLabel* ImageConnect = nullptr;
  QLabel* LabelTitleType = nullptr;
  QCommandLinkButton* ButtonAppointments = nullptr;
  QCommandLinkButton* ButtonContacts = nullptr;
  QCommandLinkButton* ButtonTasks = nullptr;
  QLabel* LabelTitleMode = nullptr;
  QCommandLinkButton* ButtonTwoWay = nullptr;
  QCommandLinkButton* ButtonOneWay = nullptr;
  QLabel* LabelTwoWay = nullptr;
  QLabel* LabelTwoWayDesc = nullptr;
  QLabel* LabelOneWay = nullptr;
  QLabel* LabelOneWayDesc = nullptr;
  QLabel* LabelTitleFolder = nullptr;
  QLabel* DescriptionFolder = nullptr;
  QLabel* LabelOutlook = nullptr;
  QLineEdit* EditFolder = nullptr;
  QPushButton* ButtonSelectFolder = nullptr;
  QLabel* DescriptionProfile = nullptr;
  QLabel* LabelProfile = nullptr;
  QComboBox* ComboBoxProfile = nullptr;
  QPushButton* ButtonRefreshProfile = nullptr;
  QLabel* LabelTitleConfig = nullptr;
  QGroupBox* GroupBoxMarker = nullptr;
  QCheckBox* CheckBoxUseMarker = nullptr;
  QLabel* LabelMarker = nullptr;
  QLineEdit* EditMarker = nullptr;
  QLabel* LabelCategory = nullptr;
  QLineEdit* EditCategory = nullptr;
  QLabel* ImageMarkHelp = nullptr;
  QLabel* ImageCatHelp = nullptr;
  QGroupBox* GroupBoxVarious = nullptr;
  QCheckBox* CheckBoxAllowDelete = nullptr;
  QCheckBox* CheckBoxParticipantOnly = nullptr;
  QPushButton* ButtonEditAccess = nullptr;
  QLabel* ImageConnect2 = nullptr;
  QPushButton* ButtonPrevious = nullptr;
  QPushButton* ButtonNext = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonOk = nullptr;

  // The events of the controls, callable as the user would trigger them.
  void ButtonVandoraClassicClick();
  void ButtonVandoraClick();
  void ButtonKestranaClick();
  void ButtonAppointmentsClick();
  void ButtonContactsClick();
  void ButtonTasksClick();
  void ButtonSynchType4Click();
  void ButtonSynchType1Click();
  void TeamLoginChange();
  void ButtonEditLoginClick();
  void ButtonSelectFolderClick();
  void ButtonRefreshProfilesClick();
  void TabFolderEvalButtonNext();
  void CheckBoxUseMarkerClick();
  void ButtonEditAccessClick();
  void ButtonNextClick();
  void ButtonPreviousClick();
  void ButtonOkClick();

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  void FormCreate();
  QWidget* NewPage(TPage APage, QLabel*& ATitle, const QString& AName, const QString& AText);
  void ChooseServerKind(int AKind, int AServerType, const QString& ALabel);
  void ChooseFolderType(int AFolderType, QCommandLinkButton* AButton);
  void ApplyServerTypeLayout(int AServerType);
  bool PageControlSettingsChanging();
  void PageControlSettingsChange();
  // Shows APage through the page control: the check of the page left, then
  // the settings of the page shown.
  void ChangePage(int APage);
  bool LoginFieldsFilled() const;
  // Loads the profiles into AllKestranaProfiles; false with teamLoginError.
  bool LoadProfiles(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                    const QString& AAutoLogin);
  // Runs AWork on a thread of its own with the hourglass and APicture shown
  // while the dialog keeps repainting; false when the dialog was closed meanwhile.
  bool RunRequest(const std::function<void()>& AWork, QLabel* APicture);

  std::unique_ptr<TSynchFolder> Data;
  std::vector<TSynchConfigUsage> ConfigList;
  bool LoginValid = false;
  bool IgnoreValid = false;
  QString teamLoginError;
  std::vector<TKestranaProfile> AllKestranaProfiles;
  // The profiles of ComboBoxProfile, in its order.
  std::vector<TKestranaProfile> fShownProfiles;
  bool fPageEnabled[PageCount] = {true, true, true, true, true, true};
  bool fBusy = false;
  // The last request was left unanswered because the dialog was closed.
  bool fAborted = false;
};
