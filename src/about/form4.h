#pragma once

#include <QDialog>

class QPushButton;

namespace tesmo {

// The about dialog: title, version, maker, and the way back or out.
class Form4 : public QDialog {
    Q_OBJECT

public:
    explicit Form4(QWidget* parent = nullptr);

    void setVisible(bool visible) override;

signals:
    // "OK" or a click on the dialog's background.
    void okClicked();
    // "Exit".
    void exitClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPushButton* command1_ = nullptr; // "Exit", owned by the dialog
    QPushButton* command2_ = nullptr; // "OK", owned by the dialog
    bool pressed_ = false;
};

} // namespace tesmo
