#pragma once

#include <QDialog>

class QLabel;
namespace qb {
class TGIFImage;
class TGradButton;
} // namespace qb

// The About box: the animated logo, the version, the maker's name and contact address
// (both links) and an OK button.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    // The maker's web page and contact address come from the program's settings.
    TAboutBox(const QString &makerPage, const QString &makerEMail, QWidget *parent = nullptr);

    void FormCreate();
    void FormShow();
    void GIFImage1Click();
    void Label4Click();
    void Label1Click();
    void GradButton1Click();

    qb::TGIFImage *GIFImage1 = nullptr;
    QLabel *Label2 = nullptr; // "Version 2.0"
    QLabel *Label4 = nullptr; // "TARNWICK"
    QLabel *Label1 = nullptr; // the maker's address
    qb::TGradButton *GradButton1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_makerPage;
};

// The open About box, or null.
extern TAboutBox *AboutBox;
