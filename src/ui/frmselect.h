#pragma once

#include "core/catalogue.h"
#include "core/modinifile.h"

#include <QDialog>
#include <array>

class QListWidget;
class QPushButton;

// The region selection dialog: which regions the harvest fetches ("Ken" section). Created afresh
// for every showing; writes all 47 keys only through "設定保存後入力終了".
class frmSelect final : public QDialog {
    Q_OBJECT

public:
    explicit frmSelect(const modIniFile& ini, QWidget* parent = nullptr);

    void FillRegionList();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void LoadChoice();
    void ApplyResizeRule();
    int OpeningHeight() const;
    void SetAllEntries(bool ticked);
    void Command1Click();
    void Command2Click();
    void Command3Click();

    modIniFile m_ini;
    // Rows 1..47 as the catalogue orders them; row 0 unused.
    std::array<QString, kRegionCount + 1> m_regionNames;
    std::array<QString, kRegionCount + 1> m_regionCodes;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QListWidget* m_list1 = nullptr;
    bool m_applyingResizeRule = false;
};
