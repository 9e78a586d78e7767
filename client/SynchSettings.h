#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The settings dialog: it shows and returns values; the main window fills it
// from the settings and writes them back on OK. Every list entry carries its
// value; a value that no entry carries selects nothing and reads back as -1.
class TFormSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSettings(QWidget* AOwner);

  void SetLanguage(int ALanguage);
  int GetLanguage() const;
  void SetAutoMode(int AMode);
  int GetAutoMode() const;
  void SetDuplicates(int ADuplicates);
  int GetDuplicates() const;
  void SetCalendarDaysBefore(int ADays);
  int GetCalendarDaysBefore() const;
  void SetCalendarDaysAfter(int ADays);
  int GetCalendarDaysAfter() const;
  void SetServer(const QString& AServer);
  QString GetServer() const;
  void SetProtocol(int AProtocol);
  int GetProtocol() const;
  void SetProxyUsage(bool AUsage);
  bool GetProxyUsage() const;
  // Enables the proxy labels and fields exactly when the proxy box is on.
  void CheckProxyUsage();

  QTabWidget* PCSettings = nullptr;
  QWidget* TSGeneral = nullptr;
  QWidget* TSConnection = nullptr;
  QComboBox* ComboBoxLanguage = nullptr;
  QComboBox* ComboBoxAutoMode = nullptr;
  QLineEdit* EditServer = nullptr;
  QComboBox* ComboBoxDuplicates = nullptr;
  QComboBox* ComboBoxDaysBefore = nullptr;
  QComboBox* ComboBoxDaysAfter = nullptr;
  QGroupBox* RadioGroupSecurity = nullptr;
  QButtonGroup* SecurityButtons = nullptr;
  QCheckBox* CheckBoxUseProxy = nullptr;
  QLabel* LabelProxyAddress = nullptr;
  QLabel* LabelProxyPort = nullptr;
  QLabel* LabelProxyUser = nullptr;
  QLabel* LabelProxyPassword = nullptr;
  QLineEdit* EditProxyAddress = nullptr;
  QLineEdit* EditProxyPort = nullptr;
  QLineEdit* EditProxyUser = nullptr;
  QLineEdit* EditProxyPassword = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;

 private:
  void FormCreate();
  void CheckBoxUseProxyClick();
  static void SelectValue(QComboBox* ABox, int AValue);
  static int SelectedValue(const QComboBox* ABox);
};

// Opens the settings dialog over AOwner filled from the settings; on OK writes
// the values back and saves the settings. Returns true on OK.
bool EditSettings(QWidget* AOwner);
