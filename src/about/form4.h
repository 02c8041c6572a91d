// SPDX-License-Identifier: MIT
#pragma once

#include "platform/window_policy.h"

#include <QDialog>
#include <QFont>

class QLabel;
class QPushButton;
class QScreen;

namespace tesmo {

// The about dialog: the program's title and version, the maker's name and
// logo, the program icon, and "OK" back to the pattern or "Exit" out of the
// program. One instance lives for the rest of the run once it is created; it
// is only shown and hidden. It has no decorations from the window manager and
// draws its own thin frame around the client area, where the controls are.
// Places and sizes are device-independent pixels of a 96-dpi screen, scaled
// where the screen's fonts are and kept within the screen.
class Form4 : public QDialog {
    Q_OBJECT

public:
    explicit Form4(QWidget* parent = nullptr);

    // Centres the dialog on the given screen; it stays there between showings.
    void centreOn(QScreen& screen);

    // Showing keeps the dialog out of task bars and makes it the active window.
    void setVisible(bool visible) override;
    // Whether the window system has the shown dialog on screen.
    [[nodiscard]] bool isOnScreen() const { return policy_.onScreen(); }

signals:
    // The window system put the shown dialog on screen.
    void onScreen();
    // "OK" or a click on the dialog's background.
    void okClicked();
    // "Exit".
    void exitClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* createButton(const char* name, const QString& caption);
    QLabel* createPicture(const char* name);
    QLabel* createLabel(const char* name, const QString& text);
    // Places, fonts and pictures at the scale the screen asks for.
    void layOutFor(const QScreen& screen);
    [[nodiscard]] bool isBackground(const QMouseEvent& event) const;

    // The controls are children of the client area, a child of the dialog,
    // which owns them all.
    QWidget* client_ = nullptr;
    QPushButton* command1_ = nullptr; // "Exit"
    QPushButton* command2_ = nullptr; // "OK"
    QLabel* image2_ = nullptr;        // the program icon
    QLabel* label2_ = nullptr;        // the maker's name
    QLabel* label1_ = nullptr;        // the title and version
    QLabel* image1_ = nullptr;        // the maker's logo
    // The platform's font for the buttons, before any scale.
    QFont defaultFont_ = font();
    bool pressed_ = false;
    WindowPolicy policy_{*this, WindowRole::FixedDialog};
};

} // namespace tesmo
